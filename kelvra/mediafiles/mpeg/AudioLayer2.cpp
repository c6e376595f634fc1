/*
 * Decodes a Layer II frame in bitstream order: allocations, scale factor selection, scale factors,
 * then twelve granules of three samples per subband. The allocation table picks a row for each
 * subband, and the allocation value picks a quantisation class from that row; a null class means
 * no bits follow for that subband in the later stages. Requantised samples, scaled per channel, go
 * into the base class's buffers, which Synthesize turns into output.
 */
#include "mediafiles/mpeg/AudioLayer2.h"

#include <algorithm>
#include <cstring>

namespace qd::mpeg {

namespace {

// Quantisation classes of Layer II: levels, grouped in threes, bits of a
// codeword (grouped) or of each sample.
struct QuantClass {
  int levels;
  bool grouped;
  int codeBits;
  int sampleBits;  // bits per sample after a group is split
};
const QuantClass kClasses[17] = {
    {3, true, 5, 2},        {5, true, 7, 3},       {7, false, 3, 3},       {9, true, 10, 4},
    {15, false, 4, 4},      {31, false, 5, 5},     {63, false, 6, 6},      {127, false, 7, 7},
    {255, false, 8, 8},     {511, false, 9, 9},    {1023, false, 10, 10},  {2047, false, 11, 11},
    {4095, false, 12, 12},  {8191, false, 13, 13}, {16383, false, 14, 14}, {32767, false, 15, 15},
    {65535, false, 16, 16},
};

// Rows of the allocation tables: allocation bits and the class of each
// allocation value from 1 on (by index into kClasses).
struct Row {
  int allocationBits;
  // Indexed by allocation - 1, so a row needs 2^allocationBits - 1 entries: 15, 7 or 3.
  signed char classes[15];
};
const Row kRowA = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
const Row kRowB = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
const Row kRowC = {3, {0, 1, 2, 3, 4, 5, 16}};
const Row kRowD = {2, {0, 1, 16}};
const Row kRowE = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
const Row kRowF = {3, {0, 1, 3, 4, 5, 6, 7}};

// Tables B.2a to B.2d: the row of each subband.
const Row* RowOf(int table, int sb) {
  if (table <= 1) return sb < 3 ? &kRowA : sb < 11 ? &kRowB : sb < 23 ? &kRowC : &kRowD;
  return sb < 2 ? &kRowE : &kRowF;
}

// Inverts the code's top bit and sign-extends it to a fraction from -1 up, then shifts and
// stretches it so that the levels lie evenly around zero. With 3 levels (2 bits), code 0 becomes
// -1, and (-1 + 0.5) x 4/3 = -2/3; code 1 gives 0 and code 2 gives 2/3.
float Requantise(const QuantClass& q, int code) {
  const int nb = q.sampleBits;
  int v = code ^ (1 << (nb - 1));
  if (v & (1 << (nb - 1))) v -= 1 << nb;
  const float fraction = static_cast<float>(v) / static_cast<float>(1 << (nb - 1));
  const float c = static_cast<float>(1 << nb) / static_cast<float>(q.levels);
  const float d = q.grouped ? 0.5f : 1.0f / static_cast<float>(1 << (nb - 1));
  return (fraction + d) * c;
}

}  // namespace

int AudioLayer2::DecodeFrame(float* out1, float* out2) {
  const int channels = header_->channels == 1 ? 1 : 2;
  const int table = header_->allocationTable;
  static const int kLimits[4] = {27, 30, 8, 12};
  const int sblimit = std::min(kLimits[table & 3], header_->sblimit);
  // Outside mode 1 the bound equals the limit, so no subband takes the shared path.
  const int bound = header_->mode == 1 ? std::min(header_->bound, sblimit) : sblimit;

  const QuantClass* classOf[2][32] = {};
  for (int sb = 0; sb < sblimit; ++sb) {
    const Row* row = RowOf(table, sb);
    for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
      const int allocation = static_cast<int>(bits_->GetBits(row->allocationBits));
      classOf[ch][sb] = allocation ? &kClasses[static_cast<int>(row->classes[allocation - 1])] : nullptr;
    }
    // The shared class goes to the second channel too, because selection and scale factors are
    // still read per channel.
    if (sb >= bound) classOf[1][sb] = classOf[0][sb];
  }
  int scfsi[2][32] = {};
  for (int sb = 0; sb < sblimit; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (classOf[ch][sb]) scfsi[ch][sb] = static_cast<int>(bits_->GetBits(2));
  int scale[2][32][3] = {};
  for (int sb = 0; sb < sblimit; ++sb)
    for (int ch = 0; ch < channels; ++ch) {
      if (!classOf[ch][sb]) continue;
      int* s = scale[ch][sb];
      // The selection tells which of the frame's three parts share a scale factor, so 3, 2, 1 or 2
      // of them are read.
      switch (scfsi[ch][sb]) {
        case 0:
          s[0] = static_cast<int>(bits_->GetBits(6));
          s[1] = static_cast<int>(bits_->GetBits(6));
          s[2] = static_cast<int>(bits_->GetBits(6));
          break;
        case 1:
          s[0] = s[1] = static_cast<int>(bits_->GetBits(6));
          s[2] = static_cast<int>(bits_->GetBits(6));
          break;
        case 2:
          s[0] = s[1] = s[2] = static_cast<int>(bits_->GetBits(6));
          break;
        default:
          s[0] = static_cast<int>(bits_->GetBits(6));
          s[1] = s[2] = static_cast<int>(bits_->GetBits(6));
          break;
      }
      if (s[0] == 63 || s[1] == 63 || s[2] == 63) return -1;
    }

  // Skipped subbands and those above the limit are never written below, so old samples would
  // otherwise be synthesised again.
  for (int ch = 0; ch < 2; ++ch) std::memset(channels_[ch].samples, 0, sizeof channels_[ch].samples);
  for (int granule = 0; granule < 12; ++granule) {
    // Each part covers four granules, that is 12 of the 36 blocks.
    const int part = granule / 4;
    for (int sb = 0; sb < sblimit; ++sb) {
      for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
        const QuantClass* q = classOf[ch][sb];
        if (!q) continue;
        int codes[3];
        if (q->grouped) {
          int word = static_cast<int>(bits_->GetBits(q->codeBits));
          // The first sample is the lowest digit in base `levels`: word 14 with 3 levels splits
          // into 2, 1, 1. The remainder keeps each code below `levels` even for words above 26.
          for (int& c : codes) {
            c = word % q->levels;
            word /= q->levels;
          }
        } else {
          for (int& c : codes) c = static_cast<int>(bits_->GetBits(q->codeBits));
        }
        for (int i = 0; i < 3; ++i) {
          const float value = Requantise(*q, codes[i]);
          const int at = 32 * (3 * granule + i) + sb;
          if (sb < bound) {
            channels_[ch].samples[at] = value * audio::kScaleFactors[scale[ch][sb][part]];
          } else {
            // One set of codes serves both channels, each scaled by its own factor.
            for (int c = 0; c < channels; ++c)
              channels_[c].samples[at] = value * audio::kScaleFactors[scale[c][sb][part]];
          }
        }
      }
    }
  }
  Synthesize(36, out1, out2);
  return 1152;
}

}  // namespace qd::mpeg

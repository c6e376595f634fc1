/*
 * Turns the sound of one DV frame into interleaved 16-bit stereo. A table built at compile time
 * turns the shuffle round, so Decode walks the output samples in time order and looks up where
 * each lies in the frame. The first source pack decides rate, count and sample layout, and no
 * sample is read until DVFrameSamples has accepted it. Between calls the decoder carries the last
 * good samples and whether a frame has passed yet.
 */
#include "DVAudioDecoder.h"

#include <cstring>

#include "mediafiles/dv/DVAudioCoding.h"

namespace avireader {

namespace {

constexpr std::size_t kSequenceBytes = 12000;
constexpr std::size_t kBlockBytes = 80;
constexpr std::size_t kFirstPackId = 4323;
// The place of the first pack six sequences on (4323 + 6 * 12000), past the start of the second
// channel pair whether that is 60000 or 72000.
constexpr std::size_t kSecondPackId = 76323;

std::uint32_t PackBody(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// Adds AF_SIZE, the low six bits, to a base for the rate and system: 48 kHz at fifty fields with
// AF_SIZE 24 gives 1896 + 24 = 1920.
int DVFrameSamples(std::uint32_t pack, bool fifty) {
  const std::uint32_t afSize = pack & 0x3F;
  const std::uint32_t frequency = (pack >> 27) & 7;
  const std::uint32_t quantisation = (pack >> 24) & 7;
  const bool fourChannel = (pack & 0x6000) != 0;
  if (fourChannel ? !(frequency == 2 && quantisation == 1) : quantisation != 0) return -1;
  static constexpr int kBase[3][2] = {{1580, 1896}, {1452, 1742}, {1053, 1264}};
  static constexpr std::uint32_t kMostExtra[3][2] = {{40, 48}, {37, 44}, {27, 32}};
  if (frequency > 2) return -1;
  // The largest sum, 1896 + 48 = 1944, is kMostSamples, so an accepted count fits the slot table
  // and the caller's buffer.
  if (afSize > kMostExtra[frequency][fifty ? 1 : 0]) return -1;
  if (frequency == 1 && (pack & 0x80) == 0) return -1;
  return kBase[frequency][fifty ? 1 : 0] + static_cast<int>(afSize);
}

namespace {

// Where each sample of a channel lies, by the shuffle: its DIF sequence,
// audio block and place in the block, for 5 and 6 sequences a channel.
struct Slot {
  std::uint8_t sequence = 0, block = 0, place = 0;
};
struct SlotTable {
  Slot slots[2][DVAudioDecoder::kMostSamples];
};
// Asks of each stored place which sample lies there and files the place under that sample's
// number. Five sequences of 9 blocks with 36 places hold 1620 samples, six hold 1944.
constexpr SlotTable MakeSlots() {
  SlotTable table{};
  for (int fifty = 0; fifty < 2; ++fifty) {
    const int n = fifty != 0 ? 6 : 5;
    for (int s = 0; s < n; ++s)
      for (int b = 0; b < 9; ++b)
        for (int j = 0; j < 36; ++j) {
          const int k = qd::dv::ShuffledSample(n, s, b, j);
          if (k < DVAudioDecoder::kMostSamples)
            table.slots[fifty][k] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(b),
                                     static_cast<std::uint8_t>(j)};
        }
  }
  return table;
}
constexpr SlotTable kSlots = MakeSlots();

}  // namespace

// Skips 6 blocks at the head of the sequence, 16 for each earlier audio block and 8 bytes before
// the samples. A 16-bit sample in sequence 1, block 2, place 3 lies at 12000 + 38 * 80 + 8 + 6 =
// 15054. An index out of range gives 0.
std::size_t DVAudioDecoder::SampleOffset(bool twelveBit, bool fifty, int i) {
  if (i < 0 || i >= kMostSamples) return 0;
  const Slot& slot = kSlots.slots[fifty ? 1 : 0][i];
  return slot.sequence * kSequenceBytes + (6 + 16 * static_cast<std::size_t>(slot.block)) * kBlockBytes + 8 +
         static_cast<std::size_t>(twelveBit ? 3 : 2) * slot.place;
}

std::int16_t DVAudioDecoder::ExpandTwelveBit(int code) { return qd::dv::ExpandTwelveBitSample(code); }

int DVAudioDecoder::Decode(bool ntsc, const std::uint8_t* frame, std::size_t size, std::int16_t* out,
                           int* rate, int* samples) {
  *samples = 0;
  const std::size_t frameBytes = ntsc ? 120000 : 144000;
  if (frame == nullptr || size < frameBytes || size <= kSecondPackId + 4) return -1;
  if (frame[kFirstPackId] == 0xFF || frame[kSecondPackId] == 0xFF) return -1;
  const std::uint32_t stored[2] = {PackBody(frame + kFirstPackId + 1), PackBody(frame + kSecondPackId + 1)};
  const bool storedFifty = (stored[0] & 0x200000) != 0;
  const int count = DVFrameSamples(stored[0], storedFifty);
  if (count < 0) return -1;
  const std::uint32_t adjusted = ntsc ? stored[0] & ~0x200000u : stored[0] | 0x200000u;
  // Until one frame has passed, the pack must also be valid for the caller's system: AF_SIZE 44 at
  // 48 kHz is allowed at fifty fields but not for NTSC, where 40 is the most.
  if (first_ && DVFrameSamples(adjusted, !ntsc) < 0) return -1;
  first_ = false;
  static constexpr int kRates[3] = {48000, 44100, 32000};
  *rate = kRates[(stored[0] >> 27) & 7];
  *samples = count;
  if (adjusted != stored[0]) return 0;
  const bool fifty = !ntsc;
  const std::size_t pair = fifty ? 72000 : 60000;
  const bool fourChannel = (stored[0] & 0x6000) != 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t at = SampleOffset(fourChannel, fifty, i);
    if (!fourChannel) {
      for (int c = 0; c < 2; ++c) {
        const std::uint8_t* p = frame + at + c * pair;
        const auto word = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
        // The two lowest words count as error codes and leave the last good sample in place, which
        // is 0 before any good one.
        if (word != 0x8000 && word != 0x8001) lastGood_[c] = static_cast<std::int16_t>(word);
        out[2 * i + c] = lastGood_[c];
      }
    } else {
      int codes[4];
      for (int half = 0; half < 2; ++half) {
        const std::uint8_t* p = frame + at + half * pair;
        // Three bytes hold two codes, the third giving the low four bits of both: AB CD EF becomes
        // ABE and CDF.
        codes[2 * half] = p[0] << 4 | p[2] >> 4;
        codes[2 * half + 1] = p[1] << 4 | (p[2] & 0xF);
      }
      for (int c = 0; c < 4; ++c) {
        if (codes[c] < 2041 || codes[c] > 2055) lastGood_[c] = static_cast<std::int16_t>(codes[c]);
      }
      out[2 * i] = ExpandTwelveBit(lastGood_[0]);
      out[2 * i + 1] = ExpandTwelveBit(lastGood_[1]);
    }
  }
  return 0;
}

}  // namespace avireader

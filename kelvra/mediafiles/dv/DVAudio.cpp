#include "mediafiles/dv/DVAudio.h"

#include <algorithm>

#include "mediafiles/dv/DVAudioCoding.h"
#include "mediafiles/dv/DVFrameHeader.h"

namespace qd::dv {

namespace {

constexpr std::int16_t kErrorSample = static_cast<std::int16_t>(0x8000);
constexpr std::size_t kAudioDataOffset = 8;

inline const std::uint8_t* AudioBlock(const std::uint8_t* frame, int sequence, int block) {
  return frame + sequence * kDifSequenceBytes + (6 + 16 * block) * kDifBlockBytes;
}

inline std::uint8_t* AudioBlock(std::uint8_t* frame, int sequence, int block) {
  return frame + sequence * kDifSequenceBytes + (6 + 16 * block) * kDifBlockBytes;
}

// Samples a frame carries per channel at 48, 44.1 and 32 kHz: the least and
// the most, on the 525- and the 625-line system.
constexpr int kLeastSamples[2][3] = {{1580, 1452, 1053}, {1896, 1742, 1264}};
constexpr int kMostSamples[2][3] = {{1620, 1489, 1080}, {1944, 1786, 1296}};

// Replaces error samples: one between two good neighbours of its channel
// becomes their average, every other one silence.
void ConcealErrors(std::int16_t* out, int samples) {
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < samples; ++i) {
      std::int16_t& v = out[2 * i + c];
      if (v != kErrorSample) continue;
      if (i > 0 && i < samples - 1 && out[2 * (i + 1) + c] != kErrorSample) {
        v = static_cast<std::int16_t>((out[2 * (i - 1) + c] + out[2 * (i + 1) + c]) / 2);
      } else {
        v = 0;
      }
    }
  }
}

}  // namespace

bool SamplesPerFrame(bool is525, int rate, int* least, int* most) {
  const int code = rate == 48000 ? 0 : rate == 44100 ? 1 : rate == 32000 ? 2 : -1;
  if (code < 0) return false;
  *least = kLeastSamples[is525 ? 0 : 1][code];
  *most = kMostSamples[is525 ? 0 : 1][code];
  return true;
}

std::size_t ExtractAudio(const std::uint8_t* frame, std::size_t length, std::int16_t* out,
                         std::size_t outBytes, int pair) {
  DVFrameInfo scratch;
  if (out == nullptr || pair < 0 || ParseAudioInfo(frame, length, scratch) < 0) return 0;
  const bool fifty = (PackByte(scratch.aauxSource, 2) & 0x20) != 0;
  const int n = fifty ? 6 : 5;
  const bool sixteenBit = scratch.audioRate == 48000 || scratch.audioRate == 44100;
  if (!sixteenBit && scratch.audioRate != 32000) return 0;

  // The pair must lie inside the frame we were given: a 25 Mbit/s frame has
  // no second 16-bit pair.
  const int firstSequence = sixteenBit ? 2 * n * pair : n * pair;
  const int sequencesUsed = sixteenBit ? 2 * n : n;
  if (static_cast<std::size_t>(firstSequence + sequencesUsed) * kDifSequenceBytes > length) return 0;

  // Never more samples than the shuffle holds or the caller can take.
  const int capacity = (sixteenBit ? 36 : 24) * 9 * n;
  const int samples = std::min({scratch.audioSamples, capacity, static_cast<int>(outBytes / 4)});
  if (samples <= 0) return 0;

  bool errors = false;
  if (sixteenBit) {
    for (int c = 0; c < 2; ++c) {
      for (int s = 0; s < n; ++s) {
        for (int b = 0; b < 9; ++b) {
          const std::uint8_t* data = AudioBlock(frame, firstSequence + c * n + s, b) + kAudioDataOffset;
          for (int j = 0; j < 36; ++j) {
            const int k = ShuffledSample(n, s, b, j);
            if (k >= samples) continue;
            const auto v = static_cast<std::int16_t>(data[2 * j] << 8 | data[2 * j + 1]);
            errors |= v == kErrorSample;
            out[2 * k + c] = v;
          }
        }
      }
    }
  } else {
    for (int s = 0; s < n; ++s) {
      for (int b = 0; b < 9; ++b) {
        const std::uint8_t* data = AudioBlock(frame, firstSequence + s, b) + kAudioDataOffset;
        for (int j = 0; j < 24; ++j) {
          const int k = ShuffledSample(n, s, b, j);
          if (k >= samples) continue;
          const std::uint8_t* g = data + 3 * j;
          const std::int16_t left = ExpandTwelveBitSample(g[0] << 4 | g[2] >> 4);
          const std::int16_t right = ExpandTwelveBitSample(g[1] << 4 | (g[2] & 0x0F));
          errors |= left == kErrorSample || right == kErrorSample;
          out[2 * k] = left;
          out[2 * k + 1] = right;
        }
      }
    }
  }
  if (errors) ConcealErrors(out, samples);
  return static_cast<std::size_t>(samples) * 4;
}

std::size_t InsertAudio(std::uint8_t* frame, std::size_t length, const std::int16_t* samples, int count,
                        int rate, int pair) {
  DVFrameInfo info;
  if (frame == nullptr || samples == nullptr || pair < 0 || ParseFrameHeader(frame, length, info) < 0)
    return 0;
  const int code = rate == 48000 ? 0 : rate == 44100 ? 1 : -1;
  if (code < 0) return 0;
  const int fifty = info.is525 != 0 ? 0 : 1;
  if (count < kLeastSamples[fifty][code] || count > kMostSamples[fifty][code]) return 0;
  const int n = fifty != 0 ? 6 : 5;
  // One 16-bit pair fills the audio blocks of one DIF channel: the left
  // samples in its first half of sequences, the right in the second.
  const int firstSequence = 2 * n * pair;
  if (pair >= info.channels || static_cast<std::size_t>(firstSequence + 2 * n) * kDifSequenceBytes > length)
    return 0;

  // The sound's kind by the compression family: two channels at 25 Mbit/s,
  // four at 50, eight in high definition.
  int kind = 0;
  if (info.format == kFormatDvcpro50) kind = 2;
  if (info.format == kFormatHd1080 || info.format == kFormatHd1035 || info.format == kFormatHd720) kind = 3;
  const std::uint8_t source[5] = {
      0x50,
      // locked mode, the samples above the system's least
      static_cast<std::uint8_t>(0x40 | (count - kLeastSamples[fifty][code])),
      // two channels a block, independent pair, stereo
      0x00,
      static_cast<std::uint8_t>(0xC0 | fifty << 5 | kind),
      // no emphasis, the rate, 16-bit linear
      static_cast<std::uint8_t>(0x80 | code << 3),
  };
  // Copy free, compression not known; an original recording, not at its
  // start or end; forward at normal speed; no category.
  static constexpr std::uint8_t kSourceControl[5] = {0x51, 0x0F, 0xCF, 0xA0, 0xFF};

  for (int c = 0; c < 2; ++c) {
    for (int s = 0; s < n; ++s) {
      const int sequence = c * n + s;
      for (int b = 0; b < 9; ++b) {
        std::uint8_t* block = AudioBlock(frame, firstSequence + sequence, b);
        // The packs sit in blocks 3 to 8 of an even sequence, 0 to 5 of an
        // odd one; the two we write lead, the rest say "no information".
        const int slot = b - (sequence % 2 == 0 ? 3 : 0);
        std::uint8_t* pack = block + 3;
        if (slot == 0) {
          std::copy(source, source + 5, pack);
        } else if (slot == 1) {
          std::copy(kSourceControl, kSourceControl + 5, pack);
        } else {
          std::fill(pack, pack + 5, std::uint8_t{0xFF});
        }
        std::uint8_t* data = block + kAudioDataOffset;
        for (int j = 0; j < 36; ++j) {
          const int k = ShuffledSample(n, s, b, j);
          // The lowest value is the error code: it is written one above.
          const std::int16_t value = k < count ? std::max<std::int16_t>(samples[2 * k + c], -32767) : 0;
          const auto v = static_cast<std::uint16_t>(value);
          data[2 * j] = static_cast<std::uint8_t>(v >> 8);
          data[2 * j + 1] = static_cast<std::uint8_t>(v & 0xFF);
        }
      }
    }
  }
  return static_cast<std::size_t>(count);
}

}  // namespace qd::dv

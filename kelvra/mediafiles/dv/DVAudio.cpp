#include "mediafiles/dv/DVAudio.h"

#include <algorithm>

#include "mediafiles/dv/DVFrameHeader.h"

namespace qd::dv {

namespace {

constexpr std::int16_t kErrorSample = static_cast<std::int16_t>(0x8000);
constexpr std::size_t kAudioDataOffset = 8;

// Where sample j of audio block b of sequence s lands, with n sequences per
// channel: the audio shuffle of IEC 61834-2.
inline int ShuffledSample(int n, int s, int b, int j) {
  const int p =
      n == 5 ? ((3 * s + 10 * (b / 3)) % 15) + 15 * (b % 3) : ((3 * s + 13 * (b / 3)) % 18) + 18 * (b % 3);
  return p + 9 * n * j;
}

inline const std::uint8_t* AudioBlock(const std::uint8_t* frame, int sequence, int block) {
  return frame + sequence * kDifSequenceBytes + (6 + 16 * block) * kDifBlockBytes;
}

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

std::int16_t ExpandTwelveBitSample(int code) {
  if (code == 0x800) return kErrorSample;
  if (code > 0x800) code -= 4096;
  const int e = (code >> 8) & 15;
  int value = code;
  if (e >= 2 && e <= 7) {
    value = (code - ((e - 1) << 8)) * (1 << (e - 1));
  } else if (e >= 8 && e <= 13) {
    value = ((((14 - e) << 8) + code + 1) * (1 << (14 - e))) - 1;
  }
  return static_cast<std::int16_t>(value);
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

}  // namespace qd::dv

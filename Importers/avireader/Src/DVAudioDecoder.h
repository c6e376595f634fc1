#pragma once

#include <cstddef>
#include <cstdint>

namespace avireader {

// Decodes the sound of one DV frame (its AAUX source packs and the shuffled
// samples of IEC 61834-2) into interleaved 16-bit stereo. Keeps the last good
// sample of each channel, which stands in for error codes, so one decoder
// serves one file's frames in order.
class DVAudioDecoder {
 public:
  // The stereo samples one frame holds at most.
  static constexpr int kMostSamples = 1944;

  // 0 and the frame's samples in `out` (room for kMostSamples stereo pairs);
  // `*rate` and `*samples` what the packs say. -1 when the packs refuse the
  // frame, or the frame is shorter than its system's size. When the packs'
  // system disagrees with `ntsc`, 0 with the count and no samples written.
  int Decode(bool ntsc, const std::uint8_t* frame, std::size_t size, std::int16_t* out, int* rate,
             int* samples);

  // The 16-bit value of a 12-bit nonlinear code (the program's DV code's).
  static std::int16_t ExpandTwelveBit(int code);
  // Byte offset of sample `i` of the first channel (pair) in a frame, by
  // the program's DV audio shuffle.
  static std::size_t SampleOffset(bool twelveBit, bool fifty, int i);

 private:
  bool first_ = true;
  std::int16_t lastGood_[4] = {};
};

// The samples a frame with AAUX source pack body `pack` holds, or -1 when
// the pack's rate, quantisation or AF_SIZE is not one DV allows.
int DVFrameSamples(std::uint32_t pack, bool fifty);

}  // namespace avireader

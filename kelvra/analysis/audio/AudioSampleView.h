#pragma once

#include <cstdint>

namespace qd::ctrl {

// One buffer of an audio stream as the analysis reads it: interleaved float
// samples (full scale 1.0) of `channels` channels, `frames` frames, at
// `sampleRate` Hz, stamped with the buffer's time in ticks. The stream's
// format record gives the channel count and rate.
struct AudioSampleView {
  const float* samples = nullptr;
  std::uint32_t channels = 2;
  std::uint32_t frames = 0;
  std::uint32_t sampleRate = 48000;
  std::int64_t time = 0;
};

}  // namespace qd::ctrl

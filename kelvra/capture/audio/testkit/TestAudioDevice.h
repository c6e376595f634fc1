#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/audio/AudioBuffer.h"

namespace qd::audio::testing {

// The format of a 16-bit integer stream or device.
inline AudioFormat Int16Format(std::uint32_t rate, std::uint32_t channels) {
  AudioFormat format;
  format.channels = channels;
  format.rate = rate;
  format.bits = 16;
  format.bytesPerSample = 2;
  format.sampleType = kSampleTypeInt16;
  return format;
}

// A device without an output thread: tests read its ring directly and move
// its read position by rendering.
class TestAudioDevice : public AudioBuffer {
 public:
  explicit TestAudioDevice(std::uint32_t rate = 48000, std::uint32_t channels = 2) {
    SetFormat(Int16Format(rate, channels));
  }
  std::int32_t Start() override { return 0; }
  std::int32_t Prepare() override { return 0; }
  std::int32_t Stop() override { return 0; }

  // Copies `frames` frames of channel `channel` from frame `position` of the ring.
  std::vector<float> Read(std::int64_t position, std::uint32_t frames, std::uint32_t channel) {
    std::vector<float> out;
    RingRegion region;
    LockRegion(position, frames, &region);
    for (std::uint32_t i = 0; i < region.firstFrames; ++i)
      out.push_back(region.first[i * format_.channels + channel]);
    for (std::uint32_t i = 0; i < region.secondFrames; ++i)
      out.push_back(region.second[i * format_.channels + channel]);
    UnlockRegion();
    return out;
  }
};

// The loudest sample of `frames` frames of `device`'s ring from its read
// position (a real device's ring, read while it plays).
inline float PeakAhead(AudioBuffer* device, std::uint32_t frames) {
  AudioFormat format;
  device->GetFormat(&format, nullptr);
  RingRegion region;
  device->LockRegion(device->GetReadPosition(), frames, &region);
  float peak = 0.0f;
  for (std::uint32_t i = 0; i < region.firstFrames * format.channels; ++i)
    peak = std::max(peak, std::fabs(region.first[i]));
  for (std::uint32_t i = 0; i < region.secondFrames * format.channels; ++i)
    peak = std::max(peak, std::fabs(region.second[i]));
  device->UnlockRegion();
  return peak;
}

}  // namespace qd::audio::testing

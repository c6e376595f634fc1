/*
 * Computes a sine straight from the absolute sample number and keeps no state between calls, so
 * tests can render it in blocks and compare what was played with Sample().
 */
#pragma once

#include <cmath>
#include <cstdint>

#include "KWBFoundation/RefCounted.h"
#include "Soundmill/AudioRenderer.h"
#include "yulmediatypes/TickTime.h"

namespace playstage_test {

// A 1 kHz sine of amplitude 0.5 on every channel, from phase 0 at time 0.
class Tone final : public KWB::RefCounted<KZ::IAudioRenderable> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != KZ::kIID_IAudioRenderable) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<KZ::IAudioRenderable*>(this);
    AddRef();
    return 0;
  }
  void RenderAudio(yulmediatypes::TickTime start, double sampleRate, KZ::AudioBufferBase& out) override {
    // Turns the start time into a sample number, rounded to the nearest: half a second at 48000
    // gives 24000. Adjacent blocks therefore continue the same wave, whatever their length.
    const auto first = static_cast<std::int64_t>(
        std::llround(static_cast<double>(start) * sampleRate / yulmediatypes::kTicksPerSecond));
    for (std::uint32_t c = 0; c < out.GetNumChannels(); ++c)
      if (float* channel = out.GetChannel(c))
        for (std::uint32_t i = 0; i < out.GetNumFrames(); ++i) channel[i] = Sample(first + i, sampleRate);
  }
  // The tone's sample n at the rate.
  static float Sample(std::int64_t n, double sampleRate) {
    // At 48000 a period is 48 samples, so sample 12 is the peak, 0.5.
    return static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / sampleRate));
  }
};

}  // namespace playstage_test

#pragma once

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "capture/audio/AudioDestination.h"
#include "capture/audio/testkit/TestAudioDevice.h"

namespace qd::audio::testing {

// Announces a 48 kHz stereo stream to `destination` and writes `blocks`
// blocks of 10 ms of a 1 kHz sine at `amplitude` from a thread of its own,
// as a stream thread would; returns when all are written.
inline void FeedTone(AudioDestination* destination, double amplitude, int blocks) {
  const AudioFormat format = Int16Format(48000, 2);
  destination->FormatChanged(0, &format);
  destination->Started(0);
  std::thread stream([&] {
    std::vector<float> block(960);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < 480; ++i) {
        const double phase = 2 * std::numbers::pi * 1000.0 * (b * 480 + i) / 48000;
        block[2 * i] = block[2 * i + 1] = static_cast<float>(amplitude * std::sin(phase));
      }
      destination->Samples(0, block.data(), 480, nullptr, nullptr, 0);
    }
  });
  stream.join();
}

}  // namespace qd::audio::testing

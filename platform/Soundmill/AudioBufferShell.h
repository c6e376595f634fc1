#pragma once

#include <cstdint>

#include "Soundmill/AudioBufferBase.h"

namespace KZ {

// A view over channel arrays its caller owns (a reader's delivered samples),
// so that they can be copied like any buffer.
class AudioBufferShell : public AudioBufferBase {
 public:
  AudioBufferShell() = default;

  void Init(std::uint32_t channels);
  // The first GetNumChannels() pointers of `channels`, `frames` frames each.
  void Assign(float* const* channels, std::uint32_t frames);
};

}  // namespace KZ

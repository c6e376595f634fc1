/*
 * Clears planar channel arrays and copies between them; both work through the raw channel pointers
 * and allocate nothing.
 */
#include "Soundmill/AudioBufferBase.h"

#include <algorithm>
#include <cstring>

namespace KZ {

void AudioBufferBase::Zero() {
  for (float* c : channels_) std::fill(c, c + frames_, 0.0f);
}

std::uint32_t AudioBufferBase::CopyFrom(const AudioBufferBase& source, std::uint32_t frames) {
  frames = std::min({frames, frames_, source.frames_});
  for (std::uint32_t c = 0; c < GetNumChannels(); ++c) {
    // memmove permits the two channel arrays to overlap, as a view over the same memory can.
    if (c < source.GetNumChannels())
      std::memmove(channels_[c], source.channels_[c], frames * sizeof(float));
    else
      std::fill(channels_[c], channels_[c] + frames, 0.0f);
  }
  return frames;
}

}  // namespace KZ

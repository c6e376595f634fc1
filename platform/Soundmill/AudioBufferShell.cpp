/*
 * Keeps borrowed channel pointers: Init fixes how many, then Assign can repoint them repeatedly
 * without copying samples.
 */
#include "Soundmill/AudioBufferShell.h"

namespace KZ {

void AudioBufferShell::Init(std::uint32_t channels) {
  channels_.assign(channels, nullptr);
  frames_ = 0;
}

void AudioBufferShell::Assign(float* const* channels, std::uint32_t frames) {
  for (std::uint32_t c = 0; c < GetNumChannels(); ++c) channels_[c] = channels[c];
  frames_ = frames;
}

}  // namespace KZ

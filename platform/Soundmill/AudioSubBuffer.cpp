/*
 * Keeps a movable window on another buffer by pointing into its planes, without copying samples.
 * Init sets the channel count first; Assign then sets the window, and ShiftOffset moves it by
 * assigning again.
 */
#include "Soundmill/AudioSubBuffer.h"

#include <algorithm>

namespace KZ {

void AudioSubBuffer::Init(std::uint32_t channels) {
  buffer_ = nullptr;
  offset_ = 0;
  frames_ = 0;
  channels_.assign(channels, nullptr);
}

void AudioSubBuffer::Assign(const AudioBufferBase& buffer, std::uint32_t offset) {
  buffer_ = &buffer;
  offset_ = std::min(offset, buffer.GetNumFrames());
  frames_ = buffer.GetNumFrames() - offset_;
  for (std::uint32_t c = 0; c < GetNumChannels(); ++c)
    channels_[c] = c < buffer.GetNumChannels() ? buffer.GetChannel(c) + offset_ : nullptr;
}

void AudioSubBuffer::ShiftOffset(std::uint32_t frames) {
  // Clamped before adding, so the sum cannot wrap: at offset 90 of 100 frames, a shift of 25 gives
  // 100.
  if (buffer_) Assign(*buffer_, offset_ + std::min(frames, frames_));
}

}  // namespace KZ

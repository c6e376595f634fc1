#include "Soundmill/AudioBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace KZ {

AudioBuffer::AudioBuffer(std::int32_t alignment, bool clear) : alignment_(16), clear_(clear) {
  while (alignment_ < static_cast<std::size_t>(alignment > 0 ? alignment : 0) && alignment_ < (1u << 20))
    alignment_ <<= 1;
}

AudioBuffer::~AudioBuffer() { Free(); }

void AudioBuffer::Free() {
  std::free(block_);
  block_ = nullptr;
  channels_.clear();
  frames_ = 0;
}

bool AudioBuffer::Init(std::uint32_t channels, std::uint32_t frames) {
  Free();
  // Each plane starts on the alignment.
  const std::size_t plane =
      (static_cast<std::size_t>(frames) * sizeof(float) + alignment_ - 1) / alignment_ * alignment_;
  if (channels > 0 && plane > std::numeric_limits<std::size_t>::max() / channels) return false;
  const std::size_t bytes = plane * channels;
  if (bytes > 0) {
    block_ = static_cast<float*>(std::aligned_alloc(alignment_, bytes));
    if (!block_) return false;
    if (clear_) std::memset(block_, 0, bytes);
  }
  channels_.resize(channels);
  for (std::uint32_t c = 0; c < channels; ++c)
    channels_[c] = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(block_) + c * plane);
  frames_ = frames;
  return true;
}

std::int32_t AudioBuffer::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

}  // namespace KZ

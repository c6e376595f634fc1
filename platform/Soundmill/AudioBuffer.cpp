#include "Soundmill/AudioBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace KZ {

namespace {

// Large buffers (a cached block of 65536 frames is 256 KiB a channel) come
// as fresh pages, and clearing them takes one page fault a page; having the
// kernel map the whole range in one call costs a quarter less. Older
// kernels refuse the advice, and the clearing then faults them in as before.
void PopulatePages(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t kLeast = std::size_t{1} << 17;
  if (bytes < kLeast) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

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
    if (clear_) {
      PopulatePages(block_, bytes);
      std::memset(block_, 0, bytes);
    }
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

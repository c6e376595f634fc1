#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Soundmill/AudioBufferBase.h"

namespace KZ {

// A buffer that owns its samples. Counted (AddRef/Release, the last Release
// deletes one made with new; a new one holds none) so that blocks can be
// shared by their readers.
class AudioBuffer : public AudioBufferBase {
 public:
  // `alignment`: bytes every channel's first sample is aligned to (a power
  // of two is used, at least 16: readers pass a disk's efficient transfer
  // size so that reads can go straight into the planes). `clear`: new planes
  // start silent.
  AudioBuffer(std::int32_t alignment, bool clear);
  ~AudioBuffer() override;

  // `channels` planes of `frames` frames each; the old samples go. False (and
  // an empty buffer) when the memory cannot be had.
  bool Init(std::uint32_t channels, std::uint32_t frames);

  std::int32_t AddRef() { return ++references_; }
  std::int32_t Release();

 private:
  void Free();

  std::size_t alignment_;
  bool clear_;
  float* block_ = nullptr;
  std::atomic<std::int32_t> references_{0};
};

}  // namespace KZ

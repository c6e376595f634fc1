/*
 * Hands out 64-byte aligned buffers and keeps returned ones for reuse. GetBuffer looks for a kept
 * buffer of exactly the same size before it allocates, and Recycle puts memory back on that list
 * or frees it.
 */
#include "KWBFoundation/MemoryRecycler.h"

#include <cstdlib>

namespace KWB {

std::shared_ptr<MemoryRecycler> MemoryRecycler::Instance() {
  static std::mutex instanceLock;
  // Weak, so that the static itself does not keep the recycler alive.
  static std::weak_ptr<MemoryRecycler> instance;
  std::lock_guard<std::mutex> hold(instanceLock);
  std::shared_ptr<MemoryRecycler> held = instance.lock();
  if (!held) {
    held = std::make_shared<MemoryRecycler>();
    instance = held;
  }
  return held;
}

MemoryRecycler::~MemoryRecycler() {
  for (Buffer& b : kept_) std::free(b.address);
}

std::shared_ptr<MemoryRecycler::Buffer> MemoryRecycler::GetBuffer(std::size_t size) {
  auto buffer = std::make_shared<Buffer>();
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].size == size) {
        *buffer = kept_[i];
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        buffer->valid = true;
        return buffer;
      }
    }
  }
  // aligned_alloc is given a multiple of the alignment: 100 becomes 128. A size close to the
  // maximum wraps round to a smaller number and is refused below.
  const std::size_t rounded = (size + 63) / 64 * 64;
  if (size == 0 || rounded < size) return buffer;
  buffer->address = std::aligned_alloc(64, rounded);
  buffer->size = size;
  buffer->valid = buffer->address != nullptr;
  return buffer;
}

void MemoryRecycler::Recycle(const std::shared_ptr<Buffer>& buffer) {
  if (!buffer || !buffer->valid) return;
  Buffer taken = *buffer;
  // Holders share this Buffer, so a later Recycle of it does nothing.
  buffer->valid = false;
  buffer->address = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  std::size_t same = 0;
  for (const Buffer& b : kept_) same += b.size == taken.size;
  if (same < kKeptPerSize) {
    kept_.push_back(taken);
  } else {
    std::free(taken.address);
  }
}

}  // namespace KWB

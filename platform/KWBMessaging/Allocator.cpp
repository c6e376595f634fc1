/*
 * Passes blocks through the global operator new and delete and sums their sizes in one atomic
 * counter. Disposing of null leaves the sum alone.
 */
#include "KWBMessaging/Allocator.h"

#include <atomic>
#include <new>

namespace KWB {

namespace {
std::atomic<std::int64_t> outstanding{0};
}

void* Allocator::Allocate(std::size_t bytes) {
  void* block = ::operator new(bytes);
  outstanding.fetch_add(static_cast<std::int64_t>(bytes));
  return block;
}

void Allocator::Dispose(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  outstanding.fetch_sub(static_cast<std::int64_t>(bytes));
  ::operator delete(block);
}

std::int64_t Allocator::OutstandingBytes() { return outstanding.load(); }

}  // namespace KWB

#pragma once

// Allocator hooks for tests: count the blocks handed out and returned, and
// fail the allocation of a chosen number. The previous hooks come back when
// the scope ends.

#include <cstdlib>

#include "simd/memory/AlignedMemory.h"

namespace simd::testing {

class CountingHooks {
 public:
  // failAt: the number (1, 2, ...) of the allocation that fails; 0 for none.
  explicit CountingHooks(int failAt = 0) : saved_(MemoryHooks) {
    allocations_ = 0;
    live_ = 0;
    failAt_ = failAt;
    MemoryHooks.allocate = &Allocate;
    MemoryHooks.free = &Free;
  }
  ~CountingHooks() { MemoryHooks = saved_; }
  CountingHooks(const CountingHooks&) = delete;
  CountingHooks& operator=(const CountingHooks&) = delete;

  static int allocations() { return allocations_; }
  static int live() { return live_; }

 private:
  static void* Allocate(std::size_t bytes) {
    if (++allocations_ == failAt_) return nullptr;
    ++live_;
    return std::malloc(bytes);
  }
  static void Free(void* p) {
    if (p != nullptr) --live_;
    std::free(p);
  }

  static inline int allocations_ = 0;
  static inline int live_ = 0;
  static inline int failAt_ = 0;
  MemoryHookTable saved_;
};

}  // namespace simd::testing

#pragma once

// Aligned work memory of the signal primitives: blocks whose first usable
// byte lies on a 32-byte boundary, taken from the allocator hooks below.

#include <cstddef>
#include <cstdint>

namespace simd {

// Process-wide allocator hooks, the C library's by default. Nothing in the
// program changes them; tests may, and must restore them.
struct MemoryHookTable {
  void* (*allocate)(std::size_t bytes);
  void* (*allocateZeroed)(std::size_t count, std::size_t size);
  void* (*reallocate)(void* block, std::size_t bytes);
  void (*free)(void* block);
};
extern MemoryHookTable MemoryHooks;

// A block of at least `size` bytes at a multiple of 32, or null when size is
// below 1, when size plus the bookkeeping would not fit in 32 bits, or when the
// allocate hook fails. The hook's own pointer is kept just below the block.
void* AlignedAlloc(std::int32_t size);
// The same, and prefetches the cache line 128 bytes into the block.
void* AlignedAllocPrefetch(std::int32_t size);
// Releases a block of either allocation; null does nothing.
void AlignedFree(void* block);

}  // namespace simd

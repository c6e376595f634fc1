#include "simd/memory/AlignedMemory.h"

#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace simd {

MemoryHookTable MemoryHooks = {&std::malloc, &std::calloc, &std::realloc, &std::free};

namespace {

// The hook's pointer is kept in the pointer-sized word just below the block;
// the extra bytes asked for cover that word and the rounding to 32.
constexpr std::int32_t kExtra = 32 + static_cast<std::int32_t>(sizeof(void*));

void* Allocate(std::int32_t size, bool prefetch) {
  if (size < 1) return nullptr;
  if (size > std::numeric_limits<std::int32_t>::max() - kExtra) return nullptr;
  void* raw = MemoryHooks.allocate(static_cast<std::size_t>(size) + kExtra);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (p + kExtra - 1) & ~std::uintptr_t{31};
  auto* block = reinterpret_cast<std::uint8_t*>(aligned);
  std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
  if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(block + 128), _MM_HINT_T0);
  return block;
}

}  // namespace

void* AlignedAlloc(std::int32_t size) { return Allocate(size, false); }

void* AlignedAllocPrefetch(std::int32_t size) { return Allocate(size, true); }

void AlignedFree(void* block) {
  if (block == nullptr) return;
  void* raw;
  std::memcpy(&raw, static_cast<std::uint8_t*>(block) - sizeof(void*), sizeof(void*));
  MemoryHooks.free(raw);
}

}  // namespace simd

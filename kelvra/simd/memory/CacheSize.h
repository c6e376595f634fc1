#pragma once

// The size of the processor's largest cache, as the large zero fill and the
// bulk copy look it up before they decide to stream past the caches.

#include <cstdint>

namespace simd {

// Cache descriptors of processor-information leaf 2 and their size codes,
// largest first, ended by a zero descriptor; size = (code >> 4) << ((code &
// 15) + 18) bytes.
struct CacheSizeEntry {
  std::uint8_t descriptor;
  std::uint8_t sizeCode;
};
extern const CacheSizeEntry CacheSizeTable[26];

// The size in bytes given by the first table entry whose descriptor is among
// `descriptors`, or 0 when none is.
std::uint32_t CacheSizeOf(const std::uint8_t* descriptors, int count);

// Asks the processor, once per process: only an Intel processor whose leaf 2
// reports one iteration has descriptors to look up; anything else gives 0
// (unknown).
std::uint32_t QueryLargestCache();

// What the primitives call on every large fill or copy: QueryLargestCache,
// unless a test has put a stand-in here (and must put it back).
extern std::uint32_t (*LargestCacheProbe)();

}  // namespace simd

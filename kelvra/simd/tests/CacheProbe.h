#pragma once

// Stands in a chosen largest-cache size for the primitives that stream past
// the caches (this processor may report none); the real probe comes back
// when the scope ends.

#include <cstdint>

#include "simd/memory/CacheSize.h"

namespace simd::testing {

class CacheProbe {
 public:
  explicit CacheProbe(std::uint32_t bytes) : saved_(LargestCacheProbe) {
    bytes_ = bytes;
    calls_ = 0;
    LargestCacheProbe = [] {
      ++calls_;
      return bytes_;
    };
  }
  ~CacheProbe() { LargestCacheProbe = saved_; }
  CacheProbe(const CacheProbe&) = delete;
  CacheProbe& operator=(const CacheProbe&) = delete;

  static int calls() { return calls_; }

 private:
  static inline std::uint32_t bytes_ = 0;
  static inline int calls_ = 0;
  std::uint32_t (*saved_)();
};

}  // namespace simd::testing

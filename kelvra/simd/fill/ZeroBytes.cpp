// The zero fill: a plain form and a vector form with aligned 16-byte stores
// that streams past the caches when the area is at least as large as the
// processor's largest cache (and above 512 KiB).

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/TargetLevels.h"
#include "simd/memory/CacheSize.h"

namespace simd {
namespace variants {
namespace {

constexpr std::int64_t kLookUpCacheAbove = 524288;

inline void ZeroSmall(std::uint8_t* p, std::int64_t n) {
  // Fewer than 16 bytes: overlapping stores cover every byte.
  const std::uint64_t z8 = 0;
  const std::uint32_t z4 = 0;
  if (n >= 8) {
    std::memcpy(p, &z8, 8);
    std::memcpy(p + n - 8, &z8, 8);
  } else if (n >= 4) {
    std::memcpy(p, &z4, 4);
    std::memcpy(p + n - 4, &z4, 4);
  } else {
    for (std::int64_t i = 0; i < n; ++i) p[i] = 0;
  }
}

// Fewer than 64 bytes from an aligned p: up to three aligned stores, then the tail.
inline void ZeroTail(std::uint8_t* p, std::int64_t n) {
  const __m128i zero = _mm_setzero_si128();
  for (; n >= 16; n -= 16, p += 16) _mm_store_si128(reinterpret_cast<__m128i*>(p), zero);
  ZeroSmall(p, n);
}

}  // namespace

KELVRA_PLAIN void* ZeroBytesPlain(void* dst, std::int32_t len) {
  auto* p = static_cast<std::uint8_t*>(dst);
  std::int64_t n = len;
  for (; n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 3) != 0; --n) *p++ = 0;
  const std::uint32_t zero = 0;
  for (; n >= 32; n -= 32, p += 32) {
    for (int k = 0; k < 32; k += 4) std::memcpy(p + k, &zero, 4);
  }
  for (; n > 0; --n) *p++ = 0;
  return dst;
}

void* ZeroBytesVector(void* dst, std::int32_t len) {
  auto* p = static_cast<std::uint8_t*>(dst);
  std::int64_t n = len;
  if (n < 1) return dst;
  if (n < 16) {
    ZeroSmall(p, n);
    return dst;
  }
  // Bytes, then a 16-, 32- and 64-bit store as needed up to a 16-byte boundary.
  const std::uint64_t z = 0;
  if (reinterpret_cast<std::uintptr_t>(p) & 1) *p++ = 0, --n;
  if (reinterpret_cast<std::uintptr_t>(p) & 2) std::memcpy(p, &z, 2), p += 2, n -= 2;
  if (reinterpret_cast<std::uintptr_t>(p) & 4) std::memcpy(p, &z, 4), p += 4, n -= 4;
  if (reinterpret_cast<std::uintptr_t>(p) & 8) std::memcpy(p, &z, 8), p += 8, n -= 8;
  const __m128i zero = _mm_setzero_si128();
  bool stream = false;
  if (n > kLookUpCacheAbove) {
    const std::uint32_t cache = LargestCacheProbe();
    stream = cache != 0 && n >= cache;
  }
  for (; n >= 64; n -= 64, p += 64) {
    auto* v = reinterpret_cast<__m128i*>(p);
    if (stream) {
      _mm_stream_si128(v, zero), _mm_stream_si128(v + 1, zero), _mm_stream_si128(v + 2, zero),
          _mm_stream_si128(v + 3, zero);
    } else {
      _mm_store_si128(v, zero), _mm_store_si128(v + 1, zero), _mm_store_si128(v + 2, zero),
          _mm_store_si128(v + 3, zero);
    }
  }
  if (stream) _mm_sfence();
  ZeroTail(p, n);
  return dst;
}

}  // namespace variants

void* ZeroBytes(void* dst, std::int32_t len) {
  return InstalledLevel() >= 2 ? variants::ZeroBytesVector(dst, len) : variants::ZeroBytesPlain(dst, len);
}

}  // namespace simd

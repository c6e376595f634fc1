// The zero fill: a plain form and a vector form with aligned 16-byte stores
// that streams past the caches when the area is at least as large as the
// processor's largest cache (and above 512 KiB).

#include <cpuid.h>
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"

namespace simd {
namespace variants {
namespace {

constexpr std::int64_t kLookUpCacheAbove = 524288;

// Cache descriptors of information leaf 2 and their size codes, searched in
// this order; size = (code >> 4) << ((code & 15) + 18).
constexpr std::uint8_t kDescriptors[][2] = {
    {0x4D, 0x16}, {0x4C, 0x34}, {0x4B, 0x15}, {0x47, 0x15}, {0x4A, 0x33}, {0x49, 0x14}, {0x29, 0x14},
    {0x46, 0x14}, {0x25, 0x13}, {0x7D, 0x13}, {0x85, 0x13}, {0x45, 0x13}, {0x23, 0x12}, {0x87, 0x12},
    {0x7C, 0x12}, {0x78, 0x12}, {0x84, 0x12}, {0x44, 0x12}, {0x22, 0x11}, {0x7B, 0x11}, {0x86, 0x11},
    {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11}, {0x43, 0x11}};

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

std::uint32_t LargestCacheBytes() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
  // "GenuineIntel" as the three words of leaf 0.
  if (b != 0x756e6547 || d != 0x49656e69 || c != 0x6c65746e || a < 2) return 0;
  __cpuid(2, a, b, c, d);
  if ((a & 0xff) != 1) return 0;
  std::uint8_t bytes[16];
  const unsigned regs[4] = {a, b, c, d};
  int count = 0;
  for (int r = 0; r < 4; ++r) {
    if (regs[r] & 0x80000000u) continue;
    for (int k = r == 0 ? 1 : 0; k < 4; ++k) bytes[count++] = static_cast<std::uint8_t>(regs[r] >> (8 * k));
  }
  for (const auto& entry : kDescriptors) {
    for (int i = 0; i < count; ++i) {
      if (bytes[i] == entry[0]) return static_cast<std::uint32_t>(entry[1] >> 4) << ((entry[1] & 15) + 18);
    }
  }
  return 0;
}

void* ZeroBytesPlain(void* dst, std::int32_t len) {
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
    const std::uint32_t cache = LargestCacheBytes();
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

// The bulk byte copy. The destination is aligned to 16 bytes first (after
// one unaligned 16-byte move that covers the bytes skipped); then 64-byte
// blocks move with aligned stores, streaming past the caches when the copy
// is at least half the largest cache the processor reports. With both ends
// aligned, level 3 copies backward unless a forward copy keeps the loads
// clear of the 4 KiB page offsets of the stores just issued.

#include "simd/copy/FastCopy.h"

#include <emmintrin.h>
#include <pmmintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/TargetLevels.h"
#include "simd/memory/CacheSize.h"

namespace simd {
namespace {

using V = __m128i;
using Byte = std::uint8_t;

inline V LoadA(const Byte* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
inline V LoadU(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void StoreA(Byte* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
inline void StoreU(Byte* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline void StoreStream(Byte* p, V v) { _mm_stream_si128(reinterpret_cast<V*>(p), v); }

struct Sse2Loads {
  static V Unaligned(const Byte* p) { return LoadU(p); }
};
struct Sse3Loads {
  KELVRA_SSE3 static V Unaligned(const Byte* p) { return _mm_lddqu_si128(reinterpret_cast<const V*>(p)); }
};

// Fewer than 64 bytes, with overlapping moves.
inline void CopySmall(const Byte* s, Byte* d, std::int64_t n) {
  if (n >= 32) {
    const V a = LoadU(s), b = LoadU(s + 16), c = LoadU(s + n - 32), e = LoadU(s + n - 16);
    StoreU(d, a), StoreU(d + 16, b), StoreU(d + n - 32, c), StoreU(d + n - 16, e);
  } else if (n >= 16) {
    const V a = LoadU(s), b = LoadU(s + n - 16);
    StoreU(d, a), StoreU(d + n - 16, b);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8), std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8), std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4), std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4), std::memcpy(d + n - 4, &b, 4);
  } else {
    for (std::int64_t i = n - 1; i >= 0; --i) d[i] = s[i];
  }
}

// 64-byte blocks forward to an aligned destination; the rest as small moves.
template <typename Load, bool kAlignedSource>
inline void CopyForward(const Byte* s, Byte* d, std::int64_t n) {
  for (; n >= 64; n -= 64, s += 64, d += 64) {
    const V a = kAlignedSource ? LoadA(s) : Load::Unaligned(s);
    const V b = kAlignedSource ? LoadA(s + 16) : Load::Unaligned(s + 16);
    const V c = kAlignedSource ? LoadA(s + 32) : Load::Unaligned(s + 32);
    const V e = kAlignedSource ? LoadA(s + 48) : Load::Unaligned(s + 48);
    StoreA(d, a), StoreA(d + 16, b), StoreA(d + 32, c), StoreA(d + 48, e);
  }
  if (n > 0) CopySmall(s, d, n);
}

// Both ends aligned: the pieces at the end first, then 64-byte blocks from
// the end toward the start.
inline void CopyBackward(const Byte* s, Byte* d, std::int64_t n) {
  const std::int64_t blocks = n & ~std::int64_t{63};
  if (n > blocks) CopySmall(s + blocks, d + blocks, n - blocks);
  for (std::int64_t at = blocks - 64; at >= 0; at -= 64) {
    const V a = LoadA(s + at), b = LoadA(s + at + 16), c = LoadA(s + at + 32), e = LoadA(s + at + 48);
    StoreA(d + at, a), StoreA(d + at + 16, b), StoreA(d + at + 32, c), StoreA(d + at + 48, e);
  }
}

// Non-temporal copy to an aligned destination: each 256 KiB of source is
// first touched once every `touchStep` bytes, so its lines are in the cache
// when the stores stream.
template <typename Load>
inline void CopyStreaming(const Byte* s, Byte* d, std::int64_t n, int touchStep, bool alignedSource) {
  constexpr std::int64_t kChunk = 256 * 1024;
  volatile Byte sink = 0;
  while (n > 0) {
    const std::int64_t chunk = n >= kChunk ? kChunk : n;
    Byte touched = 0;
    for (std::int64_t i = 0; i < chunk; i += touchStep) touched = static_cast<Byte>(touched + s[i]);
    sink = touched;
    const std::int64_t whole = chunk & ~std::int64_t{15};
    for (std::int64_t i = 0; i < whole; i += 16)
      StoreStream(d + i, alignedSource ? LoadA(s + i) : Load::Unaligned(s + i));
    if (chunk < kChunk) {
      _mm_sfence();
      if (chunk > whole) CopySmall(s + whole, d + whole, chunk - whole);
      return;
    }
    s += chunk, d += chunk, n -= chunk;
  }
  _mm_sfence();
  (void)sink;
}

inline bool Streams(std::int64_t n) {
  const std::uint32_t cache = LargestCacheProbe();
  return cache != 0 && n >= cache / 2;
}

template <typename Load, int kLevel>
inline void* Copy(const void* src, void* dst, std::int32_t len) {
  const auto* s = static_cast<const Byte*>(src);
  auto* d = static_cast<Byte*>(dst);
  std::int64_t n = len;
  if (n < 64) {
    CopySmall(s, d, n);
    return dst;
  }
  const bool realigned = reinterpret_cast<std::uintptr_t>(d) % 16 != 0;
  if (realigned) {
    StoreU(d, LoadU(s));
    const std::int64_t skip = 16 - static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(d) % 16);
    s += skip, d += skip, n -= skip;
    if (n < 64) {
      CopySmall(s, d, n);
      return dst;
    }
  }
  const bool alignedSource = reinterpret_cast<std::uintptr_t>(s) % 16 == 0;
  if (kLevel == 3) {
    // A source aligned by the destination's alignment step skips the test.
    if (n >= 512 * 1024 && !(realigned && alignedSource) && Streams(n)) {
      CopyStreaming<Load>(s, d, n, 64, alignedSource);
    } else if (!alignedSource) {
      CopyForward<Load, false>(s, d, n);
    } else {
      const std::int64_t delta = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(s) % 4096) -
                                 static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(d) % 4096);
      if (n >= 512 && ((delta > 0 && delta <= 160) || delta < -3936)) {
        CopyForward<Load, true>(s, d, n);
      } else {
        CopyBackward(s, d, n);
      }
    }
  } else {
    if (n > 128 * 1024 && Streams(n)) {
      CopyStreaming<Load>(s, d, n, 32, alignedSource);
    } else if (alignedSource) {
      CopyForward<Load, true>(s, d, n);
    } else {
      CopyForward<Load, false>(s, d, n);
    }
  }
  return dst;
}

template <void* (*kCopy)(const void*, void*, std::int32_t)>
Status CheckedCopy(const void* src, void* dst, std::int32_t len) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  if (len < 1) return kStatusBadSize;
  kCopy(src, dst, len);
  return kStatusOk;
}

}  // namespace

void* FastCopySse2(const void* src, void* dst, std::int32_t len) { return Copy<Sse2Loads, 2>(src, dst, len); }
KELVRA_LEVEL3 void* FastCopySse3(const void* src, void* dst, std::int32_t len) {
  return Copy<Sse3Loads, 3>(src, dst, len);
}

Status CopyBytesSse2(const void* src, void* dst, std::int32_t len) {
  return CheckedCopy<&FastCopySse2>(src, dst, len);
}
Status CopyBytesSse3(const void* src, void* dst, std::int32_t len) {
  return CheckedCopy<&FastCopySse3>(src, dst, len);
}

}  // namespace simd

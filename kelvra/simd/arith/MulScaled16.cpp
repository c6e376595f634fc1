// Scaled multiplication of 16-bit vectors, srcDst[i] = src[i] x srcDst[i] x
// 2^-s rounded to nearest (ties to even) and saturated, and the 16-bit zero
// fill. The vector form (levels 2 and 3) runs one kernel per kind of scale,
// eight values at a time once srcDst is 16-byte aligned; the values before
// and after take the plain rule, which gives the same results.

#include <emmintrin.h>

#include <cstdint>

#include "simd/PrimitiveVariants.h"
#include "simd/TargetLevels.h"

namespace simd::variants {
namespace {

using V = __m128i;

inline std::int32_t Sat16(std::int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

// The rule for one product.
inline std::int16_t Scale(std::int32_t p, std::int32_t s) {
  if (s == 0) return static_cast<std::int16_t>(Sat16(p));
  if (s > 0) {
    // Plus just under a half, plus one more when the kept part is odd.
    const std::int32_t bias = (1 << (s - 1)) - 1 + ((p >> s) & 1);
    return static_cast<std::int16_t>(Sat16((p + bias) >> s));
  }
  if (s >= -15) return static_cast<std::int16_t>(Sat16(Sat16(p) * (1 << -s)));
  return static_cast<std::int16_t>(p > 0 ? 32767 : p < 0 ? -32768 : 0);
}

Status Zero16(std::int16_t* dst, std::int32_t len, void* (*fill)(void*, std::int32_t)) {
  if (dst == nullptr) return kStatusNullPointer;
  if (len < 1) return kStatusBadSize;
  // Two fills when the byte count would not fit 32 bits.
  const std::int32_t head = len > 0x3FFFFFFF ? 0x3FFFFFFF : len;
  fill(dst, head * 2);
  if (head < len) fill(dst + head, (len - head) * 2);
  return kStatusOk;
}

// Products of eight lanes as two vectors of four 32-bit values.
inline void Products(V a, V b, V& p0, V& p1) {
  const V lo = _mm_mullo_epi16(a, b), hi = _mm_mulhi_epi16(a, b);
  p0 = _mm_unpacklo_epi16(lo, hi);
  p1 = _mm_unpackhi_epi16(lo, hi);
}

// Applies `kernel` (two product vectors to eight results) to the aligned
// middle of the vector and the scalar rule to the ends.
template <typename Kernel>
void Run(const std::int16_t* src, std::int16_t* srcDst, std::int32_t len, std::int32_t s, Kernel kernel) {
  std::int32_t i = 0;
  const auto address = reinterpret_cast<std::uintptr_t>(srcDst);
  if (address % 2 == 0) {
    for (; i < len && (address + 2u * static_cast<std::uint32_t>(i)) % 16 != 0; ++i)
      srcDst[i] = Scale(std::int32_t{src[i]} * srcDst[i], s);
    const bool alignedSrc = reinterpret_cast<std::uintptr_t>(src + i) % 16 == 0;
    for (; i + 8 <= len; i += 8) {
      const V a = alignedSrc ? _mm_load_si128(reinterpret_cast<const V*>(src + i))
                             : _mm_loadu_si128(reinterpret_cast<const V*>(src + i));
      V p0, p1;
      Products(a, _mm_load_si128(reinterpret_cast<const V*>(srcDst + i)), p0, p1);
      _mm_store_si128(reinterpret_cast<V*>(srcDst + i), kernel(p0, p1));
    }
  }
  for (; i < len; ++i) srcDst[i] = Scale(std::int32_t{src[i]} * srcDst[i], s);
}

}  // namespace

KELVRA_PLAIN Status Zero16Plain(std::int16_t* dst, std::int32_t len) {
  return Zero16(dst, len, &ZeroBytesPlain);
}
Status Zero16Vector(std::int16_t* dst, std::int32_t len) { return Zero16(dst, len, &ZeroBytesVector); }

KELVRA_PLAIN Status MulScaled16Plain(const std::int16_t* src, std::int16_t* srcDst, std::int32_t len,
                                     std::int32_t scaleFactor) {
  if (src == nullptr || srcDst == nullptr) return kStatusNullPointer;
  if (len < 1) return kStatusBadSize;
  if (scaleFactor > 30) return Zero16Plain(srcDst, len);
  KELVRA_SCALAR_LOOP
  for (std::int32_t i = 0; i < len; ++i) srcDst[i] = Scale(std::int32_t{src[i]} * srcDst[i], scaleFactor);
  return kStatusOk;
}

Status MulScaled16Sse2(const std::int16_t* src, std::int16_t* srcDst, std::int32_t len,
                       std::int32_t scaleFactor) {
  if (src == nullptr || srcDst == nullptr) return kStatusNullPointer;
  if (len < 1) return kStatusBadSize;
  const std::int32_t s = scaleFactor;
  if (s > 30) return Zero16Vector(srcDst, len);
  if (s == 0) {
    Run(src, srcDst, len, s, [](V p0, V p1) { return _mm_packs_epi32(p0, p1); });
  } else if (s > 0) {
    const V count = _mm_cvtsi32_si128(s), one = _mm_set1_epi32(1), bias = _mm_set1_epi32((1 << (s - 1)) - 1);
    Run(src, srcDst, len, s, [=](V p0, V p1) {
      auto round = [&](V p) {
        const V odd = _mm_and_si128(_mm_sra_epi32(p, count), one);
        return _mm_sra_epi32(_mm_add_epi32(p, _mm_add_epi32(bias, odd)), count);
      };
      return _mm_packs_epi32(round(p0), round(p1));
    });
  } else if (s >= -15) {
    const V count = _mm_cvtsi32_si128(-s);
    Run(src, srcDst, len, s, [=](V p0, V p1) {
      const V t = _mm_packs_epi32(p0, p1);
      // Widen the saturated values again, shift, saturate once more.
      const V lo = _mm_srai_epi32(_mm_unpacklo_epi16(t, t), 16),
              hi = _mm_srai_epi32(_mm_unpackhi_epi16(t, t), 16);
      return _mm_packs_epi32(_mm_sll_epi32(lo, count), _mm_sll_epi32(hi, count));
    });
  } else {
    Run(src, srcDst, len, s, [](V p0, V p1) {
      const V t = _mm_packs_epi32(p0, p1), zero = _mm_setzero_si128();
      return _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(t, zero), _mm_set1_epi16(32767)),
                          _mm_and_si128(_mm_cmplt_epi16(t, zero), _mm_set1_epi16(-32768)));
    });
  }
  return kStatusOk;
}

}  // namespace simd::variants

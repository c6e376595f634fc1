// The number of zeros among 64 signed 16-bit values: a loop (level 0), or
// eight compares of 8 lanes whose hits are summed in the lanes (levels 2 and
// 3; level 3 loads with the SSE3 unaligned load).

#include <emmintrin.h>
#include <pmmintrin.h>

#include <cstdint>

#include "simd/PrimitiveVariants.h"
#include "simd/TargetLevels.h"

namespace simd::variants {
namespace {

struct LoadAny {
  static __m128i Load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
};
struct LoadAligned {
  static __m128i Load(const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
};
struct LoadSse3 {
  KELVRA_SSE3 static __m128i Load(const std::int16_t* p) {
    return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
  }
};

template <typename Load>
inline std::uint32_t Count(const std::int16_t* block) {
  const __m128i zero = _mm_setzero_si128();
  // Each compare gives -1 in the lanes that hold 0.
  __m128i hits = zero;
  for (int i = 0; i < 64; i += 8) hits = _mm_add_epi16(hits, _mm_cmpeq_epi16(Load::Load(block + i), zero));
  __m128i sum = _mm_madd_epi16(hits, _mm_set1_epi16(-1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

}  // namespace

KELVRA_PLAIN Status CountZeros64Plain(const std::int16_t* block, std::uint32_t* zeroCount) {
  if (block == nullptr || zeroCount == nullptr) return kStatusNullPointer;
  std::uint32_t count = 0;
  KELVRA_SCALAR_LOOP
  for (int i = 0; i < 64; ++i) count += block[i] == 0;
  *zeroCount = count;
  return kStatusOk;
}

Status CountZeros64Sse2(const std::int16_t* block, std::uint32_t* zeroCount) {
  if (block == nullptr || zeroCount == nullptr) return kStatusNullPointer;
  *zeroCount =
      reinterpret_cast<std::uintptr_t>(block) % 16 == 0 ? Count<LoadAligned>(block) : Count<LoadAny>(block);
  return kStatusOk;
}

KELVRA_LEVEL3 Status CountZeros64Sse3(const std::int16_t* block, std::uint32_t* zeroCount) {
  if (block == nullptr || zeroCount == nullptr) return kStatusNullPointer;
  *zeroCount = Count<LoadSse3>(block);
  return kStatusOk;
}

}  // namespace simd::variants

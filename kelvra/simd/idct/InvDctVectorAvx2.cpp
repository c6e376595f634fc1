// The vector 8x8 inverse DCT with its horizontal pass on two rows at once:
// rows 2p and 2p + 1 share a 256-bit register, and every step of the pass is
// the SSE2 build's step on both 128-bit halves (each half with its own row's
// constants). The safe-range
// sum takes two rows a step the same way. The vertical pass and the stores
// are the SSE2 build's, so every block gives the same values. Every function
// of this file is built for AVX2 and runs only where the processor has it.

#include <immintrin.h>

#include "simd/PrimitiveVariants.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "simd/idct/InvDctVectorKernels.h"

namespace simd::variants {
namespace {

// The multiply-add operands of a pair of rows: row 2p's in the low half, row
// 2p + 1's in the high half.
using PairConstants = RowGroupConstants<2>;
constexpr PairConstants kPairConstants[4] = {MakeRowGroupConstants<2>(0), MakeRowGroupConstants<2>(1),
                                             MakeRowGroupConstants<2>(2), MakeRowGroupConstants<2>(3)};

inline __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// HorizontalRow on rows 2p and 2p + 1.
inline __m256i HorizontalPair(__m256i x, int pair) {
  const PairConstants& c = kPairConstants[pair];
  const __m256i pairs = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xd8), 0xd8);
  const __m256i x02 = _mm256_shuffle_epi32(pairs, 0x00);
  const __m256i x13 = _mm256_shuffle_epi32(pairs, 0x55);
  const __m256i x46 = _mm256_shuffle_epi32(pairs, 0xaa);
  const __m256i x57 = _mm256_shuffle_epi32(pairs, 0xff);
  const __m256i even = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(x02, Load256(c.even02)), _mm256_madd_epi16(x46, Load256(c.even46))),
      Load256(c.round));
  const __m256i odd =
      _mm256_add_epi32(_mm256_madd_epi16(x13, Load256(c.odd13)), _mm256_madd_epi16(x57, Load256(c.odd57)));
  const __m256i front = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 11);
  const __m256i back = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_sub_epi32(even, odd), 11), 0x1b);
  return _mm256_packs_epi32(front, back);
}

// Which pairs of rows a block of `Kind` has coefficients in (Rows' kinds: a
// pair with one zero row gives that row's constant from the pass, as the
// constant SSE2 puts there).
template <Rows Kind>
constexpr bool PairUsed(int pair) {
  return RowUsed<Kind>(2 * pair) || RowUsed<Kind>(2 * pair + 1);
}

// Safe<Kind> two rows a step: the same 32-bit sum, whose terms are exact.
template <Rows Kind>
inline bool SafePairs(const __m256i rows[4]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sum = zero;
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    if (!PairUsed<Kind>(p)) continue;
    const __m256i magnitude = _mm256_max_epi16(rows[p], _mm256_subs_epi16(zero, rows[p]));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(magnitude, Load256(kSafeWeights.w + 16 * p)));
  }
  __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4e));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xb1));
  return _mm_cvtsi128_si32(total) <= kSafeLimit;
}

template <Rows Kind>
inline bool TransformPairs(const __m256i rows[4], __m128i r[8]) {
  if (!SafePairs<Kind>(rows)) return false;
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    if (PairUsed<Kind>(p)) {
      const __m256i out = HorizontalPair(rows[p], p);
      r[2 * p] = _mm256_castsi256_si128(out);
      r[2 * p + 1] = _mm256_extracti128_si256(out, 1);
    } else {
      r[2 * p] = _mm_set1_epi16(static_cast<std::int16_t>(kRowRound[2 * p] >> 11));
      r[2 * p + 1] = _mm_set1_epi16(static_cast<std::int16_t>(kRowRound[2 * p + 1] >> 11));
    }
  }
  Vertical(r);
  return true;
}

// LoadAndTransform of the SSE2 build, two rows a step. The rows are loaded
// 128 bits at a time and paired in registers: a decoder has just written the
// block in smaller stores, which a 256-bit load could not be served from
// until they had left for the cache (a third slower).
[[gnu::always_inline]] inline bool LoadAndTransformPairs(const std::int16_t* block, __m128i r[8]) {
  __m256i rows[4];
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    r[2 * p] = LoadRow(block + 16 * p);
    rows[p] = _mm256_inserti128_si256(_mm256_castsi128_si256(r[2 * p]), LoadRow(block + 16 * p + 8), 1);
    r[2 * p + 1] = LoadRow(block + 16 * p + 8);
  }
  switch (RowsOf(r)) {
    case Rows::kEdge:
      return TransformPairs<Rows::kEdge>(rows, r);
    case Rows::kLow:
      return TransformPairs<Rows::kLow>(rows, r);
    default:
      return TransformPairs<Rows::kAll>(rows, r);
  }
}

}  // namespace

KELVRA_INV_DCT_VECTOR_ENTRIES(Avx2, LoadAndTransformPairs, PlainAvx2)

}  // namespace simd::variants

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

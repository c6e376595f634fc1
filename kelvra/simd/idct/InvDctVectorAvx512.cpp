// The vector 8x8 inverse DCT with its horizontal pass on four rows at once:
// rows 4q to 4q + 3 share a 512-bit register, and every step of the pass is
// the SSE2 build's step on each 128-bit quarter (each with its own row's
// constants). The safe-range sum takes four rows a step the same way. The
// vertical pass and the stores are the SSE2 build's, so every block gives
// the same values.
//
// Two steps cover all eight rows, so this build does not tell sparse blocks
// apart as the others do: a zero row's pass gives the constant the others
// put there, and adds nothing to the safe-range sum. Leaving the test out
// saves its work and its branch, which is as hard to foresee as the blocks'
// coefficients. Every function of this file is built for AVX-512 (F and BW)
// and runs only where the processor has it.

// GCC 12 warns of the undefined source operand its own AVX-512 intrinsics
// pass to their masked forms (extracts and inserts with an all-ones mask),
// at the intrinsics' lines; those lanes are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "simd/PrimitiveVariants.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

#include "simd/idct/InvDctVectorKernels.h"

namespace simd::variants {
namespace {

// The multiply-add operands of four rows: row 4q + i's in quarter i.
using QuadConstants = RowGroupConstants<4>;
constexpr QuadConstants kQuadConstants[2] = {MakeRowGroupConstants<4>(0), MakeRowGroupConstants<4>(1)};

inline __m512i Load512(const void* p) { return _mm512_loadu_si512(p); }

// HorizontalRow on rows 4q to 4q + 3.
inline __m512i HorizontalQuad(__m512i x, int quad) {
  const QuadConstants& c = kQuadConstants[quad];
  const __m512i pairs = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(x, 0xd8), 0xd8);
  const __m512i x02 = _mm512_shuffle_epi32(pairs, _MM_PERM_AAAA);
  const __m512i x13 = _mm512_shuffle_epi32(pairs, _MM_PERM_BBBB);
  const __m512i x46 = _mm512_shuffle_epi32(pairs, _MM_PERM_CCCC);
  const __m512i x57 = _mm512_shuffle_epi32(pairs, _MM_PERM_DDDD);
  const __m512i even = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(x02, Load512(c.even02)), _mm512_madd_epi16(x46, Load512(c.even46))),
      Load512(c.round));
  const __m512i odd =
      _mm512_add_epi32(_mm512_madd_epi16(x13, Load512(c.odd13)), _mm512_madd_epi16(x57, Load512(c.odd57)));
  const __m512i front = _mm512_srai_epi32(_mm512_add_epi32(even, odd), 11);
  const __m512i back =
      _mm512_shuffle_epi32(_mm512_srai_epi32(_mm512_sub_epi32(even, odd), 11), _MM_PERM_ABCD);
  return _mm512_packs_epi32(front, back);
}

// Safe<Rows::kAll> four rows a step: the same 32-bit sum, whose terms are
// exact.
inline bool SafeQuads(const __m512i rows[2]) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i sum = zero;
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    const __m512i magnitude = _mm512_max_epi16(rows[q], _mm512_subs_epi16(zero, rows[q]));
    sum = _mm512_add_epi32(sum, _mm512_madd_epi16(magnitude, Load512(kSafeWeights.w + 32 * q)));
  }
  const __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1));
  __m128i total = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4e));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xb1));
  return _mm_cvtsi128_si32(total) <= kSafeLimit;
}

// LoadAndTransform of the SSE2 build, four rows a step. The rows are loaded
// 128 bits at a time and put together in registers, as the AVX2 build does:
// a decoder has just written the block in smaller stores, which a wider load
// could not be served from until they had left for the cache.
[[gnu::always_inline]] inline bool LoadAndTransformQuads(const std::int16_t* block, __m128i r[8]) {
  __m512i rows[2];
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    const std::int16_t* at = block + 32 * q;
    __m512i x = _mm512_castsi128_si512(LoadRow(at));
    x = _mm512_inserti32x4(x, LoadRow(at + 8), 1);
    x = _mm512_inserti32x4(x, LoadRow(at + 16), 2);
    rows[q] = _mm512_inserti32x4(x, LoadRow(at + 24), 3);
  }
  if (!SafeQuads(rows)) return false;
#pragma GCC unroll 2
  for (int q = 0; q < 2; ++q) {
    const __m512i out = HorizontalQuad(rows[q], q);
    r[4 * q] = _mm512_castsi512_si128(out);
    r[4 * q + 1] = _mm512_extracti32x4_epi32(out, 1);
    r[4 * q + 2] = _mm512_extracti32x4_epi32(out, 2);
    r[4 * q + 3] = _mm512_extracti32x4_epi32(out, 3);
  }
  Vertical(r);
  return true;
}

}  // namespace

KELVRA_INV_DCT_VECTOR_ENTRIES(Avx512, LoadAndTransformQuads, PlainAvx2)

}  // namespace simd::variants

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The reduced inverse DCTs with the row pass on eight lanes. Every function
// of this file is built for AVX2 and runs only where the processor has it.

#include <immintrin.h>

#include "simd/idct/InvDctHalved.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "simd/idct/InvDctHalvedKernels.h"

namespace simd {
namespace {

struct Ops8 {
  using V = __m256;
  static V Mul(float w, V v) { return _mm256_mul_ps(_mm256_set1_ps(w), v); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
};

// The block's rows as eight floats each; row 4 only where it has a weight.
template <bool Row4>
inline void Load(const std::int16_t* block, __m256 rows[8]) {
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    if (k == 4 && !Row4) continue;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
    rows[k] = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v));
  }
}

// Splits rows of eight into their left and right halves of four.
inline void Halves(const __m256 rows[4], __m128 left[4], __m128 right[4]) {
  for (int i = 0; i < 4; ++i) {
    left[i] = _mm256_castps256_ps128(rows[i]);
    right[i] = _mm256_extractf128_ps(rows[i], 1);
  }
}

}  // namespace

namespace variants {

void InvDct8x8HalvedAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  __m256 rows[8], folded[4];
  Load<false>(block, rows);
  Fold<Ops8>(rows, folded);
  __m128 left[4], right[4];
  Halves(folded, left, right);
  FoldColumnsAndStore(left, right, dst, dstStep);
}

void InvDct8x8HalfWidthAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  __m256 rows[8], full[8];
  Load<true>(block, rows);
  Full<Ops8>(rows, full);
  for (int r = 0; r < 8; r += 4) {
    __m128 left[4], right[4];
    Halves(full + r, left, right);
    FoldColumnsAndStore(left, right, dst + r * dstStep, dstStep);
  }
}

}  // namespace variants
}  // namespace simd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

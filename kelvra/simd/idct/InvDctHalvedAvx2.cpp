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
#include "simd/idct/Transpose8x8Avx2.h"

namespace simd {
namespace {

struct Ops8 {
  using V = __m256;
  static V Mul(const Splat& w, V v) { return _mm256_mul_ps(_mm256_load_ps(w.lanes), v); }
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

// Weights for a pair of columns held together: A[m][k] in the low four
// lanes (column k), A[m][k + 4] in the high four (column k + 4).
inline __m256 PairWeights(int m, int k) { return _mm256_load_ps(halved::kAPairSplat.w[m][k].lanes); }

inline __m128 Low(__m256 v) { return _mm256_castps256_ps128(v); }
inline __m128 High(__m256 v) { return _mm256_extractf128_ps(v, 1); }

// The column fold of the four folded rows with both halves of each row at
// once: one 4x4 transpose per 128-bit lane leaves column k in the low lane
// and column k + 4 in the high lane, and each product and sum of the
// four-lane fold is formed from the same operands in the same order, so the
// bytes are those of the four-lane build.
inline void FoldColumnsInLanes(const __m256 rows[4], __m128 out[4]) {
  const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
  const __m256 t1 = _mm256_unpacklo_ps(rows[2], rows[3]);
  const __m256 t2 = _mm256_unpackhi_ps(rows[0], rows[1]);
  const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
  const __m256 c0 = _mm256_shuffle_ps(t0, t1, 0x44);  // columns 0 | 4
  const __m256 c1 = _mm256_shuffle_ps(t0, t1, 0xEE);  // columns 1 | 5
  const __m256 c2 = _mm256_shuffle_ps(t2, t3, 0x44);  // columns 2 | 6
  const __m256 c3 = _mm256_shuffle_ps(t2, t3, 0xEE);  // columns 3 | 7
  const __m128 p = _mm_mul_ps(_mm_load_ps(kASplat.w[0][0].lanes), Low(c0));
  const __m256 q2 = _mm256_mul_ps(PairWeights(0, 2), c2);
  const __m128 q = _mm_add_ps(Low(q2), High(q2));
  const __m128 even0 = _mm_add_ps(p, q);
  const __m128 even1 = _mm_sub_ps(p, q);
  const __m256 odd0Pair =
      _mm256_add_ps(_mm256_mul_ps(PairWeights(0, 1), c1), _mm256_mul_ps(PairWeights(0, 3), c3));
  const __m256 odd1Pair =
      _mm256_add_ps(_mm256_mul_ps(PairWeights(1, 1), c1), _mm256_mul_ps(PairWeights(1, 3), c3));
  const __m128 odd0 = _mm_add_ps(Low(odd0Pair), High(odd0Pair));
  const __m128 odd1 = _mm_add_ps(Low(odd1Pair), High(odd1Pair));
  out[0] = _mm_add_ps(even0, odd0);
  out[3] = _mm_sub_ps(even0, odd0);
  out[1] = _mm_add_ps(even1, odd1);
  out[2] = _mm_sub_ps(even1, odd1);
}

// Rounds four columns of four values (out of FoldColumnsInLanes) to the
// nearest and puts them back in rows, two to a register as in Rows4: the
// values of Rows4, with the conversion on eight lanes and the transpose done
// on the packed 16-bit values, in fewer steps than the transpose of the
// floats.
inline void ColumnsToRows(const __m128 c[4], __m128i& rows01, __m128i& rows23) {
  const __m256i c01 = _mm256_cvtps_epi32(_mm256_insertf128_ps(_mm256_castps128_ps256(c[0]), c[1], 1));
  const __m256i c23 = _mm256_cvtps_epi32(_mm256_insertf128_ps(_mm256_castps128_ps256(c[2]), c[3], 1));
  // Columns 0 and 2 in the low lane, 1 and 3 in the high one, each then
  // interleaved by rows: c0 r0, c2 r0, c0 r1, c2 r1 ...
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
                                         3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i mixed = _mm256_shuffle_epi8(_mm256_packs_epi32(c01, c23), order);
  const __m128i even = _mm256_castsi256_si128(mixed), odd = _mm256_extracti128_si256(mixed, 1);
  rows01 = _mm_unpacklo_epi16(even, odd);
  rows23 = _mm_unpackhi_epi16(even, odd);
}

// The reduced block of four rows of four: A X A^T. Always inlined, so that
// its rows stay in registers on the way to the stores.
[[gnu::always_inline]] inline void Reduce(const std::int16_t* block, __m128i& rows01, __m128i& rows23) {
  __m256 rows[8], folded[4];
  Load<false>(block, rows);
  Fold<Ops8>(rows, folded);
  __m128 out[4];
  FoldColumnsInLanes(folded, out);
  ColumnsToRows(out, rows01, rows23);
}

}  // namespace

namespace variants {

void InvDct8x8HalvedAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  __m128i rows01, rows23;
  Reduce(block, rows01, rows23);
  StoreRows(rows01, rows23, dst, dstStep);
}

void InvDct8x8AddHalvedAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  __m128i rows01, rows23;
  Reduce(block, rows01, rows23);
  StoreRowBytes(rows01, rows23, dst, dstStep);
}

void InvDct8x8AddToHalvedAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  __m128i rows01, rows23;
  Reduce(block, rows01, rows23);
  AddToRowBytes(rows01, rows23, dst, dstStep);
}

void InvDct8x8HalfWidthAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  __m256 rows[8], full[8];
  Load<true>(block, rows);
  Full<Ops8>(rows, full);
  // The eight rows' columns, all eight rows of a column in one register, so
  // that the fold along the columns runs on eight lanes: the four-lane
  // fold's products and sums of each sample in the same order, so the same
  // bytes.
  __m256 columns[8], out[4];
  avx2::Transpose8x8(full, columns);
  Fold<Ops8>(columns, out);
  // Rounded to the nearest and put back in rows: rows 0 and 1 (and 4 and 5
  // in the high lane) in `rows01`, 2 and 3 (6 and 7) in `rows23`.
  const __m256i c01 = _mm256_packs_epi32(_mm256_cvtps_epi32(out[0]), _mm256_cvtps_epi32(out[1]));
  const __m256i c23 = _mm256_packs_epi32(_mm256_cvtps_epi32(out[2]), _mm256_cvtps_epi32(out[3]));
  const __m256i c02 = _mm256_unpacklo_epi16(c01, c23), c13 = _mm256_unpackhi_epi16(c01, c23);
  const __m256i rows01 = _mm256_unpacklo_epi16(c02, c13), rows23 = _mm256_unpackhi_epi16(c02, c13);
  StoreRows(_mm256_castsi256_si128(rows01), _mm256_castsi256_si128(rows23), dst, dstStep);
  StoreRows(_mm256_extracti128_si256(rows01, 1), _mm256_extracti128_si256(rows23, 1), dst + 4 * dstStep,
            dstStep);
}

}  // namespace variants
}  // namespace simd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The reduced inverse DCTs of the half-size decode, in single precision on
// four lanes. With T the 8-point inverse DCT matrix (T[i][k] = c(k)/2 x
// cos((2i+1)k pi/16)), the average of rows 2m and 2m+1 of T is
// A[m][k] = c(k)/2 x cos(k pi/16) x cos((2m+1)k pi/8): a 4-point transform in
// which coefficient 4 has no weight. A block reduced both ways is A X A^T,
// reduced in width only T X A^T. Both matrices are mirror-symmetric (row
// n-1-i is row i with the odd columns negated), so each pair of outputs
// comes from one even and one odd sum.

#include "simd/idct/InvDctHalved.h"

#include <emmintrin.h>
#include <xmmintrin.h>

namespace simd {
namespace {

// A, rows 0 and 1 (rows 2 and 3 mirror them).
constexpr float kA[2][8] = {
    {0.353553391f, 0.453063723f, 0.326640741f, 0.159094823f, 0.0f, -0.106303762f, -0.135299025f,
     -0.090119978f},
    {0.353553391f, 0.187665139f, -0.326640741f, -0.384088878f, 0.0f, 0.256639984f, 0.135299025f,
     -0.037328917f},
};
// T, rows 0 to 3 (rows 4 to 7 mirror them).
constexpr float kT[4][8] = {
    {0.353553391f, 0.490392640f, 0.461939766f, 0.415734806f, 0.353553391f, 0.277785117f, 0.191341716f,
     0.097545161f},
    {0.353553391f, 0.415734806f, 0.191341716f, -0.097545161f, -0.353553391f, -0.490392640f, -0.461939766f,
     -0.277785117f},
    {0.353553391f, 0.277785117f, -0.191341716f, -0.490392640f, -0.353553391f, 0.097545161f, 0.461939766f,
     0.415734806f},
    {0.353553391f, 0.097545161f, -0.461939766f, -0.277785117f, 0.353553391f, 0.415734806f, -0.191341716f,
     -0.490392640f},
};

inline __m128 Mul(float w, __m128 v) { return _mm_mul_ps(_mm_set1_ps(w), v); }

// out[m] = sum over k of A[m][k] x in[k], m = 0..3 (in[4] has no weight).
// A[0] and A[1] share their even weights up to sign.
inline void Fold(const __m128 in[8], __m128 out[4]) {
  const __m128 p = Mul(kA[0][0], in[0]);
  const __m128 q = _mm_add_ps(Mul(kA[0][2], in[2]), Mul(kA[0][6], in[6]));
  const __m128 even0 = _mm_add_ps(p, q);
  const __m128 even1 = _mm_sub_ps(p, q);
  const __m128 odd0 = _mm_add_ps(_mm_add_ps(Mul(kA[0][1], in[1]), Mul(kA[0][3], in[3])),
                                 _mm_add_ps(Mul(kA[0][5], in[5]), Mul(kA[0][7], in[7])));
  const __m128 odd1 = _mm_add_ps(_mm_add_ps(Mul(kA[1][1], in[1]), Mul(kA[1][3], in[3])),
                                 _mm_add_ps(Mul(kA[1][5], in[5]), Mul(kA[1][7], in[7])));
  out[0] = _mm_add_ps(even0, odd0);
  out[3] = _mm_sub_ps(even0, odd0);
  out[1] = _mm_add_ps(even1, odd1);
  out[2] = _mm_sub_ps(even1, odd1);
}

// out[i] = sum over k of T[i][k] x in[k], i = 0..7.
inline void Full(const __m128 in[8], __m128 out[8]) {
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __m128 even = _mm_add_ps(_mm_add_ps(Mul(kT[i][0], in[0]), Mul(kT[i][2], in[2])),
                                   _mm_add_ps(Mul(kT[i][4], in[4]), Mul(kT[i][6], in[6])));
    const __m128 odd = _mm_add_ps(_mm_add_ps(Mul(kT[i][1], in[1]), Mul(kT[i][3], in[3])),
                                  _mm_add_ps(Mul(kT[i][5], in[5]), Mul(kT[i][7], in[7])));
    out[i] = _mm_add_ps(even, odd);
    out[7 - i] = _mm_sub_ps(even, odd);
  }
}

// The block's rows as floats, columns 0-3 in `left` and 4-7 in `right`; row
// 4 only where it has a weight.
template <bool Row4>
inline void Load(const std::int16_t* block, __m128 left[8], __m128 right[8]) {
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    if (k == 4 && !Row4) continue;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
    left[k] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    right[k] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
  }
}

// The columns of four rows of eight (two 4x4 quarters, transposed).
inline void Columns(__m128 left[4], __m128 right[4], __m128 columns[8]) {
  _MM_TRANSPOSE4_PS(left[0], left[1], left[2], left[3]);
  _MM_TRANSPOSE4_PS(right[0], right[1], right[2], right[3]);
  for (int i = 0; i < 4; ++i) {
    columns[i] = left[i];
    columns[4 + i] = right[i];
  }
}

// Transposes four column results back to rows, rounds them to the nearest
// and stores them as four rows of four 16-bit values.
inline void Store4(__m128 c[4], std::int16_t* dst, std::int32_t step) {
  _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
  const __m128i a = _mm_packs_epi32(_mm_cvtps_epi32(c[0]), _mm_cvtps_epi32(c[1]));
  const __m128i b = _mm_packs_epi32(_mm_cvtps_epi32(c[2]), _mm_cvtps_epi32(c[3]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), a);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + step), _mm_unpackhi_epi64(a, a));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * step), b);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * step), _mm_unpackhi_epi64(b, b));
}

}  // namespace

void InvDct8x8Halved(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  // Rows folded: the four rows of A X, in two halves of four columns.
  __m128 rowsLeft[8], rowsRight[8], left[4], right[4];
  Load<false>(block, rowsLeft, rowsRight);
  Fold(rowsLeft, left);
  Fold(rowsRight, right);
  // Then its columns.
  __m128 columns[8], out[4];
  Columns(left, right, columns);
  Fold(columns, out);
  Store4(out, dst, dstStep);
}

void InvDct8x8HalfWidth(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  // The eight rows of T X, in two halves of four columns.
  __m128 rowsLeft[8], rowsRight[8], left[8], right[8];
  Load<true>(block, rowsLeft, rowsRight);
  Full(rowsLeft, left);
  Full(rowsRight, right);
  // Columns folded, four rows at a time.
  for (int r = 0; r < 8; r += 4) {
    __m128 columns[8], out[4];
    Columns(left + r, right + r, columns);
    Fold(columns, out);
    Store4(out, dst + r * dstStep, dstStep);
  }
}

}  // namespace simd

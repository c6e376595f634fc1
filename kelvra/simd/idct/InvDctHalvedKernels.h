#pragma once

// The arithmetic of the reduced inverse DCTs, written once and built per
// instruction set: a file that includes this header under a target pragma
// gets its own copies (everything here has internal linkage). Every build
// does the same single-precision operations in the same order on each
// sample, so every build gives the same bytes.
//
// With T the 8-point inverse DCT matrix (T[i][k] = c(k)/2 x
// cos((2i+1)k pi/16)), the average of rows 2m and 2m+1 of T is
// A[m][k] = c(k)/2 x cos(k pi/16) x cos((2m+1)k pi/8): a 4-point transform in
// which coefficient 4 has no weight. A block reduced both ways is A X A^T,
// reduced in width only T X A^T. Both matrices are mirror-symmetric (row
// n-1-i is row i with the odd columns negated), so each pair of outputs
// comes from one even and one odd sum.

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace

// Every weight of A and T in eight copies, so that a multiply takes its
// weight straight from memory instead of broadcasting it first (a third of
// the transform's instructions were those broadcasts). Defined in one file
// (InvDctHalved.cpp): where the compiler sees the values it turns the loads
// back into broadcasts.
namespace halved {

struct alignas(32) Splat {
  float lanes[8];
};

template <std::size_t Rows>
struct SplatTable {
  Splat w[Rows][8];
};

template <std::size_t Rows>
constexpr SplatTable<Rows> MakeSplats(const float (&m)[Rows][8]) {
  SplatTable<Rows> t{};
  for (std::size_t r = 0; r < Rows; ++r)
    for (int k = 0; k < 8; ++k)
      for (float& lane : t.w[r][k].lanes) lane = m[r][k];
  return t;
}

// A[m][k] in the low four lanes, A[m][k + 4] in the high four (for columns k
// and k + 4 held together), k = 0..3.
struct PairSplats {
  Splat w[2][4];
};

constexpr PairSplats MakePairSplats(const float (&a)[2][8]) {
  PairSplats t{};
  for (int m = 0; m < 2; ++m)
    for (int k = 0; k < 4; ++k)
      for (int lane = 0; lane < 8; ++lane) t.w[m][k].lanes[lane] = a[m][lane < 4 ? k : k + 4];
  return t;
}

extern const SplatTable<2> kASplat;
extern const SplatTable<4> kTSplat;
extern const PairSplats kAPairSplat;

}  // namespace halved

namespace {

using halved::kASplat;
using halved::kTSplat;
using halved::Splat;

// Lanes of four (`Ops4`) or, where the including file provides them, eight.
// Mul(w, v) multiplies by the weight `w` of a splat table.
struct Ops4 {
  using V = __m128;
  static V Mul(const Splat& w, V v) { return _mm_mul_ps(_mm_load_ps(w.lanes), v); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
};

// out[m] = sum over k of A[m][k] x in[k], m = 0..3 (in[4] has no weight).
// A[0] and A[1] share their even weights up to sign.
template <class O>
inline void Fold(const typename O::V in[8], typename O::V out[4]) {
  using V = typename O::V;
  const auto& a = kASplat.w;
  const V p = O::Mul(a[0][0], in[0]);
  const V q = O::Add(O::Mul(a[0][2], in[2]), O::Mul(a[0][6], in[6]));
  const V even0 = O::Add(p, q);
  const V even1 = O::Sub(p, q);
  const V odd0 = O::Add(O::Add(O::Mul(a[0][1], in[1]), O::Mul(a[0][3], in[3])),
                        O::Add(O::Mul(a[0][5], in[5]), O::Mul(a[0][7], in[7])));
  const V odd1 = O::Add(O::Add(O::Mul(a[1][1], in[1]), O::Mul(a[1][3], in[3])),
                        O::Add(O::Mul(a[1][5], in[5]), O::Mul(a[1][7], in[7])));
  out[0] = O::Add(even0, odd0);
  out[3] = O::Sub(even0, odd0);
  out[1] = O::Add(even1, odd1);
  out[2] = O::Sub(even1, odd1);
}

// out[i] = sum over k of T[i][k] x in[k], i = 0..7: for each row i < 4
// the even sum (T[i][0] in[0] + T[i][2] in[2]) + (T[i][4] in[4] + T[i][6]
// in[6]) and the odd one, out[i] their sum and out[7 - i] their difference.
// The even weights are few: T[i][0] and T[i][4] are one value up to sign in
// every row, T[i][2] and T[i][6] two values, so six products serve the even
// sums of all four rows, each sum formed from the products with the signs
// its weights give them. That is exact: adding a product negated is
// subtracting it, and a sum of two negated products is their sum negated
// (rounding to the nearest is symmetric), which may differ from the
// products' sum only in the sign of a zero, and a zero's sign changes no
// sum with anything else and no converted result.
template <class O>
inline void Full(const typename O::V in[8], typename O::V out[8]) {
  using V = typename O::V;
  const auto& t = kTSplat.w;
  const V p0 = O::Mul(t[0][0], in[0]), p4 = O::Mul(t[0][4], in[4]);
  // c2 = T[0][2] = -T[3][2] = -T[1][6] = T[2][6], c6 = T[0][6] = -T[3][6] =
  // T[1][2] = -T[2][2].
  const V c2In2 = O::Mul(t[0][2], in[2]), c6In2 = O::Mul(t[1][2], in[2]);
  const V c2In6 = O::Mul(t[2][6], in[6]), c6In6 = O::Mul(t[0][6], in[6]);
  const V even[4] = {
      O::Add(O::Add(p0, c2In2), O::Add(p4, c6In6)),
      O::Sub(O::Add(p0, c6In2), O::Add(p4, c2In6)),
      O::Add(O::Sub(p0, c6In2), O::Sub(c2In6, p4)),
      O::Add(O::Sub(p0, c2In2), O::Sub(p4, c6In6)),
  };
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const auto& w = t[i];
    const V odd = O::Add(O::Add(O::Mul(w[1], in[1]), O::Mul(w[3], in[3])),
                         O::Add(O::Mul(w[5], in[5]), O::Mul(w[7], in[7])));
    out[i] = O::Add(even[i], odd);
    out[7 - i] = O::Sub(even[i], odd);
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

// Transposes four column results back to rows and rounds them to the
// nearest: rows 0 and 1 in `rows01`, 2 and 3 in `rows23`, as 16-bit values.
inline void Rows4(__m128 c[4], __m128i& rows01, __m128i& rows23) {
  _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
  rows01 = _mm_packs_epi32(_mm_cvtps_epi32(c[0]), _mm_cvtps_epi32(c[1]));
  rows23 = _mm_packs_epi32(_mm_cvtps_epi32(c[2]), _mm_cvtps_epi32(c[3]));
}

// Four rows of four 16-bit values, two to a register (the high halves
// stored straight from it, by movhps).
inline void StoreRows(__m128i rows01, __m128i rows23, std::int16_t* dst, std::int32_t step) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), rows01);
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst + step), _mm_castsi128_ps(rows01));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * step), rows23);
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst + 3 * step), _mm_castsi128_ps(rows23));
}

// The same rows clipped to 0..255, as four rows of four bytes.
inline void StoreRowBytes(__m128i rows01, __m128i rows23, std::uint8_t* dst, std::int32_t step) {
  __m128i bytes = _mm_packus_epi16(rows01, rows23);
  for (int y = 0; y < 4; ++y) {
    const std::int32_t row = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst + y * std::ptrdiff_t{step}, &row, 4);
    bytes = _mm_srli_si128(bytes, 4);
  }
}

// The same rows added to the four rows of four bytes at `dst`, saturated,
// as a prediction adds its residual: the bytes widened, added with 16-bit
// saturation and packed back.
inline void AddToRowBytes(__m128i rows01, __m128i rows23, std::uint8_t* dst, std::int32_t step) {
  const auto pair = [dst, step](int y) {
    std::int32_t a, b;
    std::memcpy(&a, dst + y * std::ptrdiff_t{step}, 4);
    std::memcpy(&b, dst + (y + 1) * std::ptrdiff_t{step}, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)),
                             _mm_setzero_si128());
  };
  StoreRowBytes(_mm_adds_epi16(pair(0), rows01), _mm_adds_epi16(pair(2), rows23), dst, step);
}

// The second half of both transforms: four rows of eight values (as left
// and right halves) folded along their columns, rounded and stored as
// 16-bit values or (`Dst` a byte) clipped bytes, or with `Add` added to the
// bytes there.
template <class Dst, bool Add = false>
inline void FoldColumnsAndStore(__m128 left[4], __m128 right[4], Dst* dst, std::int32_t step) {
  __m128 columns[8], out[4];
  Columns(left, right, columns);
  Fold<Ops4>(columns, out);
  __m128i rows01, rows23;
  Rows4(out, rows01, rows23);
  if constexpr (Add)
    AddToRowBytes(rows01, rows23, dst, step);
  else if constexpr (sizeof(Dst) == 1)
    StoreRowBytes(rows01, rows23, dst, step);
  else
    StoreRows(rows01, rows23, dst, step);
}

}  // namespace
}  // namespace simd

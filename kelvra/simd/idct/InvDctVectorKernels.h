#pragma once

// The parts of the vector 8x8 inverse DCT that its SSE2 and AVX2 builds share:
// the constants, the safe range, the horizontal pass of one row and the
// vertical pass. A file that includes it under another target (AVX2) gets its
// own copies of these inline functions, in that target's encoding; the
// arithmetic, and so every result, stays the same.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "simd/PrimitiveVariants.h"

namespace simd::variants {
namespace {

// Constant sets W_s[m]; row i uses set kRowSet[i] and rounding term kRowRound[i].
constexpr std::int32_t kWeights[4][8] = {
    {16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
    {22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315},
};
constexpr int kRowSet[8] = {0, 1, 2, 3, 0, 3, 2, 1};
constexpr std::int32_t kRowRound[8] = {65536, 2901, 2260, 1704, 1024, 455, 512, 373};

constexpr std::int16_t kT1 = 13036;   // tan(pi/16)
constexpr std::int16_t kT2 = 27146;   // tan(pi/8)
constexpr std::int16_t kT3 = -21746;  // tan(3pi/16) - 1
constexpr std::int16_t kK4 = -19195;  // cos(pi/4) - 1

// Weight of input n for output k (k = 0..7) in a row of constant set s.
constexpr std::int32_t RowWeight(int s, int k, int n) {
  if (n == 0) return kWeights[s][0];
  int a = ((2 * k + 1) * n) % 32;
  if (a > 16) a = 32 - a;
  if (a < 8) return kWeights[s][a];
  if (a == 8) return 0;
  return -kWeights[s][16 - a];
}

// Multiply-add operands of one constant set. The row is first reordered to
// the 32-bit pairs (x0,x2), (x1,x3), (x4,x6), (x5,x7); each pair is broadcast
// and multiplied with the weights of outputs 0..3.
struct alignas(16) RowConstants {
  std::int16_t even02[8], even46[8], odd13[8], odd57[8];
};

constexpr RowConstants MakeRowConstants(int s) {
  RowConstants c{};
  for (int k = 0; k < 4; ++k) {
    c.even02[2 * k] = static_cast<std::int16_t>(RowWeight(s, k, 0));
    c.even02[2 * k + 1] = static_cast<std::int16_t>(RowWeight(s, k, 2));
    c.even46[2 * k] = static_cast<std::int16_t>(RowWeight(s, k, 4));
    c.even46[2 * k + 1] = static_cast<std::int16_t>(RowWeight(s, k, 6));
    c.odd13[2 * k] = static_cast<std::int16_t>(RowWeight(s, k, 1));
    c.odd13[2 * k + 1] = static_cast<std::int16_t>(RowWeight(s, k, 3));
    c.odd57[2 * k] = static_cast<std::int16_t>(RowWeight(s, k, 5));
    c.odd57[2 * k + 1] = static_cast<std::int16_t>(RowWeight(s, k, 7));
  }
  return c;
}

constexpr RowConstants kRowConstants[4] = {MakeRowConstants(0), MakeRowConstants(1), MakeRowConstants(2),
                                           MakeRowConstants(3)};

// The multiply-add operands of the `Rows` rows (2 or 4) a wider build's
// register holds: row Rows x g + i's constant set in its 128-bit part i, in
// HorizontalRow's layout, and the rows' rounding terms.
template <int Rows>
struct alignas(16 * Rows) RowGroupConstants {
  std::int16_t even02[8 * Rows], even46[8 * Rows], odd13[8 * Rows], odd57[8 * Rows];
  std::int32_t round[4 * Rows];
};

template <int Rows>
constexpr RowGroupConstants<Rows> MakeRowGroupConstants(int group) {
  RowGroupConstants<Rows> g{};
  for (int part = 0; part < Rows; ++part) {
    const int row = Rows * group + part;
    const RowConstants& c = kRowConstants[kRowSet[row]];
    for (int i = 0; i < 8; ++i) {
      g.even02[8 * part + i] = c.even02[i];
      g.even46[8 * part + i] = c.even46[i];
      g.odd13[8 * part + i] = c.odd13[i];
      g.odd57[8 * part + i] = c.odd57[i];
    }
    for (int i = 0; i < 4; ++i) g.round[4 * part + i] = kRowRound[row];
  }
  return g;
}

// ---------------------------------------------------------------------------
// The safe range. Every value the transform forms is, up to rounding, a
// linear function of the coefficients. Following the passes with real
// numbers gives for each coefficient position the largest factor with which
// it reaches any value (kSafeWeights, in sixteenths, rounded up) and a bound
// on the rounding terms and errors (kSafeSlack). When
// sum |F(v,u)| x weight(v,u) <= 32767 - slack, no value can leave 16 bits and
// the saturating steps compute exactly.

struct Linear {
  double c[8];  // factor of each intermediate row r0..r7
  double err;   // bound on constants and rounding accumulated so far
};

constexpr double Abs(double v) { return v < 0 ? -v : v; }

constexpr Linear Add(const Linear& a, const Linear& b, double sign) {
  Linear r{};
  for (int j = 0; j < 8; ++j) r.c[j] = a.c[j] + sign * b.c[j];
  r.err = a.err + b.err;
  return r;
}
constexpr Linear MulHi(const Linear& a, std::int16_t t) {
  Linear r{};
  for (int j = 0; j < 8; ++j) r.c[j] = a.c[j] * t / 65536.0;
  r.err = a.err * Abs(t) / 65536.0 + 1.0;  // the product is floored
  return r;
}

struct Bounds {
  double rowFactor[8];  // largest factor of r_j in any vertical-pass value
  double slack;
};

constexpr void Note(Bounds& b, const Linear& v) {
  for (int j = 0; j < 8; ++j) {
    if (Abs(v.c[j]) > b.rowFactor[j]) b.rowFactor[j] = Abs(v.c[j]);
  }
  if (v.err > b.slack) b.slack = v.err;
}

constexpr Bounds VerticalBounds() {
  Bounds b{};
  Linear r[8]{};
  for (int j = 0; j < 8; ++j) {
    r[j].c[j] = 1.0;
    r[j].err = kRowRound[j] / 2048.0 + 1.0;  // rounding term and the floor of >> 11
    Note(b, r[j]);
  }
  auto add = [&b](const Linear& x, const Linear& y) {
    Linear v = Add(x, y, 1.0);
    Note(b, v);
    return v;
  };
  auto sub = [&b](const Linear& x, const Linear& y) {
    Linear v = Add(x, y, -1.0);
    Note(b, v);
    return v;
  };
  const Linear t3 = add(add(MulHi(r[5], kT3), r[5]), r[3]);
  const Linear t4 = sub(r[5], add(MulHi(r[3], kT3), r[3]));
  const Linear t1 = add(MulHi(r[7], kT1), r[1]);
  const Linear t2 = sub(MulHi(r[1], kT1), r[7]);
  const Linear b0 = add(t1, t3), u = sub(t1, t3), b3 = add(t2, t4), v = sub(t2, t4);
  const Linear g = add(u, v), h = sub(u, v);
  const Linear b1 = add(g, MulHi(g, kK4)), b2 = add(h, MulHi(h, kK4));
  const Linear p = add(MulHi(r[6], kT2), r[2]), q = sub(MulHi(r[2], kT2), r[6]);
  const Linear s = add(r[0], r[4]), d = sub(r[0], r[4]);
  const Linear a0 = add(s, p), a3 = sub(s, p), a1 = add(d, q), a2 = sub(d, q);
  add(a0, b0), add(a1, b1), add(a2, b2), add(a3, b3);
  sub(a3, b3), sub(a2, b2), sub(a1, b1), sub(a0, b0);
  return b;
}

constexpr Bounds kVertical = VerticalBounds();

constexpr std::int16_t SafeWeight(int v, int u) {
  double largest = 0;
  for (int k = 0; k < 8; ++k) {
    const double f = Abs(RowWeight(kRowSet[v], k, u)) / 2048.0;
    if (f > largest) largest = f;
  }
  const double factor = kVertical.rowFactor[v] > 1.0 ? kVertical.rowFactor[v] : 1.0;
  const double sixteenths = largest * factor * 16.0;
  const auto whole = static_cast<std::int32_t>(sixteenths);
  return static_cast<std::int16_t>(whole < sixteenths ? whole + 1 : whole);
}

struct alignas(16) SafeWeights {
  std::int16_t w[64];
};
constexpr SafeWeights MakeSafeWeights() {
  SafeWeights s{};
  for (int i = 0; i < 64; ++i) s.w[i] = SafeWeight(i / 8, i % 8);
  return s;
}
constexpr SafeWeights kSafeWeights = MakeSafeWeights();

// A horizontal-pass value carries its row's rounding term and one floor.
constexpr double kSlack = kVertical.slack > 33.0 ? kVertical.slack : 33.0;
constexpr std::int32_t kSafeLimit = static_cast<std::int32_t>((32767.0 - kSlack) * 16.0);

constexpr std::int32_t LargestSafeWeight() {
  std::int32_t largest = 0;
  for (std::int16_t w : kSafeWeights.w) largest = w > largest ? w : largest;
  return largest;
}
// Magnitudes up to 32767 times the largest weight, summed over the 64
// coefficients, stay inside the 32-bit sum.
static_assert(std::int64_t{64} * 32767 * LargestSafeWeight() <= 0x7fffffff);

inline __m128i LoadRow(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Which rows of a block hold coefficients. Decoded blocks are mostly sparse:
// their coefficients sit in the first rows, and the mismatch control of
// MPEG-2 often leaves a lone value in the last position of row 7. A zero
// row gives its rounding term alone in the horizontal pass, a constant, so
// only the rows named here need that pass, and only they weigh in the
// safe-range sum.
enum class Rows {
  kEdge,  // rows 0 and 7 (row 7 at most its last value)
  kLow,   // rows 0 to 3 and 7 (row 7 at most its last value)
  kAll,
};

inline Rows RowsOf(const __m128i r[8]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstSeven = _mm_set_epi16(0, -1, -1, -1, -1, -1, -1, -1);
  const __m128i upper =
      _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], _mm_and_si128(r[7], firstSeven)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(upper, zero)) != 0xFFFF) return Rows::kAll;
  const __m128i middle = _mm_or_si128(_mm_or_si128(r[1], r[2]), r[3]);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(middle, zero)) == 0xFFFF ? Rows::kEdge : Rows::kLow;
}

template <Rows Kind>
constexpr bool RowUsed(int i) {
  return i == 0 || i == 7 || Kind == Rows::kAll || (Kind == Rows::kLow && i < 4);
}

template <Rows Kind = Rows::kAll>
inline bool Safe(const __m128i rows[8]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
#pragma GCC unroll 8
  for (int v = 0; v < 8; ++v) {
    if (!RowUsed<Kind>(v)) continue;
    // |x|, with -32768 taken as 32767.
    const __m128i magnitude = _mm_max_epi16(rows[v], _mm_subs_epi16(zero, rows[v]));
    sum = _mm_add_epi32(
        sum,
        _mm_madd_epi16(magnitude, _mm_load_si128(reinterpret_cast<const __m128i*>(kSafeWeights.w + 8 * v))));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
  return _mm_cvtsi128_si32(sum) <= kSafeLimit;
}

// ---------------------------------------------------------------------------
// The transform.

inline __m128i HorizontalRow(__m128i x, int row) {
  const RowConstants& c = kRowConstants[kRowSet[row]];
  const auto* k = reinterpret_cast<const __m128i*>(&c);
  // x0 x2 x1 x3 | x4 x6 x5 x7
  const __m128i pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xd8), 0xd8);
  const __m128i x02 = _mm_shuffle_epi32(pairs, 0x00);
  const __m128i x13 = _mm_shuffle_epi32(pairs, 0x55);
  const __m128i x46 = _mm_shuffle_epi32(pairs, 0xaa);
  const __m128i x57 = _mm_shuffle_epi32(pairs, 0xff);
  const __m128i even = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(x02, _mm_load_si128(k + 0)), _mm_madd_epi16(x46, _mm_load_si128(k + 1))),
      _mm_set1_epi32(kRowRound[row]));
  const __m128i odd =
      _mm_add_epi32(_mm_madd_epi16(x13, _mm_load_si128(k + 2)), _mm_madd_epi16(x57, _mm_load_si128(k + 3)));
  const __m128i front = _mm_srai_epi32(_mm_add_epi32(even, odd), 11);                          // y0..y3
  const __m128i back = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(even, odd), 11), 0x1b);  // y4..y7
  return _mm_packs_epi32(front, back);
}

inline __m128i MulHi(__m128i a, std::int16_t t) { return _mm_mulhi_epi16(a, _mm_set1_epi16(t)); }

// r: the eight intermediate rows in, the eight result rows out.
inline void Vertical(__m128i r[8]) {
  const __m128i t3 = _mm_adds_epi16(_mm_adds_epi16(MulHi(r[5], kT3), r[5]), r[3]);
  const __m128i t4 = _mm_subs_epi16(r[5], _mm_adds_epi16(MulHi(r[3], kT3), r[3]));
  const __m128i t1 = _mm_adds_epi16(MulHi(r[7], kT1), r[1]);
  const __m128i t2 = _mm_subs_epi16(MulHi(r[1], kT1), r[7]);
  const __m128i b0 = _mm_adds_epi16(t1, t3);
  const __m128i u = _mm_subs_epi16(t1, t3);
  const __m128i b3 = _mm_adds_epi16(t2, t4);
  const __m128i v = _mm_subs_epi16(t2, t4);
  const __m128i g = _mm_adds_epi16(u, v);
  const __m128i h = _mm_subs_epi16(u, v);
  const __m128i b1 = _mm_adds_epi16(g, MulHi(g, kK4));
  const __m128i b2 = _mm_adds_epi16(h, MulHi(h, kK4));
  const __m128i p = _mm_adds_epi16(MulHi(r[6], kT2), r[2]);
  const __m128i q = _mm_subs_epi16(MulHi(r[2], kT2), r[6]);
  const __m128i s = _mm_adds_epi16(r[0], r[4]);
  const __m128i d = _mm_subs_epi16(r[0], r[4]);
  const __m128i a0 = _mm_adds_epi16(s, p);
  const __m128i a3 = _mm_subs_epi16(s, p);
  const __m128i a1 = _mm_adds_epi16(d, q);
  const __m128i a2 = _mm_subs_epi16(d, q);
  r[0] = _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6);
  r[1] = _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6);
  r[2] = _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6);
  r[3] = _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6);
  r[4] = _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6);
  r[5] = _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6);
  r[6] = _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6);
  r[7] = _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6);
}

// The eight result rows as signed 16-bit values, `dstStep` bytes apart.
inline void StoreValues(const __m128i r[8], std::int16_t* dst, std::int32_t dstStep) {
  auto* row = reinterpret_cast<std::uint8_t*>(dst);
  for (int i = 0; i < 8; ++i, row += dstStep) _mm_storeu_si128(reinterpret_cast<__m128i*>(row), r[i]);
}

// The eight result rows plus `levelShift`, clipped to the low bytes of
// `clipLow` and `clipHigh`, as rows of eight bytes `dstStep` apart.
inline void StoreSamples(const __m128i r[8], std::uint8_t* dst, std::int32_t dstStep, std::int16_t levelShift,
                         std::uint32_t clipLow, std::uint32_t clipHigh) {
  const __m128i shift = _mm_set1_epi16(levelShift);
  const std::uint8_t low = clipLow & 0xff;
  const std::uint8_t high = clipHigh & 0xff;
  const bool fullRange = low == 0 && high == 255;
  const __m128i lowBytes = _mm_set1_epi8(static_cast<char>(low));
  const __m128i highBytes = _mm_set1_epi8(static_cast<char>(high));
  for (int i = 0; i < 8; i += 2, dst += 2 * std::ptrdiff_t{dstStep}) {
    __m128i bytes = _mm_packus_epi16(_mm_add_epi16(r[i], shift), _mm_add_epi16(r[i + 1], shift));
    if (!fullRange) bytes = _mm_min_epu8(_mm_max_epu8(bytes, lowBytes), highBytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStep), _mm_unpackhi_epi64(bytes, bytes));
  }
}

// The eight result rows added to the rows of eight bytes `dstStep` apart,
// each sum saturated to a byte.
inline void AddToSamples(const __m128i r[8], std::uint8_t* dst, std::int32_t dstStep) {
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 8; i += 2, dst += 2 * std::ptrdiff_t{dstStep}) {
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
    const __m128i b =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + dstStep)), zero);
    const __m128i bytes = _mm_packus_epi16(_mm_adds_epi16(a, r[i]), _mm_adds_epi16(b, r[i + 1]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStep), _mm_unpackhi_epi64(bytes, bytes));
  }
}

// The entry operations' checks and routing around a load-and-transform of
// one build: false from it sends the block to the plain arithmetic, through
// the build's `Fallback` entry (the plain one, or the plain arithmetic eight
// lanes at a time where the build has AVX2).
using LoadAndTransformFunction = bool (*)(const std::int16_t* block, __m128i r[8]);

template <LoadAndTransformFunction Transform, InvDctBFunction Fallback>
inline Status TransformToValues(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  __m128i r[8];
  if (!Transform(block, r)) return Fallback(block, dst, dstStep);
  StoreValues(r, dst, dstStep);
  return kStatusOk;
}

template <LoadAndTransformFunction Transform, InvDctAddFunction Fallback>
inline Status TransformToSamples(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                                 std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  __m128i r[8];
  if (!Transform(block, r)) return Fallback(block, dst, dstStep, levelShift, clipLow, clipHigh);
  StoreSamples(r, dst, dstStep, levelShift, clipLow, clipHigh);
  return kStatusOk;
}

template <LoadAndTransformFunction Transform, InvDctAddToFunction Fallback>
inline Status TransformAddedTo(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  __m128i r[8];
  if (!Transform(block, r)) return Fallback(block, dst, dstStep);
  AddToSamples(r, dst, dstStep);
  return kStatusOk;
}

}  // namespace
}  // namespace simd::variants

// The three entry operations of one build (InvDct8x8B, InvDct8x8Add and
// InvDct8x8AddTo with the build's name after them), each its load-and-
// transform with the routing above to the same entry of `FallbackBuild`;
// inside namespace simd::variants.
#define KELVRA_INV_DCT_VECTOR_ENTRIES(Build, LoadAndTransformOfBuild, FallbackBuild)                      \
  Status InvDct8x8B##Build(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {          \
    return TransformToValues<LoadAndTransformOfBuild, InvDct8x8B##FallbackBuild>(block, dst, dstStep);    \
  }                                                                                                       \
  Status InvDct8x8Add##Build(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,          \
                             std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh) {    \
    return TransformToSamples<LoadAndTransformOfBuild, InvDct8x8Add##FallbackBuild>(                      \
        block, dst, dstStep, levelShift, clipLow, clipHigh);                                              \
  }                                                                                                       \
  Status InvDct8x8AddTo##Build(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {      \
    return TransformAddedTo<LoadAndTransformOfBuild, InvDct8x8AddTo##FallbackBuild>(block, dst, dstStep); \
  }

/*
 * Turns an 8 x 8 block of 16-bit coefficients into 64 signed bytes in place, in the first half of
 * the block's 128 bytes. Idct88 applies one 8-point transform to each column, Idct248 two 4-point
 * ones whose results are added and subtracted into alternate lines. Each runs a weighted row pass
 * and then a column pass in saturating 16-bit arithmetic. The vector forms hand over to the plain
 * ones when SSE2 is not reported. Both follow the same steps so that their results agree, so a
 * change to one belongs in the other too.
 */
#include "mediafiles/dv/DVIdct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "framework/os/ProcessorFeatures.h"

namespace qd::dv {

namespace {

// Row constants by row pair (0/4, 1/7, 2/6, 3/5): 16384 x (ck / c4) x (cr / c4)
// for k = 4 (as 0), 2, 6 and the odd frequencies 1, 3, 5, 7.
struct RowTable {
  std::int16_t c4, c2, c6, c1, c3, c5, c7;
};
// Folding the row's own factor in here lets the column pass work with tangents. The first entry of
// the second table is 16384 x 1.3870 = 22725; the largest entry, 31521, still fits 16 bits.
constexpr RowTable kRowTables[4] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
// Rows 7, 6 and 5 share the tables of rows 1, 2 and 3 because the column pass supplies the missing
// ratio: cos(7 pi/16) = cos(pi/16) x tan(pi/16).
constexpr int kRowTableOf[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Column constants in 16-bit multiply-high form.
constexpr std::int16_t kTan1 = 13036;     // tan(pi/16)
constexpr std::int16_t kTan2 = 27146;     // tan(2 pi/16)
// tan(3 pi/16) is 0.668, or about 43790 in units of 1/65536, too large for a signed 16-bit factor.
// So one is taken off here and the operand is added back after multiplying; cos(pi/4) is treated
// the same way.
constexpr std::int16_t kTan3m1 = -21746;  // tan(3 pi/16) - 1
constexpr std::int16_t kCos4m1 = -19195;  // cos(pi/4) - 1
// With the operand taken four times, MulHi yields 4 x 21406 / 65536 = 1.3066 times the value,
// which is cos(pi/8) / cos(pi/4). The next constant yields 0.5411 likewise.
constexpr std::int16_t kC1over = 21406;   // cos(pi/8) / sqrt 2, applied to a value x 4
constexpr std::int16_t kS1over = 8866;    // sin(pi/8) / sqrt 2, likewise

// ---- plain forms -------------------------------------------------------

inline std::int16_t Sat16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }
// Clips at each step as the vector adds do. The nesting of these calls therefore matters: another
// order may clip at a different point and change the result.
inline std::int16_t Add(std::int16_t a, std::int16_t b) { return Sat16(a + b); }
inline std::int16_t Sub(std::int16_t a, std::int16_t b) { return Sat16(a - b); }
// Rounds down, not towards zero, like _mm_mulhi_epi16: -1 times 1 gives -1.
inline std::int16_t MulHi(std::int16_t a, std::int16_t b) { return static_cast<std::int16_t>((a * b) >> 16); }
inline std::int8_t SatByte(int v) { return static_cast<std::int8_t>(std::clamp(v, -128, 127)); }

// Sums wrap at 32 bits exactly as the vector multiply-add does.
inline std::uint32_t Mac(std::int16_t c, int x) { return static_cast<std::uint32_t>(c * x); }

// Even inputs make a0..a3, odd ones b0..b3; a + b and a - b then give mirrored outputs such as y0
// and y7. With the first table the gain is 8: an x0 of 100 alone gives (1638400 + 1024) >> 11 =
// 800 in all eight places.
void RowPassPlain(std::int16_t* row, const RowTable& t) {
  const int x0 = row[0], x1 = row[1], x2 = row[2], x3 = row[3];
  const int x4 = row[4], x5 = row[5], x6 = row[6], x7 = row[7];
  const auto n = [](std::int16_t c) { return static_cast<std::int16_t>(-c); };
  const std::uint32_t a0 = Mac(t.c4, x0) + Mac(t.c2, x2) + Mac(t.c4, x4) + Mac(t.c6, x6);
  const std::uint32_t a1 = Mac(t.c4, x0) + Mac(t.c6, x2) + Mac(n(t.c4), x4) + Mac(n(t.c2), x6);
  const std::uint32_t a2 = Mac(t.c4, x0) + Mac(n(t.c6), x2) + Mac(n(t.c4), x4) + Mac(t.c2, x6);
  const std::uint32_t a3 = Mac(t.c4, x0) + Mac(n(t.c2), x2) + Mac(t.c4, x4) + Mac(n(t.c6), x6);
  const std::uint32_t b0 = Mac(t.c1, x1) + Mac(t.c3, x3) + Mac(t.c5, x5) + Mac(t.c7, x7);
  const std::uint32_t b1 = Mac(t.c3, x1) + Mac(n(t.c7), x3) + Mac(n(t.c1), x5) + Mac(n(t.c5), x7);
  const std::uint32_t b2 = Mac(t.c5, x1) + Mac(n(t.c1), x3) + Mac(t.c7, x5) + Mac(t.c3, x7);
  const std::uint32_t b3 = Mac(t.c7, x1) + Mac(n(t.c5), x3) + Mac(t.c3, x5) + Mac(n(t.c1), x7);
  const std::uint32_t out[8] = {a0 + b0, a1 + b1, a2 + b2, a3 + b3, a3 - b3, a2 - b2, a1 - b1, a0 - b0};
  // 1024 is half of 2048 and rounds the shift. The sum turns signed before shifting, so that
  // negative values keep their sign.
  for (int i = 0; i < 8; ++i) row[i] = Sat16(static_cast<std::int32_t>(out[i] + 1024u) >> 11);
}

// ---- vector forms ------------------------------------------------------

alignas(16) std::int16_t g_rowVectors[4][4][8];

// Lays the weights out in pairs for _mm_madd_epi16, which multiplies neighbouring words and adds
// the two products. Lane i of e1 and e2 weighs inputs 0, 2 and 4, 6 for a0..a3; o1 and o2 weigh 1,
// 3 and 5, 7 for b0..b3. The signs must match RowPassPlain.
void BuildRowVectors() {
  for (int i = 0; i < 4; ++i) {
    const RowTable& t = kRowTables[i];
    const std::int16_t e1[8] = {t.c4, t.c2,
                                t.c4, t.c6,
                                t.c4, static_cast<std::int16_t>(-t.c6),
                                t.c4, static_cast<std::int16_t>(-t.c2)};
    const std::int16_t e2[8] = {t.c4,
                                t.c6,
                                static_cast<std::int16_t>(-t.c4),
                                static_cast<std::int16_t>(-t.c2),
                                static_cast<std::int16_t>(-t.c4),
                                t.c2,
                                t.c4,
                                static_cast<std::int16_t>(-t.c6)};
    const std::int16_t o1[8] = {t.c1, t.c3,
                                t.c3, static_cast<std::int16_t>(-t.c7),
                                t.c5, static_cast<std::int16_t>(-t.c1),
                                t.c7, static_cast<std::int16_t>(-t.c5)};
    const std::int16_t o2[8] = {
        t.c5, t.c7, static_cast<std::int16_t>(-t.c1), static_cast<std::int16_t>(-t.c5), t.c7,
        t.c3, t.c3, static_cast<std::int16_t>(-t.c1)};
    std::memcpy(g_rowVectors[i][0], e1, 16);
    std::memcpy(g_rowVectors[i][1], e2, 16);
    std::memcpy(g_rowVectors[i][2], o1, 16);
    std::memcpy(g_rowVectors[i][3], o2, 16);
  }
}

// Fills the vectors during static initialisation. The vector transforms must not run earlier, or
// they would multiply by zeros.
const bool g_rowVectorsBuilt = (BuildRowVectors(), true);

// `t` is the set of four vectors for one row and must be 16-byte aligned, which g_rowVectors is.
inline __m128i RowPass(__m128i x, const std::int16_t (*t)[8]) {
  // Copies one input pair into all four lanes, here x0 x2 x0 x2 and so on, so that one
  // multiply-add yields a share of a0..a3 at once.
  const __m128i p02 = _mm_shuffle_epi32(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 0, 2, 0)), 0x00);
  const __m128i p46 = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 0, 2, 0)), 0xAA);
  const __m128i p13 = _mm_shuffle_epi32(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 3, 1)), 0x00);
  const __m128i p57 = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 1, 3, 1)), 0xAA);
  const __m128i a =
      _mm_add_epi32(_mm_madd_epi16(p02, _mm_load_si128(reinterpret_cast<const __m128i*>(t[0]))),
                    _mm_madd_epi16(p46, _mm_load_si128(reinterpret_cast<const __m128i*>(t[1]))));
  const __m128i b =
      _mm_add_epi32(_mm_madd_epi16(p13, _mm_load_si128(reinterpret_cast<const __m128i*>(t[2]))),
                    _mm_madd_epi16(p57, _mm_load_si128(reinterpret_cast<const __m128i*>(t[3]))));
  const __m128i round = _mm_set1_epi32(1024);
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, b), round), 11);
  // The differences come out as y7, y6, y5, y4, which is why the upper half is reversed after
  // packing.
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(a, b), round), 11);
  // lo = y0..y3, hi = y7..y4
  return _mm_shufflehi_epi16(_mm_packs_epi32(lo, hi), _MM_SHUFFLE(0, 1, 2, 3));
}

// Adds x to x times (cos(pi/4) - 1): 1000 gives 1000 - 293 = 707.
inline __m128i MulC4(__m128i x) { return _mm_adds_epi16(x, _mm_mulhi_epi16(x, _mm_set1_epi16(kCos4m1))); }

}  // namespace

// A lone first coefficient of 100 becomes 800 across row 0 and then (800 + 32) >> 6 = 13 in all 64
// bytes, which is 100 / 8 rounded. The second half of the block is left holding row-pass results.
void Idct88Plain(std::int16_t* block) {
  for (int r = 0; r < 8; ++r) RowPassPlain(block + 8 * r, kRowTables[kRowTableOf[r]]);
  // Collected outside the block, because the result bytes would overlay rows that later columns
  // still have to read.
  std::int8_t out[64];
  for (int x = 0; x < 8; ++x) {
    std::int16_t z[8];
    for (int v = 0; v < 8; ++v) z[v] = block[8 * v + x];
    // 32 is half of the 64 that the final shift divides by. Row 0 enters all eight outputs with a
    // plus sign, so one addition rounds the whole column.
    z[0] = Add(z[0], 32);
    // Odd half: rows 1 and 7 carry the same weight, and so do 3 and 5, so each pair needs just a
    // tangent to set its ratio. The extra additions of z[5] and z[3] put back the one missing from
    // kTan3m1.
    const std::int16_t u0 = Add(z[1], MulHi(z[7], kTan1));
    const std::int16_t u3 = Sub(MulHi(z[1], kTan1), z[7]);
    const std::int16_t v0 = Add(z[3], Add(z[5], MulHi(z[5], kTan3m1)));
    const std::int16_t v3 = Sub(Add(z[3], MulHi(z[3], kTan3m1)), z[5]);
    const std::int16_t b0 = Add(u0, v0);
    const std::int16_t b3 = Sub(u3, v3);
    const std::int16_t p = Sub(u0, v0);
    const std::int16_t q = Add(u3, v3);
    const std::int16_t pq = Add(p, q), pmq = Sub(p, q);
    const std::int16_t b1 = Add(pq, MulHi(pq, kCos4m1));
    const std::int16_t b2 = Add(pmq, MulHi(pmq, kCos4m1));
    // Even half: row 4 shares row 0's table and needs no factor, while row 6 is brought to its
    // ratio with row 2 by tan(pi/8).
    const std::int16_t t0 = Add(z[0], z[4]), t1 = Sub(z[0], z[4]);
    const std::int16_t e0 = Add(z[2], MulHi(z[6], kTan2));
    const std::int16_t e1 = Sub(MulHi(z[2], kTan2), z[6]);
    const std::int16_t a0 = Add(t0, e0), a3 = Sub(t0, e0), a1 = Add(t1, e1), a2 = Sub(t1, e1);
    const std::int16_t y[8] = {Add(a0, b0), Add(a1, b1), Add(a2, b2), Add(a3, b3),
                               Sub(a3, b3), Sub(a2, b2), Sub(a1, b1), Sub(a0, b0)};
    for (int k = 0; k < 8; ++k) out[8 * k + x] = SatByte(y[k] >> 6);
  }
  std::memcpy(block, out, 64);
}

// Rows 0..3 and rows 4..7 are two separate 4-point sets. All rows use the first table, whose row
// factor is 1, because the column pass multiplies in the vertical weights itself.
void Idct248Plain(std::int16_t* block) {
  for (int r = 0; r < 8; ++r) RowPassPlain(block + 8 * r, kRowTables[0]);
  std::int8_t out[64];
  for (int x = 0; x < 8; ++x) {
    std::int16_t sd[2][4];
    for (int set = 0; set < 2; ++set) {
      std::int16_t z[4];
      for (int v = 0; v < 4; ++v) z[v] = block[8 * (4 * set + v) + x];
      // Only the first set gets the rounding term, since it goes into sums and differences alike.
      // In the second set too, it would double on even lines and cancel on odd ones.
      if (set == 0) z[0] = Add(z[0], 32);
      // Doubling twice gives the x 4 that kC1over and kS1over expect; values above 8191 saturate
      // here.
      const std::int16_t z1 = Add(Add(z[1], z[1]), Add(z[1], z[1]));
      const std::int16_t z3 = Add(Add(z[3], z[3]), Add(z[3], z[3]));
      const std::int16_t e = Add(z[0], z[2]), o = Sub(z[0], z[2]);
      const std::int16_t m = Add(MulHi(z1, kC1over), MulHi(z3, kS1over));
      const std::int16_t n = Sub(MulHi(z1, kS1over), MulHi(z3, kC1over));
      sd[set][0] = Add(e, m);
      sd[set][1] = Add(o, n);
      sd[set][2] = Sub(o, n);
      sd[set][3] = Sub(e, m);
    }
    for (int k = 0; k < 4; ++k) {
      out[8 * (2 * k) + x] = SatByte(Add(sd[0][k], sd[1][k]) >> 6);
      out[8 * (2 * k + 1) + x] = SatByte(Sub(sd[0][k], sd[1][k]) >> 6);
    }
  }
  std::memcpy(block, out, 64);
}

// `block` must be 16-byte aligned for the aligned loads and stores. Unlike the plain form, this
// one leaves the original coefficients in the second half of the block.
void Idct88(std::int16_t* block) {
  if (!qd::CpuFeatures::sse2) return Idct88Plain(block);
  auto* b = reinterpret_cast<__m128i*>(block);
  __m128i z[8];
  // Each z[r] holds a whole row, so one instruction below does a column-pass step for all eight
  // columns.
  for (int r = 0; r < 8; ++r) z[r] = RowPass(_mm_load_si128(b + r), g_rowVectors[kRowTableOf[r]]);
  z[0] = _mm_adds_epi16(z[0], _mm_set1_epi16(32));
  const __m128i tan1 = _mm_set1_epi16(kTan1), tan2 = _mm_set1_epi16(kTan2), tan3 = _mm_set1_epi16(kTan3m1);
  const __m128i u0 = _mm_adds_epi16(z[1], _mm_mulhi_epi16(z[7], tan1));
  const __m128i u3 = _mm_subs_epi16(_mm_mulhi_epi16(z[1], tan1), z[7]);
  const __m128i v0 = _mm_adds_epi16(z[3], _mm_adds_epi16(z[5], _mm_mulhi_epi16(z[5], tan3)));
  const __m128i v3 = _mm_subs_epi16(_mm_adds_epi16(z[3], _mm_mulhi_epi16(z[3], tan3)), z[5]);
  const __m128i b0 = _mm_adds_epi16(u0, v0);
  const __m128i b3 = _mm_subs_epi16(u3, v3);
  const __m128i p = _mm_subs_epi16(u0, v0);
  const __m128i q = _mm_adds_epi16(u3, v3);
  const __m128i b1 = MulC4(_mm_adds_epi16(p, q));
  const __m128i b2 = MulC4(_mm_subs_epi16(p, q));
  const __m128i t0 = _mm_adds_epi16(z[0], z[4]), t1 = _mm_subs_epi16(z[0], z[4]);
  const __m128i e0 = _mm_adds_epi16(z[2], _mm_mulhi_epi16(z[6], tan2));
  const __m128i e1 = _mm_subs_epi16(_mm_mulhi_epi16(z[2], tan2), z[6]);
  const __m128i a0 = _mm_adds_epi16(t0, e0), a3 = _mm_subs_epi16(t0, e0);
  const __m128i a1 = _mm_adds_epi16(t1, e1), a2 = _mm_subs_epi16(t1, e1);
  const __m128i y0 = _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6),
                y7 = _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6);
  const __m128i y1 = _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6),
                y6 = _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6);
  const __m128i y2 = _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6),
                y5 = _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6);
  const __m128i y3 = _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6),
                y4 = _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6);
  // The pack saturates as SatByte does and puts two lines of eight bytes into each store. All rows
  // were loaded into z beforehand, so overwriting the block loses nothing still needed.
  _mm_store_si128(b + 0, _mm_packs_epi16(y0, y1));
  _mm_store_si128(b + 1, _mm_packs_epi16(y2, y3));
  _mm_store_si128(b + 2, _mm_packs_epi16(y4, y5));
  _mm_store_si128(b + 3, _mm_packs_epi16(y6, y7));
}

// Has the same alignment rule as Idct88 and likewise writes only the first 64 bytes.
void Idct248(std::int16_t* block) {
  if (!qd::CpuFeatures::sse2) return Idct248Plain(block);
  auto* b = reinterpret_cast<__m128i*>(block);
  __m128i z[8];
  for (int r = 0; r < 8; ++r) z[r] = RowPass(_mm_load_si128(b + r), g_rowVectors[0]);
  z[0] = _mm_adds_epi16(z[0], _mm_set1_epi16(32));
  const __m128i c = _mm_set1_epi16(kC1over), s = _mm_set1_epi16(kS1over);
  __m128i sd[2][4];
  for (int set = 0; set < 2; ++set) {
    const __m128i* w = z + 4 * set;
    const __m128i z1 = _mm_adds_epi16(_mm_adds_epi16(w[1], w[1]), _mm_adds_epi16(w[1], w[1]));
    const __m128i z3 = _mm_adds_epi16(_mm_adds_epi16(w[3], w[3]), _mm_adds_epi16(w[3], w[3]));
    const __m128i e = _mm_adds_epi16(w[0], w[2]), o = _mm_subs_epi16(w[0], w[2]);
    const __m128i m = _mm_adds_epi16(_mm_mulhi_epi16(z1, c), _mm_mulhi_epi16(z3, s));
    const __m128i n = _mm_subs_epi16(_mm_mulhi_epi16(z1, s), _mm_mulhi_epi16(z3, c));
    sd[set][0] = _mm_adds_epi16(e, m);
    sd[set][1] = _mm_adds_epi16(o, n);
    sd[set][2] = _mm_subs_epi16(o, n);
    sd[set][3] = _mm_subs_epi16(e, m);
  }
  __m128i y[8];
  for (int k = 0; k < 4; ++k) {
    // Interleaves the lines here, so that the packing below can store y in plain order.
    y[2 * k] = _mm_srai_epi16(_mm_adds_epi16(sd[0][k], sd[1][k]), 6);
    y[2 * k + 1] = _mm_srai_epi16(_mm_subs_epi16(sd[0][k], sd[1][k]), 6);
  }
  for (int k = 0; k < 4; ++k) _mm_store_si128(b + k, _mm_packs_epi16(y[2 * k], y[2 * k + 1]));
}

}  // namespace qd::dv

// Forward DCTs at every level: the fixed blocks whose coefficients are known,
// accuracy against the transform in double precision, each arithmetic
// against a scalar model of it, in-place use and null pointers.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using testing::LevelGuard;
using testing::Levels;
using Block = std::array<std::int16_t, 64>;

// Calls the out-of-place entry in slot 1. The check is EXPECT because gtest's ASSERT returns
// without a value and so cannot stand in a function that returns a Block.
Block Dct8x8(const Block& in) {
  Block out;
  EXPECT_EQ(SlotAs<FwdDct8x8Function>(1)(in.data(), out.data()), kStatusOk);
  return out;
}
// This entry overwrites its argument, so the block is taken by value: the caller's copy stays
// intact and can still be given to the model or the exact transform.
Block Dct248(Block b) {
  EXPECT_EQ(SlotAs<FwdDct248Function>(0)(b.data()), kStatusOk);
  return b;
}

// The transforms in double precision.
double C(int k) { return k == 0 ? std::sqrt(0.5) : 1.0; }
// Sums the definition directly, with v the vertical and u the horizontal frequency. The factor
// 0.25 * C(u) * C(v) fixes the scale that the integer versions must meet: a constant block c gives
// 64c * 0.25 * 0.5 = 8c at index 0.
std::array<double, 64> Exact8x8(const Block& f) {
  std::array<double, 64> out{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          s += f[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
      out[8 * v + u] = 0.25 * C(u) * C(v) * s;
    }
  return out;
}
std::array<double, 64> Exact248(const Block& f) {
  std::array<double, 64> out{};
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 8; ++u) {
      double sum = 0, diff = 0;
      for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 8; ++x) {
          const double w = std::cos((2 * z + 1) * v * M_PI / 8) * std::cos((2 * x + 1) * u * M_PI / 16);
          sum += (f[16 * z + x] + f[16 * z + 8 + x]) * w;
          diff += (f[16 * z + x] - f[16 * z + 8 + x]) * w;
        }
      out[8 * v + u] = 0.25 * C(v) * C(u) * sum;
      out[8 * (v + 4) + u] = 0.25 * C(v) * C(u) * diff;
    }
  return out;
}

// --- Scalar models of the two arithmetics -----------------------------------

std::int32_t W(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Plain arithmetic: 32-bit wrap-around, stores keep 16 bits.
void ModelButterfly(const std::int32_t* x, std::int32_t* y, bool pass1) {
  // R is half of 1 << S, so the shifts round to nearest. Pass 1 scales up by 8 to keep fraction
  // bits and pass 2 shifts 9 bits further, which turns that 8 into 1/64. A constant c becomes 64c
  // after the rows, then (512c + 32) >> 6 = 8c after the columns.
  const std::int64_t R = pass1 ? 2048 : 1048576;
  const int S = pass1 ? 12 : 21;
  // Each step is computed in 64 bits and cut back by W, so an overflow wraps modulo 2^32 instead
  // of being undefined signed overflow.
  const std::int32_t s07 = W(x[0] + std::int64_t{x[7]}), s16 = W(x[1] + std::int64_t{x[6]});
  const std::int32_t s25 = W(x[2] + std::int64_t{x[5]}), s34 = W(x[3] + std::int64_t{x[4]});
  const std::int32_t e0 = W(s07 + std::int64_t{s34}), e1 = W(s16 + std::int64_t{s25});
  const std::int32_t e2 = W(s16 - std::int64_t{s25}), e3 = W(s07 - std::int64_t{s34});
  y[0] = pass1 ? W((e0 + std::int64_t{e1}) * 8) : W(e0 + std::int64_t{e1} + 32) >> 6;
  y[4] = pass1 ? W((e0 - std::int64_t{e1}) * 8) : W(e0 - std::int64_t{e1} + 32) >> 6;
  // One shared product makes the rotation cost three multiplications instead of four: y[2] comes
  // to 42814 * e3 + 17734 * e2 and y[6] to 17734 * e3 - 42813 * e2, before rounding.
  const std::int64_t z = W((e3 + std::int64_t{e2}) * 17734);
  y[2] = W(e3 * std::int64_t{25080} + z + R) >> S;
  y[6] = W(e2 * std::int64_t{-60547} + z + R) >> S;
  const std::int64_t d07 = W(x[0] - std::int64_t{x[7]}), d16 = W(x[1] - std::int64_t{x[6]});
  const std::int64_t d25 = W(x[2] - std::int64_t{x[5]}), d34 = W(x[3] - std::int64_t{x[4]});
  // The middle differences are due a factor sqrt(1/2) that the outer ones are not. Here they are
  // multiplied by 8 and the outer ones by 46341 / 4096, about 8 * sqrt(2), so all four terms have
  // the same scale.
  const std::int64_t a = W((d16 + d25) * 8), b = W((d16 - d25) * 8);
  const std::int64_t c = W(d34 * 46341 + 2048) >> 12, d = W(d07 * 46341 + 2048) >> 12;
  const std::int64_t p = W(d + a), q = W(c + b), r = W(c - b), s = W(d - a);
  // Shared products again: y[1] is 4017 * p + 799 * q and y[7] is 799 * p - 4017 * q, where 4017
  // and 799 are cos and sin of pi/16 times 4096. z2 does the same for 3 * pi/16.
  const std::int64_t z1 = W((p + q) * 799), z2 = W((s + r) * 3406);
  y[1] = W(z1 + p * 3218 + R) >> S;
  y[7] = W(z1 + q * -4816 + R) >> S;
  y[3] = W(z2 + r * -5681 + R) >> S;
  y[5] = W(z2 + s * -1130 + R) >> S;
}

// Rows first, then columns, the reverse of ModelVector8x8. The order matters for exact equality,
// because rounding and the cut to 16 bits happen between the passes. out also holds the
// intermediate values; each column is read whole before it is written.
Block ModelPlain8x8(const Block& in) {
  Block out;
  std::int32_t x[8], y[8];
  for (int row = 0; row < 8; ++row) {
    for (int i = 0; i < 8; ++i) x[i] = in[8 * row + i];
    ModelButterfly(x, y, true);
    for (int i = 0; i < 8; ++i) out[8 * row + i] = static_cast<std::int16_t>(y[i]);
  }
  for (int col = 0; col < 8; ++col) {
    for (int i = 0; i < 8; ++i) x[i] = out[8 * i + col];
    ModelButterfly(x, y, false);
    for (int i = 0; i < 8; ++i) out[8 * i + col] = static_cast<std::int16_t>(y[i]);
  }
  return out;
}

// The horizontal pass shared by the 2-4-8 plain arithmetic (>> 16, 16-bit
// store) and both vector arithmetics (>> 20, saturated, sums saturated).
struct Ks {
  // kN is cos(N * pi / 16) times a common scale, except that k0 holds the value for N = 4. Outputs
  // 0 and 4 both use it, so there is no k4.
  std::int64_t k0, k1, k2, k3, k5, k6, k7;
};
// Folds the row into sums and differences of mirrored values: even outputs need just the sums, odd
// ones just the differences. All eight results are computed before the row is overwritten.
void ModelRow(std::int16_t* row, const Ks& K, int shift, bool saturate) {
  auto sat = [](std::int64_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; };
  std::int64_t s[4], d[4];
  for (int k = 0; k < 4; ++k) {
    s[k] = row[k] + std::int64_t{row[7 - k]};
    d[k] = row[k] - std::int64_t{row[7 - k]};
    if (saturate) s[k] = sat(s[k]), d[k] = sat(d[k]);
  }
  const std::int64_t out[8] = {
      K.k0 * (s[0] + s[1] + s[2] + s[3]),
      K.k1 * d[0] + K.k3 * d[1] + K.k5 * d[2] + K.k7 * d[3],
      K.k2 * s[0] + K.k6 * s[1] - K.k6 * s[2] - K.k2 * s[3],
      K.k3 * d[0] - K.k7 * d[1] - K.k1 * d[2] - K.k5 * d[3],
      K.k0 * (s[0] - s[1] - s[2] + s[3]),
      K.k5 * d[0] - K.k1 * d[1] + K.k7 * d[2] + K.k3 * d[3],
      K.k6 * s[0] - K.k2 * s[1] + K.k2 * s[2] - K.k6 * s[3],
      K.k7 * d[0] - K.k5 * d[1] + K.k3 * d[2] - K.k1 * d[3],
  };
  for (int k = 0; k < 8; ++k) {
    // Adds half a unit, wraps to 32 bits, then shifts. With shift 16, 255 * 8192 gives (2088960 +
    // 32768) >> 16 = 32.
    const std::int64_t v = W(out[k] + (std::int64_t{1} << (shift - 1))) >> shift;
    row[k] = static_cast<std::int16_t>(saturate ? sat(v) : v);
  }
}

Block ModelPlain248(Block b) {
  // Multiplies by 27146 / 65536, about tan(pi/8), rounded to nearest: T(255) = 106.
  auto T = [](std::int64_t w) { return W(w * 27146 + 32768) >> 16; };
  Block mid;
  for (int x = 0; x < 8; ++x)
    for (int half = 0; half < 2; ++half) {
      std::int64_t h[4];
      for (int k = 0; k < 4; ++k)
        h[k] = W(half ? b[16 * k + x] - std::int64_t{b[16 * k + 8 + x]}
                      : b[16 * k + x] + std::int64_t{b[16 * k + 8 + x]});
      // Outputs 1 and 3 leave out the factor cos(pi/8), which needs one multiplication by the
      // tangent instead of two. The row tables put the factor back.
      const std::int64_t q[4] = {h[0] + h[1] + h[2] + h[3], (h[0] - h[3]) + T(h[1] - h[2]),
                                 (h[0] + h[3]) - (h[1] + h[2]), T(h[0] - h[3]) - (h[1] - h[2])};
      for (int k = 0; k < 4; ++k) mid[8 * (4 * half + k) + x] = static_cast<std::int16_t>(W(q[k]));
    }
  // Odd rows take the table scaled by cos(pi/8) * sqrt(2), the factor still owed by the column
  // pass: 10703 / 8192 is about 1.3066.
  for (int r = 0; r < 8; ++r)
    ModelRow(mid.data() + 8 * r,
             r % 2 ? Ks{10703, 14846, 13985, 12586, 8410, 5793, 2953}
                   : Ks{8192, 11363, 10703, 9633, 6436, 4433, 2260},
             16, false);
  return mid;
}

// Vector arithmetic: saturating 16-bit lanes.
std::int16_t Sat(std::int64_t v) {
  return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
std::int16_t Add(std::int16_t a, std::int16_t b) { return Sat(std::int64_t{a} + b); }
std::int16_t Sub(std::int16_t a, std::int16_t b) { return Sat(std::int64_t{a} - b); }
// Unlike Add and Sub, the shift drops high bits without saturating: Shl(4096, 3) is -32768.
// Out-of-range blocks reach this case, so the model must keep it.
std::int16_t Shl(std::int16_t a, int n) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) << n);
}
// Keeps the high half of the product, rounding towards minus infinity: MulHi(-1, 27146) is -1, not
// 0.
std::int16_t MulHi(std::int16_t a, std::int64_t c) { return static_cast<std::int16_t>((a * c) >> 16); }
std::int16_t Or1(std::int16_t a) { return static_cast<std::int16_t>(a | 1); }

// The digits name the two rows that share a set. Each set is kSet04 times cos(N * pi / 16) *
// sqrt(2) for its first digit N, except kSet04 itself.
const Ks kSet04{16384, 22725, 21407, 19266, 12873, 8867, 4520},
    kSet17{22725, 31521, 29692, 26722, 17855, 12299, 6270},
    kSet26{21407, 29692, 27969, 25172, 16819, 11585, 5906},
    kSet35{19266, 26722, 25172, 22654, 15137, 10426, 5315};

// Columns first with saturating 16-bit steps, then rows. The order of the Add and Sub calls is
// part of the result once a lane saturates, so regrouping them can break the match.
Block ModelVector8x8(const Block& in) {
  Block mid;
  for (int col = 0; col < 8; ++col) {
    std::int16_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = in[8 * i + col];
    const std::int16_t t1 = Shl(Add(x[1], x[6]), 3), t2 = Shl(Add(x[2], x[5]), 3);
    const std::int16_t tm12 = Sub(t1, t2), tp12 = Add(t1, t2), e = Add(x[0], x[7]), f = Add(x[3], x[4]);
    const std::int16_t tm03 = Shl(Sub(e, f), 3), tp03 = Shl(Add(e, f), 3);
    const std::int16_t u = Shl(Sub(x[1], x[6]), 4), v = Shl(Sub(x[2], x[5]), 4);
    // 23170 / 65536 is sqrt(2) / 4, which turns the factor 16 of u and v into 8 * sqrt(1/2), in
    // step with g and h. Or1 offsets part of the downward rounding in MulHi.
    const std::int16_t p = Or1(MulHi(Add(u, v), 23170)), q = MulHi(Sub(u, v), 23170);
    const std::int16_t g = Shl(Sub(x[3], x[4]), 3), h = Shl(Sub(x[0], x[7]), 3);
    const std::int16_t a1 = Add(g, q), a2 = Sub(g, q), b1 = Sub(h, p), b2 = Add(h, p);
    // Rows 1 to 3 and 5 to 7 are in tangent form, with their cosine left to the row tables. tan(3
    // * pi / 16) is 43790 / 65536, too large for a signed 16-bit factor, so the code multiplies by
    // 43790 - 65536 = -21746 and adds the operand back.
    const std::int16_t y[8] = {Add(tp03, tp12),
                               Or1(Add(MulHi(a1, 13036), b2)),
                               Or1(Add(MulHi(tm12, 27146), tm03)),
                               Sub(b1, Add(MulHi(a2, -21746), a2)),
                               Sub(tp03, tp12),
                               Add(Add(MulHi(b1, -21746), b1), a2),
                               Or1(Sub(MulHi(tm03, 27146), tm12)),
                               Sub(MulHi(b2, 13036), a1)};
    for (int i = 0; i < 8; ++i) mid[8 * i + col] = y[i];
  }
  // Rows 1 and 7 share a set, as do 2 and 6, 3 and 5, because each pair comes from the same
  // rotation and lacks the same cosine.
  const Ks* sets[8] = {&kSet04, &kSet17, &kSet26, &kSet35, &kSet04, &kSet35, &kSet26, &kSet17};
  for (int r = 0; r < 8; ++r) ModelRow(mid.data() + 8 * r, *sets[r], 20, true);
  return mid;
}

// Same flow as ModelPlain248, but the column results are scaled by 8 and the row shift grows to
// 20. MulHi is used without Or1 here.
Block ModelVector248(const Block& in) {
  Block mid;
  for (int col = 0; col < 8; ++col)
    for (int half = 0; half < 2; ++half) {
      std::int16_t h[4];
      for (int k = 0; k < 4; ++k)
        h[k] =
            half ? Sub(in[16 * k + col], in[16 * k + 8 + col]) : Add(in[16 * k + col], in[16 * k + 8 + col]);
      const std::int16_t P = Add(h[0], h[3]), M = Sub(h[0], h[3]), P2 = Add(h[1], h[2]), M2 = Sub(h[1], h[2]);
      const std::int16_t m = Shl(M, 3), m2 = Shl(M2, 3);
      const std::int16_t q[4] = {Shl(Add(P, P2), 3), Add(MulHi(m2, 27146), m), Shl(Sub(P, P2), 3),
                                 Sub(MulHi(m, 27146), m2)};
      for (int k = 0; k < 4; ++k) mid[8 * (4 * half + k) + col] = q[k];
    }
  for (int r = 0; r < 8; ++r) ModelRow(mid.data() + 8 * r, r % 2 ? kSet26 : kSet04, 20, true);
  return mid;
}

// ----------------------------------------------------------------------------

Block Constant(int c) {
  Block b;
  b.fill(static_cast<std::int16_t>(c));
  return b;
}
Block Impulse(int value) {
  Block b{};
  b[0] = static_cast<std::int16_t>(value);
  return b;
}
Block RandomBlock(std::mt19937& rng, int low, int high) {
  std::uniform_int_distribution<int> d(low, high);
  Block b;
  for (auto& v : b) v = static_cast<std::int16_t>(d(rng));
  return b;
}

TEST(FwdDctTest, ConstantBlocksGiveOnlyTheirDcTerm) {
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (const int c : {0, 1, -1, 17, 255, -256}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", c " + std::to_string(c));
      // At -256 the columns give -16384 and the mirrored sums in the row pass exactly -32768, so
      // the vector arithmetic just avoids saturating.
      const Block expected = Impulse(8 * c);
      EXPECT_EQ(Dct8x8(Constant(c)), expected);
      EXPECT_EQ(Dct248(Constant(c)), expected);
    }
  }
}

TEST(FwdDctTest, ImpulsesGiveTheKnownCoefficients) {
  // Row 0 starts at 255 / 8 = 31.9, hence 32. Row 1 differs between the transforms because the
  // vertical cosine is cos(pi/16) for 8x8 and cos(pi/8) for 2-4-8.
  const std::array<std::int16_t, 8> row0 = {32, 44, 42, 37, 32, 25, 17, 9};
  const std::array<std::int16_t, 8> row1Dct = {44, 61, 58, 52, 44, 35, 24, 12};
  const std::array<std::int16_t, 8> row1Dct248 = {42, 58, 54, 49, 42, 33, 23, 11};
  auto row = [](const Block& b, int r) {
    std::array<std::int16_t, 8> out;
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(8 * r + i)];
    return out;
  };
  for (const int level : Levels()) {
    SCOPED_TRACE("level " + std::to_string(level));
    LevelGuard guard(level);
    const Block dct = Dct8x8(Impulse(255)), dct248 = Dct248(Impulse(255));
    EXPECT_EQ(row(dct, 0), row0);
    EXPECT_EQ(row(dct, 1), row1Dct);
    EXPECT_EQ(row(dct248, 0), row0);
    EXPECT_EQ(row(dct248, 1), row1Dct248);
    // 2 at index 0 lies below the plain rounding; the vector rounding leaves a
    // single 1 at index 8.
    Block two{};
    if (level != 0) two[8] = 1;
    EXPECT_EQ(Dct8x8(Impulse(2)), two);
  }
}

TEST(FwdDctTest, RandomBlocksStayWithinOneOfTheExactTransform) {
  std::mt19937 rng(99);
  for (const int level : Levels()) {
    LevelGuard guard(level);
    double worst = 0;
    for (int n = 0; n < 2000; ++n) {
      const Block b = RandomBlock(rng, -256, 255);
      const Block dct = Dct8x8(b), dct248 = Dct248(b);
      const auto exact = Exact8x8(b), exact248 = Exact248(b);
      for (int i = 0; i < 64; ++i) {
        // Keeps one maximum over both transforms and all blocks, so each level reports a single
        // worst error.
        worst = std::max({worst, std::abs(dct[i] - exact[i]), std::abs(dct248[i] - exact248[i])});
      }
    }
    EXPECT_LE(worst, 1.0) << "level " << level;
  }
}

TEST(FwdDctTest, EachArithmeticMatchesItsScalarModel) {
  std::mt19937 rng(5);
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (int n = 0; n < 3000; ++n) {
      // In range, and far outside it where the arithmetics wrap and saturate.
      const Block b = n % 3 == 2 ? RandomBlock(rng, -32768, 32767) : RandomBlock(rng, -256, 255);
      // Equality is exact, so a change to rounding, order or overflow in either side shows up here
      // even if it stays within the accuracy limit.
      ASSERT_EQ(Dct8x8(b), level == 0 ? ModelPlain8x8(b) : ModelVector8x8(b)) << "level " << level;
      ASSERT_EQ(Dct248(b), level == 0 ? ModelPlain248(b) : ModelVector248(b)) << "level " << level;
    }
  }
}

TEST(FwdDctTest, InPlaceEqualsOutOfPlaceAndNullWritesNothing) {
  std::mt19937 rng(11);
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (int n = 0; n < 50; ++n) {
      // Unaligned blocks too: one value past a 16-byte boundary.
      alignas(16) std::int16_t area[66];
      const Block b = RandomBlock(rng, -256, 255);
      std::copy(b.begin(), b.end(), area + 1);
      ASSERT_EQ(SlotAs<FwdDct8x8Function>(1)(area + 1, area + 1), kStatusOk);
      ASSERT_TRUE(std::equal(area + 1, area + 65, Dct8x8(b).begin())) << "level " << level;
    }
    Block b = Constant(3);
    EXPECT_EQ(SlotAs<FwdDct8x8Function>(1)(nullptr, b.data()), kStatusNullPointer);
    EXPECT_EQ(SlotAs<FwdDct8x8Function>(1)(b.data(), nullptr), kStatusNullPointer);
    EXPECT_EQ(SlotAs<FwdDct248Function>(0)(nullptr), kStatusNullPointer);
    // Neither refused call may have touched the valid block, whether it was passed as source or
    // destination.
    EXPECT_EQ(b, Constant(3));
  }
}

}  // namespace
}  // namespace simd

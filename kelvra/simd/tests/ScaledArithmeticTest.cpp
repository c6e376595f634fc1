// Zero count and scaled multiplication at every level: the rounding and
// saturation rules against a model of exact arithmetic, every alignment, and
// the checks.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using testing::LevelGuard;
using testing::Levels;

// Goes through slot 3 at every call, so the same helper exercises whichever level the LevelGuard
// in scope has chosen. The second operand is also the destination and is overwritten.
Status MulScaled(const std::int16_t* src, std::int16_t* srcDst, std::int32_t len, std::int32_t s) {
  return SlotAs<MulScaled16Function>(3)(src, srcDst, len, s);
}

// a x b x 2^-s rounded to the nearest integer, ties to even, saturated.
std::int16_t Model(std::int16_t a, std::int16_t b, int s) {
  std::int64_t p = std::int64_t{a} * b, q;
  if (s <= 0) {
    // A very large upscale is replaced by the product's sign times 2^20, which is already beyond
    // the 16-bit range and saturates below.
    q = s < -40 ? (p > 0 ? 1 : p < 0 ? -1 : 0) << 20 : p * (std::int64_t{1} << -s);
  } else if (s > 40) {
    // The product is at most 2^30 in magnitude, so beyond s = 40 it is far below one half.
    q = 0;
  } else {
    const std::int64_t d = std::int64_t{1} << s;
    // Division truncates toward zero, so negative products are negated and rounded up instead: -3
    // / 2 gives -((3 + 1) / 2) = -2.
    q = p >= 0 ? p / d : -((-p + d - 1) / d);  // floor
    const std::int64_t twice = 2 * (p - q * d);
    // After the floor the remainder is 0 or more, so one comparison serves both signs. For -5 / 2,
    // q is -3 and twice the remainder equals d; q is odd, so it moves up to the even -2.
    if (twice > d || (twice == d && (q & 1))) ++q;
  }
  // Clamping comes after rounding, on the wide value, so nothing wraps in the cast.
  return static_cast<std::int16_t>(q > 32767 ? 32767 : q < -32768 ? -32768 : q);
}

// The rows sit on the edges of the rules. With s = 31, -32768 squared is exactly one half and goes
// to the even 0; with s = -15, 1 becomes 32768 and saturates while -1 becomes -32768 and just
// fits.
TEST(ScaledArithmeticTest, RoundingAndSaturationCases) {
  const struct {
    int s;
    std::vector<std::int16_t> a, b, expected;
  } cases[] = {
      {1, {3, 5, -3, -5, 1, -1}, {1, 1, 1, 1, 1, 1}, {2, 2, -2, -2, 0, 0}},
      {0, {-32768, 300, -300}, {-32768, 300, 300}, {32767, 32767, -32768}},
      {30, {-32768, 32767}, {-32768, 32767}, {1, 1}},
      {31, {-32768, 5, 7}, {-32768, 5, 9}, {0, 0, 0}},
      {-16, {1, -1, 0, 9}, {1, 1, 5, 0}, {32767, -32768, 0, 0}},
      {-15, {1, -1, 2}, {1, 1, 1}, {32767, -32768, 32767}},
      {-14, {1, -1, 2}, {1, 1, -1}, {16384, -16384, -32768}},
      {2, {6, 10, 14, -6, -10}, {1, 1, 1, 1, 1}, {2, 2, 4, -2, -2}},
  };
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (const auto& c : cases) {
      SCOPED_TRACE("level " + std::to_string(level) + ", s " + std::to_string(c.s));
      // Works on a copy, since the call overwrites its second operand and the next level needs the
      // same input.
      std::vector<std::int16_t> v = c.b;
      ASSERT_EQ(MulScaled(c.a.data(), v.data(), static_cast<std::int32_t>(v.size()), c.s), kStatusOk);
      EXPECT_EQ(v, c.expected);
    }
  }
}

TEST(ScaledArithmeticTest, EveryScaleLengthAndAlignmentMatchesExactArithmetic) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-200, 200);
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (int s = -20; s <= 35; ++s) {
      // Lengths lie below, at and above 8, the number of 16-bit values in a 16-byte register, and
      // include ones that leave a remainder.
      for (const int len : {1, 7, 8, 9, 23, 64, 257}) {
        const int srcAt = static_cast<int>(rng() % 8), dstAt = static_cast<int>(rng() % 8);
        std::vector<std::int16_t> a(static_cast<std::size_t>(len + 16)),
            b(static_cast<std::size_t>(len + 16));
        // About two in three values are small, so that many products are rounded rather than
        // hidden by saturation.
        for (auto& v : a) v = static_cast<std::int16_t>(rng() % 3 ? small(rng) : any(rng));
        for (auto& v : b) v = static_cast<std::int16_t>(rng() % 3 ? small(rng) : any(rng));
        // Taken before the call, because b is both input and output. It covers the whole buffer,
        // so a write outside the len values also fails the comparison.
        std::vector<std::int16_t> expected = b;
        for (int i = 0; i < len; ++i)
          expected[static_cast<std::size_t>(dstAt + i)] =
              Model(a[static_cast<std::size_t>(srcAt + i)], b[static_cast<std::size_t>(dstAt + i)], s);
        ASSERT_EQ(MulScaled(a.data() + srcAt, b.data() + dstAt, len, s), kStatusOk);
        ASSERT_EQ(b, expected) << "level " << level << ", s " << s << ", len " << len << ", src at " << srcAt
                               << ", dst at " << dstAt;
      }
    }
  }
}

TEST(ScaledArithmeticTest, ChecksComeBeforeAnyWrite) {
  std::int16_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  for (const int level : Levels()) {
    LevelGuard guard(level);
    EXPECT_EQ(MulScaled(a, b, 0, 1), kStatusBadSize);
    EXPECT_EQ(MulScaled(a, b, -3, 31), kStatusBadSize);
    EXPECT_EQ(MulScaled(nullptr, b, 4, 0), kStatusNullPointer);
    // Both the pointer and the length are bad here, which pins the order: the null check wins.
    EXPECT_EQ(MulScaled(a, nullptr, 0, 0), kStatusNullPointer);
    EXPECT_EQ(b[0], 5);
    std::uint32_t count = 99;
    EXPECT_EQ(SlotAs<CountZeros64Function>(2)(nullptr, &count), kStatusNullPointer);
    EXPECT_EQ(SlotAs<CountZeros64Function>(2)(a, nullptr), kStatusNullPointer);
    EXPECT_EQ(count, 99u);
  }
  // These two forms are called directly, not through a slot, so no level is set.
  for (const auto zero16 : {&variants::Zero16Plain, &variants::Zero16Vector}) {
    EXPECT_EQ(zero16(nullptr, 4), kStatusNullPointer);
    EXPECT_EQ(zero16(b, 0), kStatusBadSize);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(zero16(b + 1, 2), kStatusOk);
    EXPECT_EQ(std::vector<std::int16_t>(b, b + 4), (std::vector<std::int16_t>{5, 0, 0, 8}));
    // Restores the values just cleared, so the second form starts from the same data.
    b[1] = 6, b[2] = 7;
  }
}

TEST(ScaledArithmeticTest, ZeroCountAtEveryAlignment) {
  std::mt19937 rng(23);
  // The extra 8 values leave room for a block starting at element 7.
  alignas(16) std::int16_t area[64 + 8];
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (int n = 0; n < 200; ++n) {
      const int at = n % 8;
      std::int16_t* block = area + at;
      std::uint32_t zeros = 0;
      for (int i = 0; i < 64; ++i) {
        // Round 0 is all zeros and round 1 has none, to reach both ends of the count; later rounds
        // mix zeros, values just above the minimum and arbitrary ones.
        const int kind = n == 0 ? 0 : n == 1 ? 1 : static_cast<int>(rng() % 3);
        block[i] = static_cast<std::int16_t>(kind == 0   ? 0
                                             : kind == 1 ? -32768 + static_cast<int>(rng() % 3)
                                                         : rng());
        // Counts the stored value, since an arbitrary draw can also become 0 when cut to 16 bits.
        zeros += block[i] == 0;
      }
      // 99 cannot be a real count of 64 values, so a result that was never written shows up.
      std::uint32_t count = 99;
      ASSERT_EQ(SlotAs<CountZeros64Function>(2)(block, &count), kStatusOk);
      ASSERT_EQ(count, zeros) << "level " << level << ", at " << at;
      ASSERT_TRUE(n > 1 || count == (n == 0 ? 64u : 0u));
    }
  }
}

}  // namespace
}  // namespace simd

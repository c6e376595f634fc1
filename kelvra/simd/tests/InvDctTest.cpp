// Inverse DCTs: the fixtures of both arithmetics, the vector arithmetic
// against a scalar statement of it, the routing of blocks the vector form
// would saturate on, and the IEEE 1180 accuracy of the plain arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/os/ProcessorFeatures.h"
#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using testing::LevelGuard;
using testing::Levels;

using Block = std::array<std::int16_t, 64>;

// ---- The vector arithmetic, stated plainly --------------------------------

constexpr std::int32_t kSets[4][8] = {
    {16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
    {22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315},
};
// Rows that mirror each other share a set: 1 and 7, 2 and 6, 3 and 5, and row 4 uses the set of
// row 0. Set s is set 0 scaled by sqrt(2) cos(s pi/16), a factor the column pass then no longer
// has to apply.
constexpr int kSetOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// Added to the even sum before the shift by 11. Row 0 gets 65536 >> 11 = 32, half of the final
// divisor 64, so it rounds the column result too. Rows 1 and 2 get 2901 >> 11 = 1 and 2260 >> 11 =
// 1, rows 3 to 7 get 0.
constexpr std::int32_t kRoundOfRow[8] = {65536, 2901, 2260, 1704, 1024, 455, 512, 373};

struct VectorModel {
  // Set by Sat as soon as one intermediate of either pass is clamped, and never cleared. The
  // 32-bit wrap of the row sums does not set it.
  bool saturated = false;
  Block out{};

  std::int16_t Sat(std::int64_t v) {
    if (v > 32767 || v < -32768) saturated = true;
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  // High half of the 16-bit product, rounded down: MulHi(1, -19195) is -1, not 0. A factor of one
  // half or more does not fit a signed 16-bit multiplier over 65536, so callers use the factor
  // minus one and add the operand back.
  static std::int16_t MulHi(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>((a * b) >> 16);
  }

  // The constructor does the whole transform: rows into m, keeping three fractional bits, then
  // columns into out. The clamps and round-downs happen after each single operation, so regrouping
  // a sum changes the bits.
  explicit VectorModel(const Block& in) {
    std::int16_t m[8][8];
    for (int i = 0; i < 8; ++i) {
      const std::int32_t* w = kSets[kSetOfRow[i]];
      // Weight of coefficient n in sample k, the set's scale times cos((2k + 1) n pi/16), folded
      // into the first quarter turn. For k = 1 and n = 7 the angle index is 21, folded to 11,
      // which gives -w[5]. Coefficient 0 has its own normalisation and takes w[0] for each k.
      auto weight = [w](int k, int n) -> std::int64_t {
        if (n == 0) return w[0];
        int a = ((2 * k + 1) * n) % 32;
        if (a > 16) a = 32 - a;
        return a < 8 ? w[a] : a == 8 ? 0 : -w[16 - a];
      };
      // Samples k and 7 - k share the even part and differ in the sign of the odd part, so four
      // turns give all eight.
      for (int k = 0; k < 4; ++k) {
        std::int64_t even = kRoundOfRow[i], odd = 0;
        for (int n = 0; n < 8; n += 2) even += weight(k, n) * in[8 * i + n];
        for (int n = 1; n < 8; n += 2) odd += weight(k, n) * in[8 * i + n];
        // Coefficients near the 16-bit limits can push the sum past 32 bits, and 32-bit vector
        // additions wrap there. One wrap of the 64-bit total equals wrapping after each addition.
        const auto wrap = [](std::int64_t v) {
          return static_cast<std::int64_t>(static_cast<std::int32_t>(v));
        };
        m[i][k] = Sat(wrap(even + odd) >> 11);
        m[i][7 - k] = Sat(wrap(even - odd) >> 11);
      }
    }
    for (int j = 0; j < 8; ++j) {
      std::int16_t r[8];
      for (int k = 0; k < 8; ++k) r[k] = m[k][j];
      auto S = [this](int v) { return Sat(v); };
      // Odd half of the column pass. The multipliers over 65536 are tangents: 13036 is tan(pi/16),
      // and -21746 with the operand added back is tan(3 pi/16), about 0.668.
      const std::int16_t t3 = S(S(MulHi(r[5], -21746) + r[5]) + r[3]);
      const std::int16_t t4 = S(r[5] - S(MulHi(r[3], -21746) + r[3]));
      const std::int16_t t1 = S(MulHi(r[7], 13036) + r[1]);
      const std::int16_t t2 = S(MulHi(r[1], 13036) - r[7]);
      const std::int16_t b0 = S(t1 + t3), u = S(t1 - t3), b3 = S(t2 + t4), v = S(t2 - t4);
      // The sum and difference are clamped before the multiplication by cos(pi/4), which is -19195
      // over 65536 plus one. This clamp can bite although b1 itself would fit.
      const std::int16_t g = S(u + v), h = S(u - v);
      const std::int16_t b1 = S(g + MulHi(g, -19195)), b2 = S(h + MulHi(h, -19195));
      // Even half, with 27146 over 65536 as tan(pi/8).
      const std::int16_t p = S(MulHi(r[6], 27146) + r[2]), q = S(MulHi(r[2], 27146) - r[6]);
      const std::int16_t s = S(r[0] + r[4]), d = S(r[0] - r[4]);
      const std::int16_t a0 = S(s + p), a3 = S(s - p), a1 = S(d + q), a2 = S(d - q);
      const std::int16_t res[8] = {S(a0 + b0), S(a1 + b1), S(a2 + b2), S(a3 + b3),
                                   S(a3 - b3), S(a2 - b2), S(a1 - b1), S(a0 - b0)};
      // Drops the six remaining fractional bits. The shift rounds down, and the 32 that entered
      // with row 0 turns this into rounding to nearest.
      for (int k = 0; k < 8; ++k) out[8 * k + j] = static_cast<std::int16_t>(res[k] >> 6);
    }
  }
};

// The step counts bytes: 16 is eight 16-bit samples, so the rows are packed. EXPECT is used
// because googletest's ASSERT macros need a function returning void; on a failed status the test
// goes on with whatever is in out.
Block Plain(const Block& in) {
  Block out{};
  EXPECT_EQ(variants::InvDct8x8BPlain(in.data(), out.data(), 16), kStatusOk);
  return out;
}

// Goes through the dispatched entry point, so the result belongs to the level of the LevelGuard
// alive in the caller.
Block Entry(const Block& in) {
  Block out{};
  EXPECT_EQ(InvDct8x8B(in.data(), out.data(), 16), kStatusOk);
  return out;
}

Block Single(int row, int column, std::int16_t value) {
  Block b{};
  b[8 * row + column] = value;
  return b;
}

// ---- Fixtures ---------------------------------------------------------------

// All these DC values lie on a rounding tie (an exact result of n + 0.5).
// The plain arithmetic rounds every sample up. The vector arithmetic's row
// rounding terms leave 1 in intermediate rows 1 and 2 even when their
// coefficients are zero, which lowers result rows 3 and 4 by one at such
// ties; away from ties DC blocks come out flat in both.
TEST(InvDctTest, DcAndFirstHarmonicFixturesAtEveryLevel) {
  // A DC coefficient contributes an eighth of its value to each sample, and ties go up: 100 / 8 =
  // 12.5 gives 13, -12 / 8 = -1.5 gives -1.
  const struct {
    std::int16_t dc;
    std::int16_t sample;
  } dcCases[] = {{100, 13}, {4, 1}, {12, 2}, {-4, 0}, {-12, -1}};
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (const auto& c : dcCases) {
      const Block out = Entry(Single(0, 0, c.dc));
      for (int i = 0; i < 64; ++i) {
        // With DC 100 row 0 holds 800 + 32 = 832, exactly 13 * 64. The stray 1 in row 2 is
        // subtracted for result rows 3 and 4, and 831 >> 6 is 12.
        const bool lowered = level >= 2 && (i / 8 == 3 || i / 8 == 4);
        EXPECT_EQ(out[i], c.sample - (lowered ? 1 : 0))
            << "DC " << c.dc << " level " << level << " sample " << i;
      }
    }
    // 104 / 8 is exactly 13, half a unit from a tie, so the stray ones cannot change a sample: 863
    // >> 6 is still 13.
    for (const std::int16_t v : Entry(Single(0, 0, 104))) EXPECT_EQ(v, 13) << "level " << level;
    // One horizontal harmonic, so all rows are equal: 17.68 cos((2x + 1) pi/16) is 17.3, 14.7, 9.8
    // and 3.4, then the same negated in reverse order.
    const Block harmonic = Entry(Single(0, 1, 100));
    const std::int16_t expectedRow[8] = {17, 15, 10, 3, -3, -10, -15, -17};
    for (int i = 0; i < 64; ++i) EXPECT_EQ(harmonic[i], expectedRow[i % 8]) << "level " << level;
  }
}

// The functions handed out for calling straight are those the entries
// reach: the same values and bytes at every level, dense and sparse blocks,
// inside and beyond the vector arithmetic's safe range. The transform added
// to bytes gives each byte plus the value InvDct8x8B gives there, saturated,
// as a prediction plus its residual, and writes nothing beside its eight
// rows of eight.
TEST(InvDctTest, TargetsGiveWhatTheEntriesGiveAtEveryLevel) {
  std::mt19937 rng(41);
  for (const int level : Levels()) {
    LevelGuard installed(level);
    const InvDct8x8BOperation values = InvDct8x8BTarget();
    const InvDct8x8AddOperation samples = InvDct8x8AddTarget();
    const InvDct8x8AddToOperation addTo = InvDct8x8AddToTarget();
    ASSERT_NE(values, nullptr);
    ASSERT_NE(samples, nullptr);
    ASSERT_NE(addTo, nullptr);
    for (int n = 0; n < 2000; ++n) {
      Block block{};
      // Powers of two from 4 to 4096, so blocks fall on both sides of the limit at which the entry
      // changes arithmetic.
      const int range = 1 << (2 + rng() % 11);
      std::uniform_int_distribution<int> value(-range, range - 1);
      const int count = 1 + static_cast<int>(rng() % (n % 2 ? 3 : 64));
      for (int k = 0; k < count; ++k) block[rng() % 64] = static_cast<std::int16_t>(value(rng));
      // A step of 18 bytes leaves a ninth column that stays zero unless written. The comparison
      // covers it, so a differing write past a row fails too.
      std::int16_t entry[8 * 9] = {}, target[8 * 9] = {};
      ASSERT_EQ(InvDct8x8B(block.data(), entry, 18), kStatusOk);
      ASSERT_EQ(values(block.data(), target, 18), kStatusOk);
      ASSERT_EQ(0, std::memcmp(entry, target, sizeof entry)) << "level " << level << " block " << n;
      std::uint8_t entryBytes[8 * 11] = {}, targetBytes[8 * 11] = {};
      ASSERT_EQ(InvDct8x8Add(block.data(), entryBytes, 11, 128, 16, 235), kStatusOk);
      ASSERT_EQ(samples(block.data(), targetBytes, 11, 128, 16, 235), kStatusOk);
      ASSERT_EQ(0, std::memcmp(entryBytes, targetBytes, sizeof entryBytes))
          << "level " << level << " block " << n;
      std::uint8_t bytes[8 * 11], before[sizeof bytes];
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      std::memcpy(before, bytes, sizeof bytes);
      // Starting at byte 1 makes the destination unaligned and leaves a byte in front that must
      // keep its value.
      ASSERT_EQ(addTo(block.data(), bytes + 1, 11), kStatusOk);
      for (int i = 0; i < static_cast<int>(sizeof bytes); ++i) {
        // Undoes the offset: byte 14 is row 1, column 2, and is matched with entry[11]. Byte 0
        // would give row 0 and column -1, which passes the upper limits, hence the separate test
        // for i >= 1.
        const int y = (i - 1) / 11, x = (i - 1) % 11;
        const bool inside = i >= 1 && y < 8 && x < 8;
        const int expected = inside ? std::clamp(before[i] + entry[9 * y + x], 0, 255) : before[i];
        ASSERT_EQ(bytes[i], expected) << "level " << level << " block " << n << " byte " << i;
      }
    }
    EXPECT_EQ(values(nullptr, nullptr, 16), kStatusNullPointer) << "level " << level;
    std::uint8_t bytes[64] = {};
    EXPECT_EQ(addTo(nullptr, bytes, 8), kStatusNullPointer) << "level " << level;
    EXPECT_EQ(addTo(Block{}.data(), bytes, 0), kStatusBadStep) << "level " << level;
  }
}

TEST(InvDctTest, ExtremeOddRowCoefficientGoesToThePlainArithmetic) {
  // The exact sample at row 6, column 3 is 512 cos(pi/16) squared, about 492.5, which rounds to
  // 493.
  const Block block = Single(5, 7, -2048);
  EXPECT_EQ(Plain(block)[8 * 6 + 3], 493);
  Block raw{};
  // Called directly, past the range check. In this column u is about -17855 and v about -26722;
  // their sum is clamped to -32768, b1 becomes -23171, and row 6 ends as (32 + 23171) >> 6 = 362.
  variants::InvDctVectorArithmetic(block.data(), raw.data());
  EXPECT_EQ(raw[8 * 6 + 3], 362);  // what saturation in 16 bits would give
  EXPECT_FALSE(variants::InvDctVectorSafe(block.data()));
  for (const int level : Levels()) {
    LevelGuard installed(level);
    EXPECT_EQ(Entry(block), Plain(block)) << "level " << level;
  }
}

// Every single coefficient at the ends of the legal range: the vector form
// alone saturates on many; as installed, every level stays within 1 of the
// plain arithmetic everywhere.
TEST(InvDctTest, NoSingleLegalCoefficientDecodesWrongly) {
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (int pos = 0; pos < 64; ++pos) {
      for (const std::int16_t value : {std::int16_t{-2048}, std::int16_t{2047}, std::int16_t{1024}}) {
        const Block block = Single(pos / 8, pos % 8, value);
        const Block plain = Plain(block), entry = Entry(block);
        for (int i = 0; i < 64; ++i) {
          // One unit is allowed because the two arithmetics round differently, as at the DC ties.
          // A clamped intermediate costs far more: 131 in the test above.
          ASSERT_LE(std::abs(entry[i] - plain[i]), 1)
              << "level " << level << " position " << pos << " value " << value;
        }
      }
    }
  }
}

TEST(InvDctTest, VectorArithmeticIsReproducedBitForBit) {
  std::mt19937 rng(3);
  for (int n = 0; n < 20000; ++n) {
    Block block{};
    // A quarter of the blocks goes far beyond legal coefficients, so that clamping and 32-bit
    // wrapping are compared as well. Nothing is routed away here, and the model must match even
    // where its result is useless as a picture.
    const int range = n % 4 == 0 ? 32767 : n % 4 == 1 ? 2048 : n % 4 == 2 ? 256 : 16;
    std::uniform_int_distribution<int> value(-range, range);
    for (auto& c : block) c = static_cast<std::int16_t>(rng() % 3 == 0 ? value(rng) : 0);
    Block raw{};
    variants::InvDctVectorArithmetic(block.data(), raw.data());
    ASSERT_EQ(raw, VectorModel(block).out) << "block " << n;
  }
}

// Blocks inside the safe range never saturate, so the vector result stands;
// all others get the plain result.
TEST(InvDctTest, SafeRangeIsSoundAndRoutesTheRest) {
  // Must come before the guard, which expects level 2 to install.
  if (!qd::CpuFeatures::sse2) GTEST_SKIP();
  LevelGuard installed(2);
  std::mt19937 rng(11);
  int safe = 0;
  const int kBlocks = 40000;
  for (int n = 0; n < kBlocks; ++n) {
    Block block{};
    // Few large coefficients, or many of one scale; scaled so that many
    // blocks land near the edge of the range.
    const int count = 1 + static_cast<int>(rng() % (n % 2 ? 3 : 64));
    const int range = 1 << (4 + rng() % 8);
    std::uniform_int_distribution<int> value(-range, range - 1);
    for (int k = 0; k < count; ++k) block[rng() % 64] = static_cast<std::int16_t>(value(rng));
    const VectorModel model(block);
    const Block entry = Entry(block);
    // The check is held to one direction only: a block it accepts must not saturate. It may reject
    // a block that would have been fine, and the entry must then still give the plain result.
    if (variants::InvDctVectorSafe(block.data())) {
      ++safe;
      ASSERT_FALSE(model.saturated) << "block " << n;
      ASSERT_EQ(entry, model.out) << "block " << n;
    } else {
      ASSERT_EQ(entry, Plain(block)) << "block " << n;
    }
  }
  // Keeps the loop from passing emptily: a check that rejected everything would satisfy the other
  // branch each time. More than 10000 of the 40000 blocks must be accepted.
  EXPECT_GT(safe, kBlocks / 4);
  for (int dc = -2048; dc <= 2047; dc += 7)
    EXPECT_TRUE(variants::InvDctVectorSafe(Single(0, 0, dc).data())) << dc;
}

TEST(InvDctTest, LowCornerTransformIgnoresTheOtherCoefficients) {
  std::mt19937 rng(8);
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (int n = 0; n < 200; ++n) {
      Block block{}, noisy{};
      for (int i = 0; i < 64; ++i) {
        const bool low = i / 8 < 4 && i % 8 < 4;
        block[i] = low ? static_cast<std::int16_t>(static_cast<int>(rng() % 512) - 256) : 0;
        // Any 16-bit value may stand outside the corner. It must affect neither the samples nor
        // the choice of arithmetic, since the expected result is chosen from the block with zeros
        // there.
        noisy[i] = low ? block[i] : static_cast<std::int16_t>(rng());
      }
      Block expected = block;
      if (level == 0) {
        ASSERT_EQ(variants::InvDct8x8APlain(expected.data()), kStatusOk);
      } else if (variants::InvDctVectorSafe(block.data())) {
        expected = VectorModel(block).out;  // the full vector transform with zeros outside the corner
      } else {
        ASSERT_EQ(variants::InvDct8x8APlain(expected.data()), kStatusOk);
      }
      // This transform works in place, so noisy is both input and result.
      ASSERT_EQ(InvDct8x8A(noisy.data()), kStatusOk);
      ASSERT_EQ(noisy, expected) << "level " << level << " block " << n;
    }
    Block dc = Single(0, 0, 104);
    ASSERT_EQ(InvDct8x8A(dc.data()), kStatusOk);
    for (const std::int16_t v : dc) EXPECT_EQ(v, 13);
  }
}

TEST(InvDctTest, AddClipsLikeTheSixteenBitResult) {
  std::mt19937 rng(21);
  for (const int level : Levels()) {
    LevelGuard installed(level);
    for (int n = 0; n < 500; ++n) {
      Block block{};
      for (auto& c : block)
        c = static_cast<std::int16_t>(rng() % 4 == 0 ? static_cast<int>(rng() % 1024) - 512 : 0);
      Block values{};
      ASSERT_EQ(InvDct8x8B(block.data(), values.data(), 16), kStatusOk);
      const struct {
        std::int16_t shift;
        std::uint32_t low, high;
      } clips[] = {
          {0, 0, 255}, {128, 16, 235}, {-20, 0x110, 0x1f0}};  // only the low bytes of the bounds count
      // The masks below turn 0x110 and 0x1f0 into 16 and 240. The shift is added before clipping.
      for (const auto& c : clips) {
        std::uint8_t bytes[8 * 11];
        std::memset(bytes, 0xee, sizeof bytes);
        ASSERT_EQ(InvDct8x8Add(block.data(), bytes + 3, 11, c.shift, c.low, c.high), kStatusOk);
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            const int v = values[8 * y + x] + c.shift;
            const int limited = std::min<int>(std::max<int>(v, c.low & 0xff), c.high & 0xff);
            ASSERT_EQ(bytes[3 + 11 * y + x], limited) << "level " << level;
          }
          // The last row starts at byte 80 and ends with the array at 88, so it has no gap behind
          // it to inspect.
          for (int x = 8; x < 11 && 3 + 11 * y + x < static_cast<int>(sizeof bytes); ++x) {
            ASSERT_EQ(bytes[3 + 11 * y + x], 0xee) << "wrote beyond the row";
          }
        }
      }
    }
  }
}

TEST(InvDctTest, BadArgumentsWriteNothing) {
  for (const int level : Levels()) {
    LevelGuard installed(level);
    Block block = Single(0, 0, 100);
    std::int16_t dst[8 * 8];
    std::memset(dst, 0x55, sizeof dst);
    std::uint8_t bytes[64];
    std::memset(bytes, 0x55, sizeof bytes);
    EXPECT_EQ(InvDct8x8B(block.data(), dst, 0), kStatusBadStep);
    // With both arguments bad the null pointer is reported, not the step, so the order of the
    // checks is part of the contract.
    EXPECT_EQ(InvDct8x8B(block.data(), nullptr, 0), kStatusNullPointer);
    EXPECT_EQ(InvDct8x8B(nullptr, dst, 16), kStatusNullPointer);
    EXPECT_EQ(InvDct8x8Add(block.data(), bytes, -8, 0, 0, 255), kStatusBadStep);
    EXPECT_EQ(InvDct8x8Add(block.data(), nullptr, 0, 0, 0, 255), kStatusNullPointer);
    EXPECT_EQ(InvDct8x8A(nullptr), kStatusNullPointer);
    for (const std::int16_t v : dst) EXPECT_EQ(v, 0x5555);
    for (const std::uint8_t v : bytes) EXPECT_EQ(v, 0x55);
  }
}

TEST(InvDctTest, UnalignedDestinationsGiveTheSameSamples) {
  std::mt19937 rng(4);
  Block block{};
  for (auto& c : block) c = static_cast<std::int16_t>(static_cast<int>(rng() % 200) - 100);
  for (const int level : Levels()) {
    LevelGuard installed(level);
    const Block aligned = Entry(block);
    alignas(16) std::uint8_t memory[8 * 48 + 32];
    // Relative to 16-byte alignment, the first pair keeps each row 8 bytes off, the second
    // alternates between aligned and 8 off, and the third moves on by 2 per row.
    for (const auto& [offset, step] : {std::pair{8, 16}, std::pair{0, 40}, std::pair{2, 18}}) {
      auto* dst = reinterpret_cast<std::int16_t*>(memory + offset);
      ASSERT_EQ(InvDct8x8B(block.data(), dst, step), kStatusOk);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          std::int16_t v;
          std::memcpy(&v, memory + offset + y * step + 2 * x, 2);
          ASSERT_EQ(v, aligned[8 * y + x]) << "level " << level << " offset " << offset << " step " << step;
        }
      }
    }
  }
}

// The AVX2 and AVX-512 builds of the full transforms against the SSE2 one,
// over the three shapes of sparse block the narrower builds treat apart
// (rows 0 and 7 only, rows 0 to 3 and 7, any row) and over dense blocks in
// and beyond the safe range, with an odd step, a level shift and a clip.
struct VectorBuild {
  // Also chooses which availability query the test makes: anything other than "avx2" is taken as
  // AVX-512. It becomes part of the test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  const char* feature;
  // Asked at run time before the build is called, because its instructions would fault on a
  // processor without them.
  bool (*present)();
  Status (*b)(const std::int16_t*, std::int16_t*, std::int32_t);
  Status (*add)(const std::int16_t*, std::uint8_t*, std::int32_t, std::int16_t, std::uint32_t, std::uint32_t);
  Status (*addTo)(const std::int16_t*, std::uint8_t*, std::int32_t);
};

// Found by googletest through the argument's namespace; without it a failing parameter is printed
// as raw bytes.
void PrintTo(const VectorBuild& build, std::ostream* os) { *os << build.name; }

class InvDctBuildTest : public ::testing::TestWithParam<VectorBuild> {};

TEST_P(InvDctBuildTest, GivesTheSameValuesAsSse2) {
  const VectorBuild& build = GetParam();
  if (!build.present()) GTEST_SKIP() << "no " << build.feature << " here";
  EXPECT_TRUE(std::string(build.name) == "avx2" ? variants::InvDctVectorHasAvx2()
                                                : variants::InvDctVectorHasAvx512());
  std::mt19937 rng(29);
  for (int n = 0; n < 40000; ++n) {
    Block block{};
    const int shape = n % 4;
    // From 4 up to 32768, the full 16-bit range. Both sides must agree on rejected blocks too.
    const int range = 1 << (2 + rng() % 14);
    std::uniform_int_distribution<int> value(-range, range - 1);
    // The density repeats every 3 blocks and the shape every 4, so each shape occurs both sparse
    // and dense.
    const int count = 1 + static_cast<int>(rng() % (n % 3 ? 4 : 64));
    for (int k = 0; k < count; ++k) {
      int at = static_cast<int>(rng() % 64);
      // Position 63 is the last coefficient of row 7, the only one of that row these two shapes
      // fill.
      if (shape == 0) at = rng() % 2 ? at % 8 : 63;
      if (shape == 1) at = rng() % 4 ? at % 32 : 63;
      block[at] = static_cast<std::int16_t>(value(rng));
    }
    std::int16_t sse2[8 * 9] = {}, wide[8 * 9] = {};
    ASSERT_EQ(variants::InvDct8x8BSse2(block.data(), sse2, 18), kStatusOk);
    ASSERT_EQ(build.b(block.data(), wide, 18), kStatusOk);
    ASSERT_EQ(0, std::memcmp(sse2, wide, sizeof sse2)) << build.name << " block " << n;
    std::uint8_t bytesSse2[8 * 11] = {}, bytesWide[8 * 11] = {};
    const bool clipped = n % 2 != 0;
    ASSERT_EQ(variants::InvDct8x8AddSse2(block.data(), bytesSse2, 11, clipped ? 128 : 0, clipped ? 16 : 0,
                                         clipped ? 235 : 255),
              kStatusOk);
    ASSERT_EQ(
        build.add(block.data(), bytesWide, 11, clipped ? 128 : 0, clipped ? 16 : 0, clipped ? 235 : 255),
        kStatusOk);
    ASSERT_EQ(0, std::memcmp(bytesSse2, bytesWide, sizeof bytesSse2)) << build.name << " block " << n;
    std::uint8_t toSse2[8 * 11], toWide[8 * 11];
    for (std::size_t i = 0; i < sizeof toSse2; ++i) toSse2[i] = toWide[i] = static_cast<std::uint8_t>(rng());
    ASSERT_EQ(variants::InvDct8x8AddToSse2(block.data(), toSse2, 11), kStatusOk);
    ASSERT_EQ(build.addTo(block.data(), toWide, 11), kStatusOk);
    ASSERT_EQ(0, std::memcmp(toSse2, toWide, sizeof toSse2)) << build.name << " block " << n;
  }
  Block block = Single(0, 0, 100);
  std::int16_t dst[64];
  std::uint8_t bytes[64];
  EXPECT_EQ(build.b(block.data(), dst, 0), kStatusBadStep);
  EXPECT_EQ(build.b(nullptr, dst, 16), kStatusNullPointer);
  EXPECT_EQ(build.add(block.data(), nullptr, 8, 0, 0, 255), kStatusNullPointer);
  EXPECT_EQ(build.addTo(block.data(), bytes, 0), kStatusBadStep);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, InvDctBuildTest,
    ::testing::Values(
        VectorBuild{"avx2", "AVX2", [] { return __builtin_cpu_supports("avx2") != 0; },
                    variants::InvDct8x8BAvx2, variants::InvDct8x8AddAvx2, variants::InvDct8x8AddToAvx2},
        VectorBuild{
            "avx512", "AVX-512 BW",
            [] { return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0; },
            variants::InvDct8x8BAvx512, variants::InvDct8x8AddAvx512, variants::InvDct8x8AddToAvx512}),
    [](const ::testing::TestParamInfo<VectorBuild>& info) { return std::string(info.param.name); });

// ---- IEEE 1180 accuracy of the plain arithmetic --------------------------

class Ieee1180Random {
 public:
  // The generator the standard prescribes, in 32-bit arithmetic.
  std::int32_t Next(std::int32_t low, std::int32_t high) {
    state_ = state_ * 1103515245u + 12345u;
    // Clearing the top and the lowest bit keeps i below the divisor, so x stays under 1 and the
    // scaled value never reaches low + high + 1.
    const std::uint32_t i = state_ & 0x7ffffffeu;
    double x = static_cast<double>(i) / static_cast<double>(0x7fffffff);
    x *= (low + high + 1);
    // low is a magnitude, so the result lies in -low..high. With 256 and 255 the first draw is
    // 0.51387 * 512 = 263.1, cut to 263, which gives 7.
    return static_cast<std::int32_t>(x) - low;
  }

 private:
  std::uint32_t state_ = 1;
};

double C(int k) { return k == 0 ? 1.0 / std::sqrt(2.0) : 1.0; }

void ForwardReference(const double in[64], double out[64]) {
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          sum +=
              in[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
        }
      }
      out[8 * v + u] = 0.25 * C(u) * C(v) * sum;
    }
  }
}

void InverseReference(const double in[64], double out[64]) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
          sum += C(u) * C(v) * in[8 * v + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                 std::cos((2 * y + 1) * v * M_PI / 16);
        }
      }
      out[8 * y + x] = 0.25 * sum;
    }
  }
}

double Clip(double v, double low, double high) { return v < low ? low : v > high ? high : v; }

TEST(InvDctTest, PlainArithmeticMeetsIeee1180) {
  const struct {
    int low, high, sign;
  } conditions[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
  constexpr int kBlocks = 10000;
  for (const auto& c : conditions) {
    // Made anew for each condition, so the runs with sign -1 see exactly the negated pixels of
    // those with sign 1.
    Ieee1180Random random;
    double sumError[64] = {}, sumSquared[64] = {};
    int peak = 0;
    for (int n = 0; n < kBlocks; ++n) {
      double pixels[64], coefficients[64], reference[64];
      for (double& p : pixels) p = c.sign * random.Next(c.low, c.high);
      ForwardReference(pixels, coefficients);
      Block block{};
      for (int i = 0; i < 64; ++i) {
        // The rounded and clipped values are stored back, so the reference and the tested inverse
        // start from the same integers and the forward transform's rounding is not counted as
        // error.
        coefficients[i] = Clip(std::floor(coefficients[i] + 0.5), -2048, 2047);
        block[i] = static_cast<std::int16_t>(coefficients[i]);
      }
      InverseReference(coefficients, reference);
      const Block tested = Plain(block);
      for (int i = 0; i < 64; ++i) {
        // Both results are clipped to the same range before they are compared, so a difference
        // outside it does not count.
        const int ref = static_cast<int>(Clip(std::floor(reference[i] + 0.5), -256, 255));
        const int error = static_cast<int>(Clip(tested[i], -256, 255)) - ref;
        peak = std::max(peak, std::abs(error));
        // Signed, so errors in opposite directions cancel and the means show bias; the squares
        // below do not cancel.
        sumError[i] += error;
        sumSquared[i] += error * error;
      }
    }
    double overallError = 0, overallSquared = 0, worstMse = 0, worstMean = 0;
    for (int i = 0; i < 64; ++i) {
      worstMse = std::max(worstMse, sumSquared[i] / kBlocks);
      worstMean = std::max(worstMean, std::abs(sumError[i]) / kBlocks);
      overallError += sumError[i];
      overallSquared += sumSquared[i];
    }
    SCOPED_TRACE(::testing::Message() << "range -" << c.low << ".." << c.high << " sign " << c.sign);
    // While the peak is 1, each squared error counts one wrong sample: at most 600 of 10000 at one
    // position and 12800 of 640000 overall. The mean limits allow a net drift of 150 at one
    // position and 960 overall.
    EXPECT_LE(peak, 1);
    EXPECT_LE(worstMse, 0.06);
    EXPECT_LE(overallSquared / (64.0 * kBlocks), 0.02);
    EXPECT_LE(worstMean, 0.015);
    EXPECT_LE(std::abs(overallError) / (64.0 * kBlocks), 0.0015);
  }
  const Block zero{};
  EXPECT_EQ(Plain(zero), zero);
}

}  // namespace
}  // namespace simd

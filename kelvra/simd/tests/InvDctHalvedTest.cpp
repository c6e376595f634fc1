#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "simd/Primitives.h"
#include "simd/idct/InvDctHalved.h"
#include "simd/tests/Levels.h"

namespace {

// The exact 8x8 inverse DCT in double precision.
void ReferenceIdct(const std::int16_t* block, double out[64]) {
  const double pi = std::acos(-1.0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          const double cu = u ? 1.0 : std::sqrt(0.5), cv = v ? 1.0 : std::sqrt(0.5);
          sum += cu * cv / 4 * block[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) *
                 std::cos((2 * y + 1) * v * pi / 16);
        }
      out[8 * y + x] = sum;
    }
}

// Random blocks, sparse and dense, small and at the ends of the coefficient
// range: each reduced sample is the 2x2 (or horizontal pair) average of the
// exact transform, rounded, give or take the last step of single precision.
TEST(InvDctHalvedTest, ReducedSamplesAreAveragesOfTheExactTransform) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    alignas(16) std::int16_t block[64] = {};
    const int range = round % 4 == 0 ? 2048 : round % 4 == 1 ? 300 : 40;
    const int coefficients = 1 + static_cast<int>(rng() % 64);
    for (int i = 0; i < coefficients; ++i)
      block[rng() % 64] = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * range)) - range);
    double exact[64];
    ReferenceIdct(block, exact);

    alignas(16) std::int16_t halved[16];
    simd::InvDct8x8Halved(block, halved, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const double want = (exact[16 * y + 2 * x] + exact[16 * y + 2 * x + 1] + exact[16 * y + 8 + 2 * x] +
                             exact[16 * y + 9 + 2 * x]) /
                            4;
        ASSERT_LE(std::fabs(halved[4 * y + x] - want), 0.5 + 1e-3) << round << " " << x << "," << y;
      }

    alignas(16) std::int16_t narrow[32];
    simd::InvDct8x8HalfWidth(block, narrow, 4);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 4; ++x) {
        const double want = (exact[8 * y + 2 * x] + exact[8 * y + 2 * x + 1]) / 2;
        ASSERT_LE(std::fabs(narrow[4 * y + x] - want), 0.5 + 1e-3) << round << " " << x << "," << y;
      }
  }
}

// The SSE2 and AVX2 builds give the same bytes (the AVX2 one only where the
// processor has it; the entry points use it there).
TEST(InvDctHalvedTest, EveryBuildGivesTheSameBytes) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  EXPECT_TRUE(simd::variants::HalvedHasAvx2());
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    alignas(16) std::int16_t block[64] = {};
    const int range = round % 3 == 0 ? 2048 : round % 3 == 1 ? 256 : 8;
    const int coefficients = 1 + static_cast<int>(rng() % 64);
    for (int i = 0; i < coefficients; ++i)
      block[rng() % 64] = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * range)) - range);
    std::int16_t sse2[32] = {}, avx2[32] = {};
    simd::variants::InvDct8x8HalvedSse2(block, sse2, 4);
    simd::variants::InvDct8x8HalvedAvx2(block, avx2, 4);
    ASSERT_EQ(0, std::memcmp(sse2, avx2, 16 * sizeof(std::int16_t))) << round;
    simd::variants::InvDct8x8HalfWidthSse2(block, sse2, 4);
    simd::variants::InvDct8x8HalfWidthAvx2(block, avx2, 4);
    ASSERT_EQ(0, std::memcmp(sse2, avx2, sizeof sse2)) << round;
  }
}

// The reduced adds are the bytes InvDct8x8Add writes at the installed level,
// averaged 2x2 (halves up) or summed in horizontal pairs, at every level and
// from every build: sparse and dense blocks, and blocks beyond the vector
// arithmetic's safe range, which take the plain arithmetic there.
TEST(InvDctHalvedTest, ReducedAddsAreTheAddedSamplesReduced) {
  using Reduced = void (*)(const std::int16_t*, std::uint8_t*, std::int32_t);
  using Sums = void (*)(const std::int16_t*, std::int16_t*, std::int32_t);
  struct Build {
    const char* name;
    Reduced halved;
    Sums pairs;
  };
  std::vector<Build> builds = {{"entry", simd::InvDct8x8AddHalved, simd::InvDct8x8AddPairSums}};
  std::mt19937 rng(5);
  for (const int level : simd::testing::Levels()) {
    simd::testing::LevelGuard installed(level);
    if (level >= 2) {
      builds.push_back(
          {"sse2", simd::variants::InvDct8x8AddHalvedSse2, simd::variants::InvDct8x8AddPairSumsSse2});
      if (__builtin_cpu_supports("avx2"))
        builds.push_back(
            {"avx2", simd::variants::InvDct8x8AddHalvedAvx2, simd::variants::InvDct8x8AddPairSumsAvx2});
    }
    for (int round = 0; round < 3000; ++round) {
      alignas(16) std::int16_t block[64] = {};
      const int range = round % 4 == 0 ? 32767 : round % 4 == 1 ? 2048 : round % 4 == 2 ? 300 : 20;
      // Only the first rows, or any.
      const int positions = round % 3 == 0 ? 32 : 64;
      const int coefficients = 1 + static_cast<int>(rng() % 64);
      for (int i = 0; i < coefficients; ++i)
        block[rng() % positions] = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * range)) - range);
      if (round % 5 == 0) block[63] = 1;
      std::uint8_t added[64];
      ASSERT_EQ(0, simd::InvDct8x8Add(block, added, 8, 0, 0, 255));
      for (const Build& build : builds) {
        std::uint8_t halved[4 * 6] = {};
        build.halved(block, halved, 6);
        std::int16_t pairs[8 * 5] = {};
        build.pairs(block, pairs, 5);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 4; ++x) {
            const std::uint8_t* a = added + 8 * y + 2 * x;
            ASSERT_EQ(pairs[5 * y + x], a[0] + a[1])
                << build.name << " level " << level << " round " << round;
            if (y % 2 == 0) {
              ASSERT_EQ(halved[6 * (y / 2) + x], (a[0] + a[1] + a[8] + a[9] + 2) >> 2)
                  << build.name << " level " << level << " round " << round;
            }
          }
      }
    }
    builds.resize(1);
  }
}

}  // namespace

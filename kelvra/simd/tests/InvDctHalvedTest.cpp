#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "simd/idct/InvDctHalved.h"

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
// exact transform, rounded, give or take the last step of single precision;
// the intra form is the same clipped to bytes.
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

    std::uint8_t bytes[4 * 6] = {};
    simd::InvDct8x8AddHalved(block, bytes, 6);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(bytes[6 * y + x], std::clamp<int>(halved[4 * y + x], 0, 255))
            << round << " " << x << "," << y;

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
    std::uint8_t bytesSse2[4 * 5] = {}, bytesAvx2[4 * 5] = {};
    simd::variants::InvDct8x8AddHalvedSse2(block, bytesSse2, 5);
    simd::variants::InvDct8x8AddHalvedAvx2(block, bytesAvx2, 5);
    ASSERT_EQ(0, std::memcmp(bytesSse2, bytesAvx2, sizeof bytesSse2)) << round;
    // Added to bytes: the reduced values added to each and saturated, as a
    // prediction adds its residual, at every build.
    std::uint8_t before[4 * 5];
    for (std::uint8_t& b : before) b = static_cast<std::uint8_t>(rng());
    std::memcpy(bytesSse2, before, sizeof before);
    std::memcpy(bytesAvx2, before, sizeof before);
    simd::variants::InvDct8x8AddToHalvedSse2(block, bytesSse2, 5);
    simd::variants::InvDct8x8AddToHalvedAvx2(block, bytesAvx2, 5);
    ASSERT_EQ(0, std::memcmp(bytesSse2, bytesAvx2, sizeof bytesSse2)) << round;
    simd::variants::InvDct8x8HalvedSse2(block, sse2, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        const int want = x < 4 ? std::clamp(before[5 * y + x] + sse2[4 * y + x], 0, 255) : before[5 * y + x];
        ASSERT_EQ(want, bytesSse2[5 * y + x]) << round << " " << x << "," << y;
      }
  }
}

}  // namespace

/*
 * Checks ComplexFft against FFTW and against signals whose spectrum is known in closed form.
 * Buffers hold interleaved real and imaginary floats, so N points take 2N floats. Forward works in
 * place, which is why a test computes its reference, or copies its input, before the call. The
 * transform is unscaled and uses the positive exponent; a change of sign or scaling in ComplexFft
 * would break these tests.
 */
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/audio/ComplexFft.h"

namespace {

using qd::ctrl::ComplexFft;

// The fixed seed gives the same signal on each run, so a failing size can be reproduced.
std::vector<float> RandomSignal(std::uint32_t points, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> data(2 * points);
  for (float& v : data) v = dist(rng);
  return data;
}

// FFTW's backward transform has the same sign (+i) and no scaling.
std::vector<float> FftwReference(const std::vector<float>& input) {
  const int n = static_cast<int>(input.size() / 2);
  auto* in = fftwf_alloc_complex(n);
  auto* out = fftwf_alloc_complex(n);
  // The input is filled only after planning, an order that stays valid even with planner flags
  // that overwrite the arrays, such as FFTW_MEASURE.
  fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
  for (int i = 0; i < n; ++i) {
    in[i][0] = input[2 * i];
    in[i][1] = input[2 * i + 1];
  }
  fftwf_execute(plan);
  std::vector<float> result(2 * n);
  for (int i = 0; i < n; ++i) {
    result[2 * i] = out[i][0];
    result[2 * i + 1] = out[i][1];
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return result;
}

TEST(ComplexFftTest, MatchesFftwForEveryPowerOfTwoOnEveryVectorUnit) {
  for (auto vector : {ComplexFft::Vector::kWidest, ComplexFft::Vector::kSse2})
    for (std::uint32_t points :
         {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u, 8192u}) {
      SCOPED_TRACE(points);
      SCOPED_TRACE(vector == ComplexFft::Vector::kSse2 ? "SSE2" : "widest");
      auto data = RandomSignal(points, points);
      // Must come before Forward, which overwrites data with the spectrum.
      const auto expected = FftwReference(data);
      ComplexFft fft(points, vector);
      fft.Forward(data.data());
      double errorEnergy = 0, energy = 0, worst = 0, largest = 0;
      for (std::size_t i = 0; i < data.size(); i += 2) {
        const double dr = data[i] - expected[i], di = data[i + 1] - expected[i + 1];
        errorEnergy += dr * dr + di * di;
        energy += double(expected[i]) * expected[i] + double(expected[i + 1]) * expected[i + 1];
        worst = std::max(worst, std::hypot(dr, di));
        largest = std::max(largest, std::hypot(double(expected[i]), double(expected[i + 1])));
      }
      // Both limits are relative to the whole spectrum: RMS error over RMS signal, then the worst
      // bin over the largest bin. Dividing each bin by its own value would fail on bins that
      // happen to lie near zero.
      EXPECT_LE(std::sqrt(errorEnergy / energy), 1e-4);
      EXPECT_LE(worst / largest, 1e-4);
    }
}

// Only the j = 0 term is non-zero and its factor is exp(0) = 1, so each bin is exactly 1 + 0i and
// can be compared without a tolerance.
TEST(ComplexFftTest, ImpulseGivesAllOnes) {
  std::vector<float> data(2 * 4096, 0.0f);
  data[0] = 1.0f;
  ComplexFft(4096).Forward(data.data());
  for (std::size_t k = 0; k < 4096; ++k) {
    ASSERT_EQ(data[2 * k], 1.0f) << k;
    ASSERT_EQ(data[2 * k + 1], 0.0f) << k;
  }
}

TEST(ComplexFftTest, NegativeExponentialLandsInItsBin) {
  // The forward direction has the positive exponent: sum_j exp(2 pi i j (k - m) / N)
  // is N at k = m and 0 elsewhere.
  for (std::uint32_t points : {2048u, 4096u}) {
    // Covers the constant signal (0), the alternating one (points / 2) and the last bin, where a
    // reversed sign would put the peak in bin 1 instead.
    for (std::uint32_t m : {0u, 1u, 7u, 100u, points / 2, points - 1}) {
      std::vector<float> data(2 * points);
      for (std::uint32_t j = 0; j < points; ++j) {
        const double phase = -2.0 * std::numbers::pi * double(j) * m / points;
        data[2 * j] = static_cast<float>(std::cos(phase));
        data[2 * j + 1] = static_cast<float>(std::sin(phase));
      }
      ComplexFft(points).Forward(data.data());
      for (std::uint32_t k = 0; k < points; ++k) {
        const float expected = (k == m) ? float(points) : 0.0f;
        // The tolerance grows with the size, as the peak does: 0.004 for 2048 points and 0.008 for
        // 4096.
        ASSERT_NEAR(data[2 * k], expected, 2e-3f * points / 1024) << points << " m=" << m << " k=" << k;
        ASSERT_NEAR(data[2 * k + 1], 0.0f, 2e-3f * points / 1024) << points << " m=" << m << " k=" << k;
      }
    }
  }
}

// Exact equality shows that a transform leaves nothing behind in the object that alters the next
// one.
TEST(ComplexFftTest, RepeatedTransformsAreIdentical) {
  ComplexFft fft(2048);
  const auto input = RandomSignal(2048, 7);
  auto first = input, second = input;
  fft.Forward(first.data());
  fft.Forward(second.data());
  EXPECT_EQ(first, second);
}

TEST(ComplexFftTest, RejectsSizesThatAreNotPowersOfTwo) {
  // 0 needs its own check because it passes the usual n & (n - 1) test. The braces matter:
  // ComplexFft(points) as a statement would declare a variable named points.
  for (std::uint32_t points : {0u, 3u, 1000u, 4097u}) EXPECT_THROW(ComplexFft{points}, std::invalid_argument);
}

}  // namespace

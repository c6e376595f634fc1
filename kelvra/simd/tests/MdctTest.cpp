// The inverse MDCT at every level: the direct sizes against the values they
// must give and bit for bit across levels, the powers of two against the
// definition in double precision (through FFTW's DCT-IV) and libavcodec's
// inverse MDCT; the specification's sizes and tables, refusals, and
// allocation failures.

#include <fftw3.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avfft.h>
#include <libavutil/mem.h>
}

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "simd/Primitives.h"
#include "simd/mdct/Mdct.h"
#include "simd/tests/CountingHooks.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using testing::CountingHooks;
using testing::LevelGuard;
using testing::Levels;

// Through the dispatch slots, at the level a LevelGuard installed.
Status Init(MdctSpec** out, std::int32_t size) { return SlotAs<MdctInitFunction>(4)(out, size); }
Status Inverse(const float* src, float* dst, const MdctSpec* spec, void* buffer) {
  return SlotAs<MdctInverseFunction>(5)(src, dst, spec, buffer);
}

std::vector<float> Transform(const std::vector<float>& x, std::int32_t size) {
  MdctSpec* spec = nullptr;
  EXPECT_EQ(Init(&spec, size), kStatusOk);
  std::vector<float> y(static_cast<std::size_t>(size), 99.0f);
  EXPECT_EQ(Inverse(x.data(), y.data(), spec, nullptr), kStatusOk);
  MdctFree(spec);
  return y;
}

// The definition, 2/N sum X[k] cos(pi/2N (2n + 1 + N/2)(2k + 1)), term by term.
std::vector<double> Definition(const std::vector<float>& x, std::int32_t size) {
  std::vector<double> y(static_cast<std::size_t>(size));
  for (std::int32_t n = 0; n < size; ++n) {
    double sum = 0;
    for (std::int32_t k = 0; k < size / 2; ++k)
      sum += x[static_cast<std::size_t>(k)] *
             std::cos(M_PI / (2.0 * size) * (2 * n + 1 + size / 2.0) * (2 * k + 1));
    y[static_cast<std::size_t>(n)] = 2.0 / size * sum;
  }
  return y;
}

// The same through a DCT-IV of N/2 points: y[n] = 2/N D[n + N/4] with
// D[m] = -D[N - 1 - m] for N/2 <= m < N and D[m] = -D[m - N] beyond.
std::vector<double> DefinitionByDct(const std::vector<float>& x, std::int32_t size) {
  const std::int32_t half = size / 2;
  std::vector<double> in(x.begin(), x.end()), d(static_cast<std::size_t>(half));
  fftw_plan plan = fftw_plan_r2r_1d(half, in.data(), d.data(), FFTW_REDFT11, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  auto at = [&](std::int32_t m) {
    if (m < half) return d[static_cast<std::size_t>(m)] / 2;
    if (m < size) return -d[static_cast<std::size_t>(size - 1 - m)] / 2;
    return -d[static_cast<std::size_t>(m - size)] / 2;
  };
  std::vector<double> y(static_cast<std::size_t>(size));
  for (std::int32_t n = 0; n < size; ++n) y[static_cast<std::size_t>(n)] = 2.0 / size * at(n + size / 4);
  return y;
}

// libavcodec's inverse MDCT gives -sum X[k] cos(...): times -2/N.
std::vector<double> Libavcodec(const std::vector<float>& x, std::int32_t size) {
  const int bits = __builtin_ctz(static_cast<unsigned>(size));
  FFTContext* context = av_mdct_init(bits, 1, 1.0);
  // Its vector code wants its own aligned buffers.
  auto* in = static_cast<float*>(av_malloc(x.size() * 4));
  auto* out = static_cast<float*>(av_malloc(static_cast<std::size_t>(size) * 4));
  std::copy(x.begin(), x.end(), in);
  av_imdct_calc(context, out, in);
  av_mdct_end(context);
  std::vector<double> y(out, out + size);
  for (double& v : y) v *= -2.0 / size;
  av_free(in);
  av_free(out);
  return y;
}

double RelativeRms(const std::vector<float>& got, const std::vector<double>& want) {
  double error = 0, power = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    error += (got[i] - want[i]) * (got[i] - want[i]);
    power += want[i] * want[i];
  }
  return std::sqrt(error / power);
}

std::vector<float> Random(std::int32_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> x(static_cast<std::size_t>(count));
  for (float& v : x) v = d(rng);
  return x;
}

TEST(MdctTest, DirectSizesGiveTheKnownValuesAtEveryLevel) {
  std::vector<float> unit12(6, 0.0f), unit36(18, 0.0f);
  unit12[0] = unit36[0] = 1.0f;
  const std::vector<float> random12 = Random(6, 1), random36 = Random(18, 2);
  std::vector<std::vector<float>> first;
  for (const int level : Levels()) {
    SCOPED_TRACE("level " + std::to_string(level));
    LevelGuard guard(level);
    const std::vector<float> y12 = Transform(unit12, 12), y36 = Transform(unit36, 36);
    const float expected12[12] = {0.1014603f,   0.06378073f, 0.02175439f, -0.02175439f,
                                  -0.06378073f, -0.1014603f, -0.1322251f, -0.1539793f,
                                  -0.16524f,    -0.16524f,   -0.1539793f, -0.1322251f};
    for (int n = 0; n < 12; ++n) EXPECT_NEAR(y12[static_cast<std::size_t>(n)], expected12[n], 2e-7) << n;
    EXPECT_NEAR(y36[0], 0.0375325f, 1e-7);
    EXPECT_NEAR(y36[1], 0.03382009f, 1e-7);
    EXPECT_NEAR(y36[18], -0.04095968f, 1e-7);
    // The output factors have five or six significant digits (0.020558), and
    // so have the outputs.
    const std::vector<float> r12 = Transform(random12, 12), r36 = Transform(random36, 36);
    EXPECT_LT(RelativeRms(r12, Definition(random12, 12)), 5e-5);
    EXPECT_LT(RelativeRms(r36, Definition(random36, 36)), 5e-5);
    // All zeros in, all zeros out (the negated copies are -0.0).
    for (const float v : Transform(std::vector<float>(18, 0.0f), 36)) EXPECT_EQ(v, 0.0f);
    first.push_back(y12), first.push_back(y36), first.push_back(r12), first.push_back(r36);
  }
  // The same bits at every level.
  for (std::size_t i = 4; i < first.size(); ++i)
    EXPECT_EQ(std::memcmp(first[i].data(), first[i % 4].data(), 4 * first[i].size()), 0) << i;
}

TEST(MdctTest, PowersOfTwoMatchTheDefinitionAndLibavcodec) {
  // The DCT-IV form of the definition, checked term by term where that is cheap.
  const std::vector<float> small = Random(32, 3);
  const std::vector<double> bySum = Definition(small, 64), byDct = DefinitionByDct(small, 64);
  for (std::size_t i = 0; i < bySum.size(); ++i) ASSERT_NEAR(bySum[i], byDct[i], 1e-12) << i;

  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (std::int32_t size = 32; size <= 65536; size *= 2) {
      SCOPED_TRACE("level " + std::to_string(level) + ", N " + std::to_string(size));
      const std::vector<float> x = Random(size / 2, static_cast<unsigned>(size));
      const std::vector<float> y = Transform(x, size);
      const double limit = 2e-7 * __builtin_ctz(static_cast<unsigned>(size));
      EXPECT_LT(RelativeRms(y, DefinitionByDct(x, size)), limit);
      EXPECT_LT(RelativeRms(y, Libavcodec(x, size)), limit);
    }
  }
}

TEST(MdctTest, InPlaceAndCallersBuffer) {
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (const std::int32_t size : {12, 36, 32, 64, 2048}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", N " + std::to_string(size));
      const std::vector<float> x = Random(size / 2, 9);
      const std::vector<float> expected = Transform(x, size);
      MdctSpec* spec = nullptr;
      ASSERT_EQ(Init(&spec, size), kStatusOk);
      // Output over the input, and a buffer of exactly the work size at an
      // odd address.
      std::vector<float> data(static_cast<std::size_t>(size) + 1, 0.0f);
      std::copy(x.begin(), x.end(), data.begin() + 1);
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(spec->workSize) + 1);
      ASSERT_EQ(Inverse(data.data() + 1, data.data() + 1, spec, buffer.data() + 1), kStatusOk);
      EXPECT_EQ(std::memcmp(data.data() + 1, expected.data(), 4 * expected.size()), 0);
      MdctFree(spec);
    }
  }
}

TEST(MdctTest, SpecificationsAndTheirTables) {
  for (const int level : Levels()) {
    SCOPED_TRACE("level " + std::to_string(level));
    LevelGuard guard(level);
    MdctSpec* spec = nullptr;
    ASSERT_EQ(Init(&spec, 12), kStatusOk);
    EXPECT_EQ(spec->kind, 56);
    EXPECT_EQ(spec->workSize, 80);
    EXPECT_EQ(spec->fft, nullptr);
    EXPECT_EQ(spec->twiddles[0], static_cast<float>(0.0267007165));
    EXPECT_EQ(spec->twiddles[1], static_cast<float>(0.407374203));
    MdctFree(spec);
    ASSERT_EQ(Init(&spec, 36), kStatusOk);
    EXPECT_EQ(spec->workSize, 176);
    EXPECT_EQ(spec->fft, nullptr);
    MdctFree(spec);
    // 32: an FFT of order 3 with no work of its own; one block at levels 2
    // and 3 (s0..s3, c0..c3, s4..s7, c4..c7), pairs at level 0.
    ASSERT_EQ(Init(&spec, 32), kStatusOk);
    EXPECT_EQ(spec->fft->order, 3);
    EXPECT_EQ(spec->workSize, 160);
    const float s0 = 0.00613530725f, c0 = 0.249924704f, s1 = 0.0547753088f, c1 = 0.243925527f;
    if (level == 0) {
      EXPECT_EQ(std::vector<float>(spec->twiddles, spec->twiddles + 4), (std::vector<float>{s0, c0, s1, c1}));
    } else {
      EXPECT_EQ(spec->twiddles[0], s0);
      EXPECT_EQ(spec->twiddles[1], s1);
      EXPECT_EQ(spec->twiddles[4], c0);
      EXPECT_EQ(spec->twiddles[5], c1);
    }
    MdctFree(spec);
    // 64 at levels 2 and 3: block 0 holds entries 0-3 and 12-15.
    if (level != 0) {
      ASSERT_EQ(Init(&spec, 64), kStatusOk);
      const double scale = 1 / std::sqrt(32.0), step = 6.283185307179586 / 64;
      EXPECT_EQ(spec->twiddles[8], static_cast<float>(std::sin(12.125 * step) * scale));
      EXPECT_EQ(spec->twiddles[16 + 12], static_cast<float>(std::cos(8.125 * step) * scale));
      MdctFree(spec);
    }
  }
}

TEST(MdctTest, RefusalsAndFailures) {
  for (const int level : Levels()) {
    SCOPED_TRACE("level " + std::to_string(level));
    LevelGuard guard(level);
    MdctSpec* spec = reinterpret_cast<MdctSpec*>(8);
    {
      CountingHooks hooks;
      for (const std::int32_t size : {16, 24, 48, 100, 0, -32, INT_MIN, 31, 33})
        EXPECT_EQ(Init(&spec, size), kStatusBadSize) << size;
      for (const std::int32_t size : {12, 16, 1 << 20}) EXPECT_EQ(Init(nullptr, size), kStatusNullPointer);
      // 2^29 and 2^30: the work buffer would not fit a 32-bit count.
      EXPECT_EQ(Init(&spec, 1 << 29), kStatusNoMemory);
      EXPECT_EQ(Init(&spec, 1 << 30), kStatusNoMemory);
      EXPECT_EQ(spec, reinterpret_cast<MdctSpec*>(8));
      EXPECT_EQ(CountingHooks::allocations(), 0);
    }
    // Each allocation of the set-up in turn: the record, the FFT's record,
    // the table, the blocked table (levels 2 and 3).
    for (int failAt = 1; failAt <= (level == 0 ? 3 : 4); ++failAt) {
      CountingHooks hooks(failAt);
      EXPECT_EQ(Init(&spec, 32), kStatusNoMemory) << failAt;
      EXPECT_EQ(spec, reinterpret_cast<MdctSpec*>(8));
      EXPECT_EQ(CountingHooks::live(), 0) << failAt;
    }
    for (const std::int32_t size : {12, 36, 64}) {
      ASSERT_EQ(Init(&spec, size), kStatusOk);
      std::vector<float> x(static_cast<std::size_t>(size), 1.0f), y(static_cast<std::size_t>(size), 5.0f);
      {
        // Without a buffer the work area is allocated, also for 12 and 36.
        CountingHooks hooks(1);
        EXPECT_EQ(Inverse(x.data(), y.data(), spec, nullptr), kStatusNoMemory);
        EXPECT_EQ(y[0], 5.0f);
      }
      EXPECT_EQ(Inverse(x.data(), y.data(), nullptr, nullptr), kStatusNullPointer);
      EXPECT_EQ(Inverse(nullptr, y.data(), spec, nullptr), kStatusNullPointer);
      EXPECT_EQ(Inverse(x.data(), nullptr, spec, nullptr), kStatusNullPointer);
      spec->kind = 4;
      EXPECT_EQ(Inverse(nullptr, nullptr, spec, nullptr), kStatusWrongKind);
      spec->kind = kMdctKind;
      CountingHooks hooks;
      MdctFree(spec);
      EXPECT_EQ(CountingHooks::live(), size == 64 ? -3 : -2);
    }
    MdctFree(nullptr);
  }
  EXPECT_EQ(AlignedAllocFloats(0), nullptr);
  EXPECT_EQ(AlignedAllocFloats(INT_MAX / 2), nullptr);
}

}  // namespace
}  // namespace simd

// The forward FFT at every level: every order and split path against FFTW in
// double precision, in place and out of place, at 8- and 32-byte alignment,
// with each scale mode; the specification's tables and sizes; argument
// checks and allocation failures.

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "simd/fft/Fft.h"
#include "simd/fft/FftTables.h"
#include "simd/memory/AlignedMemory.h"
#include "simd/tests/CountingHooks.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using testing::CountingHooks;
using testing::Levels;

Status Init(int level, FftSpec** out, int order, int scaleMode, int reserved = 0) {
  return level == 0   ? FftInit<0>(out, order, scaleMode, reserved)
         : level == 2 ? FftInit<2>(out, order, scaleMode, reserved)
                      : FftInit<3>(out, order, scaleMode, reserved);
}
Status Forward(int level, const float* src, float* dst, const FftSpec* spec, void* buffer) {
  return level == 0   ? FftForward<0>(src, dst, spec, buffer)
         : level == 2 ? FftForward<2>(src, dst, spec, buffer)
                      : FftForward<3>(src, dst, spec, buffer);
}

// A float array at a chosen distance past a 32-byte boundary.
class Floats {
 public:
  Floats(std::size_t count, int skew) : raw_(AlignedAlloc(static_cast<std::int32_t>(4 * count + 64))) {
    data_ = reinterpret_cast<float*>(static_cast<std::uint8_t*>(raw_) + skew);
  }
  ~Floats() { AlignedFree(raw_); }
  Floats(const Floats&) = delete;
  Floats& operator=(const Floats&) = delete;
  float* data() const { return data_; }

 private:
  void* raw_;
  float* data_;
};

// The forward transform of `input` in double precision, in place (on four
// threads for the large orders).
void Reference(const float* input, std::int64_t n, std::vector<double>& out) {
  static const bool threads = fftw_init_threads() != 0;
  out.assign(2 * static_cast<std::size_t>(n), 0.0);
  for (std::int64_t i = 0; i < 2 * n; ++i) out[static_cast<std::size_t>(i)] = input[i];
  auto* data = reinterpret_cast<fftw_complex*>(out.data());
  if (threads) fftw_plan_with_nthreads(n >= (1 << 20) ? 4 : 1);
  fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
}

double RelativeRms(const float* got, const std::vector<double>& want, double scale) {
  double error = 0, power = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double w = want[i] * scale;
    error += (got[i] - w) * (got[i] - w);
    power += w * w;
  }
  return power > 0 ? std::sqrt(error / power) : std::sqrt(error);
}

double ScaleOf(int mode, std::int64_t n) {
  return mode == kFftScaleForward ? 1.0 / static_cast<double>(n)
         : mode == kFftScaleSqrt  ? 1.0 / std::sqrt(static_cast<double>(n))
                                  : 1.0;
}

struct Config {
  bool inPlace;
  int skew;  // bytes past a 32-byte boundary: 0 or 8
  int scaleMode;
  bool callerBuffer;
};

// Values in [-1, 1) from a quick generator (the largest orders need 2^26),
// written, or compared with what is there.
template <bool kCompare>
bool Random(float* data, std::int64_t count, std::uint32_t seed) {
  std::uint32_t state = 2463534242u + seed;
  for (std::int64_t i = 0; i < count; ++i) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    const float v = static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31f;
    if (!kCompare) {
      data[i] = v;
    } else if (std::memcmp(&data[i], &v, 4) != 0) {
      return false;
    }
  }
  return true;
}

// Runs `order` at `level` in the given configurations against the reference
// transform of random values.
void CheckOrder(int order, int level, const std::vector<Config>& configs) {
  const std::int64_t n = std::int64_t{1} << order;
  const auto seed = static_cast<std::uint32_t>(order);
  std::vector<double> want;
  {
    Floats input(2 * static_cast<std::size_t>(n), 0);
    Random<false>(input.data(), 2 * n, seed);
    Reference(input.data(), n, want);
  }
  const double limit = 2e-7 * std::max(order, 1);
  for (const Config& c : configs) {
    SCOPED_TRACE("order " + std::to_string(order) + ", level " + std::to_string(level) +
                 (c.inPlace ? ", in place" : ", out of place") + ", skew " + std::to_string(c.skew) +
                 ", mode " + std::to_string(c.scaleMode) + (c.callerBuffer ? ", caller's buffer" : ""));
    FftSpec* spec = nullptr;
    ASSERT_EQ(Init(level, &spec, order, c.scaleMode), kStatusOk);
    // The arrays start c.skew bytes past a 32-byte boundary.
    Floats in(2 * static_cast<std::size_t>(n), c.skew);
    Floats separate(c.inPlace ? 1 : 2 * static_cast<std::size_t>(n), c.skew);
    Random<false>(in.data(), 2 * n, seed);
    float* out = c.inPlace ? in.data() : separate.data();
    std::int32_t bufferSize = 0;
    ASSERT_EQ(FftGetBufSize(spec, &bufferSize), kStatusOk);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize) + 8);
    // A caller's buffer at an odd address is used from its next multiple of 32.
    void* work = c.callerBuffer && bufferSize > 0 ? buffer.data() + 3 : nullptr;
    ASSERT_EQ(Forward(level, in.data(), out, spec, work), kStatusOk);
    if (!c.inPlace) {
      ASSERT_TRUE(Random<true>(in.data(), 2 * n, seed)) << "the source changed";
    }
    EXPECT_LE(RelativeRms(out, want, ScaleOf(c.scaleMode, n)), limit);
    FftFree(spec);
  }
}

// Configurations that give every path both placements, both alignments, all
// scale modes and both kinds of work buffer; the largest orders take one a
// level, varied across levels and orders.
std::vector<Config> ConfigsFor(int order, int level) {
  const int modes[4] = {kFftScaleNone, kFftScaleForward, kFftScaleInverse, kFftScaleSqrt};
  if (order <= 20) {
    std::vector<Config> configs;
    for (int i = 0; i < 4; ++i)
      configs.push_back({i % 2 == 0, i < 2 ? 0 : 8, modes[(i + order) % 4], (i + order) % 3 == 0});
    return configs;
  }
  const int i = order + level;
  return {{i % 2 == 0, i % 4 < 2 ? 8 : 0, modes[i % 4], i % 3 == 0}};
}

// A build with sanitizers runs ten to twenty times slower: there the orders
// above 21 run only on request.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLargestDefaultOrder = 21;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kLargestDefaultOrder = 21;
#else
constexpr int kLargestDefaultOrder = 25;
#endif
#else
constexpr int kLargestDefaultOrder = 25;
#endif

class FftOrderTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FftOrderTest, MatchesTheDoublePrecisionTransform) {
  const auto [order, level] = GetParam();
  const std::vector<int> levels = Levels();
  if (std::find(levels.begin(), levels.end(), level) == levels.end())
    GTEST_SKIP() << "level not supported here";
  if (order > kLargestDefaultOrder && std::getenv("KELVRA_FFT_HUGE") == nullptr)
    GTEST_SKIP() << "set KELVRA_FFT_HUGE to run this order in a sanitizer build";
  CheckOrder(order, level, ConfigsFor(order, level));
}

INSTANTIATE_TEST_SUITE_P(Orders, FftOrderTest,
                         ::testing::Combine(::testing::Range(0, 26), ::testing::Values(0, 2, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return "Order" + std::to_string(std::get<0>(info.param)) + "Level" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Orders 26 and 27 need gigabytes: only when KELVRA_FFT_HUGE is set.
TEST(FftTest, HugeOrdersOnRequest) {
  if (std::getenv("KELVRA_FFT_HUGE") == nullptr)
    GTEST_SKIP() << "set KELVRA_FFT_HUGE to run orders 26 and 27";
  for (const int order : {26, 27})
    for (const int level : Levels()) CheckOrder(order, level, {{true, 8, kFftScaleForward, false}});
}

TEST(FftTest, SmallOrdersAndScaling) {
  for (const int level : Levels()) {
    SCOPED_TRACE("level " + std::to_string(level));
    // Order 0 copies the value bit for bit, or multiplies it by the factor.
    FftSpec* spec = nullptr;
    ASSERT_EQ(Init(level, &spec, 0, kFftScaleNone), kStatusOk);
    const float one[2] = {std::nanf("7"), -0.0f};
    float out[4];
    ASSERT_EQ(Forward(level, one, out, spec, reinterpret_cast<void*>(1)), kStatusOk);
    EXPECT_EQ(std::memcmp(one, out, 8), 0);
    FftFree(spec);
    ASSERT_EQ(Init(level, &spec, 1, kFftScaleSqrt), kStatusOk);
    EXPECT_EQ(spec->factor, static_cast<float>(1.0 / std::sqrt(2.0)));
    const float two[4] = {1, 2, 3, 5};
    ASSERT_EQ(Forward(level, two, out, spec, nullptr), kStatusOk);
    EXPECT_EQ(out[0], 4 * spec->factor);
    EXPECT_EQ(out[1], 7 * spec->factor);
    EXPECT_EQ(out[2], -2 * spec->factor);
    EXPECT_EQ(out[3], -3 * spec->factor);
    FftFree(spec);
    // With the forward scale every output carries the factor once: an
    // impulse gives the factor everywhere, a constant N x factor at 0.
    for (const int order : {2, 3, 4, 5, 11, 12, 15, 16, 17}) {
      const std::int64_t n = std::int64_t{1} << order;
      ASSERT_EQ(Init(level, &spec, order, kFftScaleForward), kStatusOk);
      std::vector<float> impulse(2 * static_cast<std::size_t>(n), 0.0f), y(impulse.size());
      impulse[0] = 1.0f;
      ASSERT_EQ(Forward(level, impulse.data(), y.data(), spec, nullptr), kStatusOk);
      for (std::size_t i = 0; i < y.size(); ++i)
        ASSERT_EQ(y[i], i % 2 == 0 ? spec->factor : 0.0f) << order << " " << i;
      FftFree(spec);
    }
  }
}

TEST(FftTest, TablesOfTheDirectOrders) {
  FftSpec* spec = nullptr;
  // Order 4 at level 3: index bit reversal, one chunk of twiddles.
  ASSERT_EQ(FftInit<3>(&spec, 4, kFftScaleNone, 77), kStatusOk);
  EXPECT_EQ(std::vector<std::int32_t>(spec->bitReversal, spec->bitReversal + 5),
            (std::vector<std::int32_t>{0, 4, 2, 6, 0}));
  EXPECT_EQ(spec->reserved, 77);
  EXPECT_EQ(spec->owned, 1);
  std::int32_t size = 0;
  ASSERT_EQ(FftGetBufSize(spec, &size), kStatusOk);
  EXPECT_EQ(size, 160);
  // The minus-sine lane of a = 0 is -0.0 at level 3 and +0.0 at level 2.
  EXPECT_EQ(spec->twiddles[0], 1.0f);
  EXPECT_TRUE(std::signbit(spec->twiddles[4]));
  EXPECT_FLOAT_EQ(spec->twiddles[1], std::cos(2 * M_PI / 16));
  EXPECT_FLOAT_EQ(spec->twiddles[5], -std::sin(2 * M_PI / 16));
  EXPECT_FLOAT_EQ(spec->twiddles[23], -std::sin(2 * M_PI * 9 / 16));
  FftFree(spec);
  ASSERT_EQ(FftInit<2>(&spec, 4, kFftScaleNone, 0), kStatusOk);
  EXPECT_FALSE(std::signbit(spec->twiddles[4]));
  FftFree(spec);
  // Order 4 at level 0: swap pairs, no work buffer.
  ASSERT_EQ(FftInit<0>(&spec, 4, kFftScaleNone, 0), kStatusOk);
  EXPECT_EQ(std::vector<std::int32_t>(spec->bitReversal, spec->bitReversal + 5),
            (std::vector<std::int32_t>{4, 8, 0, 12, 0}));
  ASSERT_EQ(FftGetBufSize(spec, &size), kStatusOk);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(std::signbit(spec->twiddles[1]));
  FftFree(spec);
  // Order 5: level 3 has the L = 16 section and a radix-2 section, level 2
  // one section of L = 32 (its first chunk W_32^0..3).
  ASSERT_EQ(FftInit<3>(&spec, 5, kFftScaleNone, 0), kStatusOk);
  EXPECT_FLOAT_EQ(spec->twiddles[24 + 1], std::cos(2 * M_PI / 32));
  EXPECT_FLOAT_EQ(spec->twiddles[24 + 8 + 4 + 3], -std::sin(2 * M_PI * 7 / 32));
  FftFree(spec);
  ASSERT_EQ(FftInit<2>(&spec, 5, kFftScaleNone, 0), kStatusOk);
  EXPECT_FLOAT_EQ(spec->twiddles[1], std::cos(2 * M_PI / 32));
  EXPECT_FLOAT_EQ(spec->twiddles[8 + 3], std::cos(2 * M_PI * 6 / 32));
  FftFree(spec);
  // Orders 0 to 3 have no tables and no work buffer.
  for (const int level : Levels()) {
    ASSERT_EQ(Init(level, &spec, 3, kFftScaleSqrt), kStatusOk);
    EXPECT_EQ(spec->bitReversal, nullptr);
    EXPECT_EQ(spec->twiddles, nullptr);
    EXPECT_EQ(spec->workSize, 0);
    EXPECT_EQ(spec->inverseScale, 1);
    FftFree(spec);
  }
}

TEST(FftTest, QuarterSines) {
  const float* s = fft::QuarterSine1024();
  for (int i = 0; i <= 256; ++i)
    ASSERT_EQ(s[i], static_cast<float>(std::sin(6.283185307179586 * i / 1024))) << i;
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[256], 1.0f);
  // Order 11: sine up to an eighth of the circle, cosine beyond.
  std::vector<float> q(513);
  fft::BuildQuarterSine(11, q.data());
  const double step = 6.283185307179586 / 2048;
  EXPECT_EQ(q[256], static_cast<float>(std::sin(256 * step)));
  EXPECT_EQ(q[257], static_cast<float>(std::cos(255 * step)));
  EXPECT_EQ(q[512], 1.0f);
}

TEST(FftTest, TablesOfTheLargeOrders) {
  FftSpec* spec = nullptr;
  std::int32_t size = 0;
  const struct {
    int level, order, workSize;
  } cases[] = {{3, 17, 131072}, {3, 21, 524288}, {3, 25, 262144}, {2, 16, 32768}, {2, 24, 131072},
               {0, 11, 0},      {0, 12, 0},      {0, 13, 1024},   {0, 21, 32768}, {0, 23, 8192}};
  for (const auto& c : cases) {
    if (c.level > 0 && c.level != 2 && !qd::CpuFeatures::sse3) continue;
    SCOPED_TRACE("level " + std::to_string(c.level) + ", order " + std::to_string(c.order));
    ASSERT_EQ(Init(c.level, &spec, c.order, kFftScaleNone), kStatusOk);
    ASSERT_EQ(FftGetBufSize(spec, &size), kStatusOk);
    EXPECT_EQ(size, c.workSize > 0 ? c.workSize + 32 : 0);
    FftFree(spec);
  }
  // Level 3 order 18: 64 tile entries (6-bit reversal times 64), then the
  // order-12 swap list.
  ASSERT_EQ(FftInit<3>(&spec, 18, kFftScaleNone, 0), kStatusOk);
  for (std::uint32_t i = 0; i < 64; ++i)
    ASSERT_EQ(spec->bitReversal[i], static_cast<std::int32_t>(fft::ReverseBits(i, 6) * 64));
  EXPECT_EQ(spec->bitReversal[64], 4);
  EXPECT_EQ(spec->bitReversal[65], 4 * 512);
  EXPECT_EQ(spec->bitReversal[64 + 1024], 0);
  FftFree(spec);
  // Level 3 order 17: the outer table of depth 0 starts 131072 bytes behind
  // the innermost one; its first chunk holds W_65536^(0..3).
  ASSERT_EQ(FftInit<3>(&spec, 17, kFftScaleNone, 0), kStatusOk);
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(spec->outerTwiddles[0]) -
                reinterpret_cast<std::uint8_t*>(spec->twiddles),
            131072);
  EXPECT_FLOAT_EQ(spec->outerTwiddles[0][1], static_cast<float>(std::cos(2 * M_PI / 65536)));
  FftFree(spec);
  // Level 0 orders 11 and 12: the order-10 kernel and the quarter twiddles
  // of the whole order 6176 bytes behind it.
  for (const int order : {11, 12}) {
    ASSERT_EQ(FftInit<0>(&spec, order, kFftScaleNone, 0), kStatusOk);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(spec->quarterTwiddles) -
                  reinterpret_cast<std::uint8_t*>(spec->twiddles),
              6176);
    EXPECT_FLOAT_EQ(spec->quarterTwiddles[2 * 3 + 1],
                    static_cast<float>(-std::sin(2 * M_PI * 3 / (1 << order))));
    FftFree(spec);
  }
  // Level 0 order 13: row p of column group k0 holds a = rev5(p) x (k0 + c).
  ASSERT_EQ(FftInit<0>(&spec, 13, kFftScaleNone, 0), kStatusOk);
  const float* rc = spec->outerTwiddles[0];
  const int p = 3, k0 = 8, c = 2;
  const float* pair = rc + 2 * ((k0 / 4) * 32 * 4 + p * 4 + c);
  const double angle = 2 * M_PI * fft::ReverseBits(p, 5) * (k0 + c) / 8192;
  EXPECT_FLOAT_EQ(pair[0], static_cast<float>(std::cos(angle)));
  EXPECT_FLOAT_EQ(pair[1], static_cast<float>(-std::sin(angle)));
  FftFree(spec);
}

TEST(FftTest, RefusalsAndFailures) {
  FftSpec* spec = reinterpret_cast<FftSpec*>(8);
  for (const int level : Levels()) {
    CountingHooks hooks;
    EXPECT_EQ(Init(level, nullptr, 31, 3), kStatusNullPointer);
    EXPECT_EQ(Init(level, &spec, 31, 1), kStatusBadOrder);
    EXPECT_EQ(Init(level, &spec, -1, 1), kStatusBadOrder);
    EXPECT_EQ(Init(level, &spec, 31, 3), kStatusBadOrder);
    for (const int mode : {0, 3, 16}) EXPECT_EQ(Init(level, &spec, 5, mode), kStatusBadFlag);
    // Sizes beyond 32 bits: refused before anything is allocated.
    for (const int order : {28, 29, 30}) EXPECT_EQ(Init(level, &spec, order, 1), kStatusNoMemory);
    EXPECT_EQ(spec, reinterpret_cast<FftSpec*>(8));
    EXPECT_EQ(CountingHooks::allocations(), 0);
  }
  for (const int level : Levels()) {
    // The record (1), the temporary block of orders from 11 (2).
    for (const int failAt : {1, 2}) {
      CountingHooks hooks(failAt);
      EXPECT_EQ(Init(level, &spec, 12, 1), kStatusNoMemory);
      EXPECT_EQ(CountingHooks::live(), 0);
    }
    ASSERT_EQ(Init(level, &spec, 6, kFftScaleNone), kStatusOk);
    std::vector<float> x(128, 1.0f), y(128, 3.0f);
    EXPECT_EQ(Forward(level, x.data(), y.data(), nullptr, nullptr), kStatusNullPointer);
    EXPECT_EQ(Forward(level, nullptr, y.data(), spec, nullptr), kStatusNullPointer);
    EXPECT_EQ(Forward(level, x.data(), nullptr, spec, nullptr), kStatusNullPointer);
    if (level != 0) {
      // The transform's own work buffer cannot be had: dst untouched.
      CountingHooks hooks(1);
      EXPECT_EQ(Forward(level, x.data(), y.data(), spec, nullptr), kStatusNoMemory);
      EXPECT_EQ(y[0], 3.0f);
    }
    std::int32_t size = 0;
    EXPECT_EQ(FftGetBufSize(nullptr, &size), kStatusNullPointer);
    EXPECT_EQ(FftGetBufSize(spec, nullptr), kStatusNullPointer);
    spec->kind = 5;
    EXPECT_EQ(Forward(level, nullptr, nullptr, spec, nullptr), kStatusWrongKind);
    EXPECT_EQ(FftGetBufSize(spec, &size), kStatusWrongKind);
    EXPECT_EQ(FftRelease(spec), kStatusWrongKind);
    spec->kind = kFftKind;
    {
      CountingHooks hooks;
      EXPECT_EQ(FftRelease(spec), kStatusOk);
    }
    EXPECT_EQ(FftRelease(nullptr), kStatusNullPointer);
  }
}

}  // namespace
}  // namespace simd

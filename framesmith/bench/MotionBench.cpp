// A 1920 x 1080 BGRA picture turned by 10 degrees onto another with
// IR_Motion (bilinear), against pixman's bilinear composite of the same
// motion over the same size. The median ratio of their times, side by side
// on this thread's processor time, is printed at the end (BenchMain.cpp):
// with the kernel chosen at start-up and, where that is AVX2, with the SSE2
// one as well.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Stillmill/Motion.h"
#include "benchkit/SideBySide.h"
#include "framesmith/bench/Ratios.h"
#include "framesmith/tests/PixmanJudge.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::vector<std::uint32_t> Picture(std::uint32_t seed) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xFF000000u | static_cast<std::uint32_t>((i * 2654435761u + seed) & 0xFFFFFFu);
  return pixels;
}

class Ours {
 public:
  bool Once() {
    return IR_Motion(source_.data(), kWidth * 4, kWidth, kHeight, IR_PixelFormat_BGRA_8u, 0, nullptr,
                     destination_.data(), kWidth * 4, kWidth, kHeight, IR_PixelFormat_BGRA_8u, 0, 1, 1, 0.5f,
                     0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 10.0, 1.0f, 1, 0.0, 1, 0, 1) == IR_OK;
  }

 private:
  std::vector<std::uint32_t> source_ = Picture(1), destination_ = Picture(2);
};

class Pixman {
 public:
  bool Once() {
    framesmith_test::PixmanMotionOver(source_, destination_, kWidth, kHeight, 0.5, 0.5, 0.5, 0.5, 1.0, 1.0,
                                      10.0, 1.0);
    return true;
  }

 private:
  std::vector<std::uint32_t> source_ = Picture(1), destination_ = Picture(2);
};

template <class T>
void BM_Motion(benchmark::State& state) {
  T t;
  for (auto _ : state)
    if (!t.Once()) state.SkipWithError("motion failed");
}
BENCHMARK_TEMPLATE(BM_Motion, Ours)->Name("BM_IRMotion_1080_10deg")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Motion, Pixman)->Name("BM_PixmanBilinear_1080_10deg")->Unit(benchmark::kMillisecond);

void BM_MotionSideBySide(benchmark::State& state) {
  Ours ours;
  Pixman peer;
  framesmith_bench::g_motionRatio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { ours.Once(); }, [&] { peer.Once(); });
}
BENCHMARK(BM_MotionSideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MotionSse2SideBySide(benchmark::State& state) {
  const stillmill::MotionKernel chosen = stillmill::CurrentMotionKernel();
  if (chosen == stillmill::MotionKernel::kSse2) {
    state.SkipWithError("the start-up chose SSE2 already");
    return;
  }
  stillmill::UseMotionKernel(stillmill::MotionKernel::kSse2);
  Ours ours;
  Pixman peer;
  framesmith_bench::g_motionSse2Ratio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { ours.Once(); }, [&] { peer.Once(); });
  stillmill::UseMotionKernel(chosen);
}
BENCHMARK(BM_MotionSse2SideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

/*
 * Times ComplexFft against FFTW's single-precision transform on the same seeded input at 2048 and
 * 4096 points and prints the quotient for each size. The reporter gathers times while
 * RunSpecifiedBenchmarks runs, so the ratios can be printed once it has returned. The printed
 * limit is text and does not affect the exit code.
 */
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/audio/ComplexFft.h"

namespace {

// The fixed seed gives both benchmarks the same numbers. A complex point takes two floats, so 2048
// points give 4096 values.
std::vector<float> Signal(std::uint32_t points) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> data(2 * points);
  for (float& v : data) v = dist(rng);
  return data;
}

// Both sides transform a fresh copy of the same input each iteration, so the
// copy costs the same on both and the data never grow.
void BM_ComplexFft(benchmark::State& state) {
  const auto points = static_cast<std::uint32_t>(state.range(0));
  const auto input = Signal(points);
  std::vector<float> work(input.size());
  qd::ctrl::ComplexFft fft(points);
  for (auto _ : state) {
    std::memcpy(work.data(), input.data(), input.size() * sizeof(float));
    fft.Forward(work.data());
    benchmark::DoNotOptimize(work.data());
  }
}

void BM_Fftw(benchmark::State& state) {
  const auto points = static_cast<int>(state.range(0));
  const auto input = Signal(points);
  auto* work = reinterpret_cast<float*>(fftwf_alloc_complex(points));
  // FFTW_BACKWARD is the positive exponent sign, the one ComplexFft::Forward uses. Planning with
  // FFTW_MEASURE overwrites the array, so the plan is made before the loop copies the input in.
  fftwf_plan plan = fftwf_plan_dft_1d(points, reinterpret_cast<fftwf_complex*>(work),
                                      reinterpret_cast<fftwf_complex*>(work), FFTW_BACKWARD, FFTW_MEASURE);
  for (auto _ : state) {
    std::memcpy(work, input.data(), input.size() * sizeof(float));
    fftwf_execute(plan);
    benchmark::DoNotOptimize(work);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(work);
}

BENCHMARK(BM_ComplexFft)->Arg(2048)->Arg(4096);
BENCHMARK(BM_Fftw)->Arg(2048)->Arg(4096);

// Collects the per-iteration times so that the run ends with our time over
// FFTW's for each size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const std::string name = run.benchmark_name();
      const double time = run.GetAdjustedRealTime();
      // Cutting off the prefix leaves the size as the key: BM_ComplexFft/4096 and BM_Fftw/4096
      // both become 4096. A later run of the same name replaces the earlier time.
      if (name.rfind("BM_ComplexFft/", 0) == 0) ours_[name.substr(14)] = time;
      if (name.rfind("BM_Fftw/", 0) == 0) fftw_[name.substr(8)] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [size, ours] : ours_) {
      auto it = fftw_.find(size);
      if (it != fftw_.end() && it->second > 0)
        std::printf("FFT %s points: ours / FFTW = %.2f (limit 3.00 at 4096)\n", size.c_str(),
                    ours / it->second);
    }
  }

 private:
  std::map<std::string, double> ours_, fftw_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

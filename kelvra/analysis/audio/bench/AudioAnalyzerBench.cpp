#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/audio/AudioAnalyzer.h"

namespace {

// A 1024-frame stereo buffer analysed with every output and check requested
// (budget: 200 microseconds a buffer on average). The signal is a tone over
// noise, so that every check has work to do; a block of the checks completes
// every fourth buffer and a spectrum every 1.5 buffers, which the average
// includes.
void BM_AnalyzeBufferEverythingOn(benchmark::State& state) {
  constexpr std::uint32_t kFrames = 1024;
  constexpr int kBuffers = 64;
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> signal(2 * kFrames * kBuffers);
  for (std::size_t i = 0; i < signal.size() / 2; ++i) {
    const float tone = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * i / 48000.0));
    signal[2 * i] = tone + noise(rng);
    signal[2 * i + 1] = 0.5f * tone + noise(rng);
  }
  qd::ctrl::AudioAnalyzer analyzer;
  analyzer.AddAnalysisRequest(0x7F000000);
  std::int64_t time = 0;
  int buffer = 0;
  for (auto _ : state) {
    const float* samples = signal.data() + 2 * kFrames * buffer;
    auto analysis = analyzer.AnalyzeBuffer(qd::ctrl::AudioSampleView{samples, 2, kFrames, 48000, time});
    benchmark::DoNotOptimize(analysis.get());
    time += 5292000 * kFrames;
    buffer = (buffer + 1) % kBuffers;
  }
  state.counters["limit_us"] = 200;
}

BENCHMARK(BM_AnalyzeBufferEverythingOn)->Unit(benchmark::kMicrosecond);

}  // namespace

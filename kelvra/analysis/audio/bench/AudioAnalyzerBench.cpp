#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/audio/AudioAnalyzer.h"
#include "analysis/audio/AudioStreamAnalyzer.h"

namespace {

constexpr std::uint32_t kFrames = 1024;
constexpr int kBuffers = 64;

std::vector<float> ToneOverNoise(std::size_t frames) {
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> signal(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const float tone = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * i / 48000.0));
    signal[2 * i] = tone + noise(rng);
    signal[2 * i + 1] = 0.5f * tone + noise(rng);
  }
  return signal;
}

// A 1024-frame stereo buffer analysed with every output and check requested
// (budget: 200 microseconds a buffer on average). The signal is a tone over
// noise, so that every check has work to do; a block of the checks completes
// every fourth buffer and a spectrum every 1.5 buffers, which the average
// includes.
void BM_AnalyzeBufferEverythingOn(benchmark::State& state) {
  const std::vector<float> signal = ToneOverNoise(kFrames * kBuffers);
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

// The same buffers as an audio stream hands them to the stream analyzer, with
// a listener: each analysis and alert is queued on the call-back delayer,
// whose calls run (and free the records) outside the timed part.
void BM_StreamAnalyzerAnalyzeAndPost(benchmark::State& state) {
  const std::vector<float> signal = ToneOverNoise(kFrames * kBuffers);
  struct Listener : qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener {
  } listener;
  qd::ctrl::CallBackDelayer delayer;
  auto analyzer =
      qd::RefCountedPtr<qd::ctrl::AudioStreamAnalyzer>::Adopt(new qd::ctrl::AudioStreamAnalyzer(&delayer));
  analyzer->AddListener(&listener);
  analyzer->AddAnalysisRequest(0x7F000000);
  qd::audio::AudioFormat format;
  format.channels = 2;
  format.rate = 48000;
  std::int64_t time = 0;
  int buffer = 0;
  for (auto _ : state) {
    analyzer->AnalyzeAndPost(format, signal.data() + 2 * kFrames * buffer, kFrames, time);
    time += 5292000 * kFrames;
    buffer = (buffer + 1) % kBuffers;
    if (buffer == 0) {
      state.PauseTiming();
      delayer.RunPending();
      state.ResumeTiming();
    }
  }
  delayer.RunPending();
  analyzer->RemoveListener(&listener);
  state.counters["limit_us"] = 200;
}

BENCHMARK(BM_StreamAnalyzerAnalyzeAndPost)->Unit(benchmark::kMicrosecond);

}  // namespace

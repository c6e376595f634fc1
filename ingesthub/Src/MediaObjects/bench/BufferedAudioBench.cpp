// Reads of 4096 stereo frames from a buffered audio source whose blocks are
// all cached, against memcpy of the same samples between plain arrays. The
// ratio of the mean times is printed at the end with the machine's load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/FakeSDKSource.h"
#include "BufferedAudioSource.h"
#include "Soundmill/AudioBuffer.h"

namespace {

using ingesthub::testing::kTicksPerSample;
constexpr std::uint32_t kFrames = 4096;
constexpr std::int64_t kSourceFrames = 16 * 65536;
double g_ours = 0, g_memcpy = 0;

void BM_CachedGetAudio(benchmark::State& state) {
  ingesthub::testing::FakeSDKSource host(true, kSourceFrames);
  host.answerAtOnce = true;
  auto buffered = ingesthub::testing::Bind(host)->CreateBufferedSource();
  buffered->Prefetch(0, kSourceFrames);
  KZ::AudioBuffer out(16, false);
  out.Init(2, kFrames);
  std::int64_t frame = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffered->GetAudio(frame * kTicksPerSample, out, false));
    benchmark::ClobberMemory();
    frame = (frame + 6007) % (kSourceFrames - kFrames);
  }
}
BENCHMARK(BM_CachedGetAudio)->MinTime(0.5);

void BM_MemcpySameSamples(benchmark::State& state) {
  std::vector<std::vector<float>> from(2, std::vector<float>(kSourceFrames, 0.25f));
  std::vector<std::vector<float>> into(2, std::vector<float>(kFrames));
  std::int64_t frame = 0;
  for (auto _ : state) {
    for (int c = 0; c < 2; ++c) std::memcpy(into[c].data(), from[c].data() + frame, kFrames * sizeof(float));
    benchmark::ClobberMemory();
    frame = (frame + 6007) % (kSourceFrames - kFrames);
  }
}
BENCHMARK(BM_MemcpySameSamples)->MinTime(0.5);

// Keeps the mean time of each run, for the ratio.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double perIteration = run.GetAdjustedRealTime();
      if (run.benchmark_name().find("CachedGetAudio") != std::string::npos) g_ours = perIteration;
      if (run.benchmark_name().find("MemcpySameSamples") != std::string::npos) g_memcpy = perIteration;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  if (g_ours > 0 && g_memcpy > 0) {
    std::printf(
        "cached GetAudio of %u stereo frames: %.0f ns, memcpy of the same samples: %.0f ns, ratio %.2fx "
        "(target <= 2x)\n",
        kFrames, g_ours, g_memcpy, g_ours / g_memcpy);
  }
  std::fflush(stdout);
  std::system("uptime");
  return 0;
}

// The audio destination's resampler on stereo 48 kHz material, in the 10 ms
// blocks a stream delivers. "realtime" is seconds of audio converted per
// second of processor time (it must stay far above 200); "allocations" counts
// heap allocations in the steady state (it must be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioDestination.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions; they pair malloc
// with free themselves, which the compiler cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using qd::audio::AudioFormat;

class BenchDevice : public qd::audio::AudioBuffer {
 public:
  explicit BenchDevice(std::uint32_t rate) {
    AudioFormat format;
    format.channels = 2;
    format.rate = rate;
    format.bits = 16;
    format.bytesPerSample = 2;
    format.sampleType = qd::audio::kSampleTypeInt16;
    SetFormat(format);
  }
  std::int32_t Start() override { return 0; }
  std::int32_t Prepare() override { return 0; }
  std::int32_t Stop() override { return 0; }
};

void Resample(benchmark::State& state) {
  const auto sourceRate = static_cast<std::uint32_t>(state.range(0));
  const auto deviceRate = static_cast<std::uint32_t>(state.range(1));
  auto* device = new BenchDevice(deviceRate);
  auto* destination = new qd::audio::AudioDestination();
  destination->SetDevice(device);
  AudioFormat format;
  format.channels = 2;
  format.rate = sourceRate;
  format.bits = 16;
  format.bytesPerSample = 2;
  format.sampleType = qd::audio::kSampleTypeInt16;
  destination->FormatChanged(0, &format);

  const std::uint32_t block = sourceRate / 100;
  std::vector<float> samples(2 * block);
  for (std::uint32_t i = 0; i < block; ++i)
    samples[2 * i] = samples[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 997.0 * i / sourceRate));
  destination->Samples(0, samples.data(), block, nullptr, nullptr, 0);  // builds the filter

  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    destination->Samples(0, samples.data(), block, nullptr, nullptr, 0);
    benchmark::ClobberMemory();
  }
  const std::uint64_t allocations = g_allocations.load() - before;
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.01, benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("the resampler allocated in the steady state");
  destination->Release();
  device->Release();
}

BENCHMARK(Resample)->Args({48000, 44100})->Args({44100, 48000})->Args({32000, 48000})->Args({48000, 48000});

}  // namespace

BENCHMARK_MAIN();

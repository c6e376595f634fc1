// Enqueueing a delayed listener call from a worker thread: the time and the
// allocations of one call, as a recorder or analyzer thread pays them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "framework/ctrl/CallBackDelayer.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions; GCC takes the
// pairing of malloc and free behind them for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct ProgressListener {
  virtual ~ProgressListener() = default;
  virtual void RecordingProgress(std::int64_t frames, std::int64_t bytes, double seconds) = 0;
};
struct Ui : ProgressListener {
  void RecordingProgress(std::int64_t, std::int64_t, double) override {}
};

void BM_EnqueueFromWorker(benchmark::State& state) {
  qd::ctrl::CallBackDelayer delayer(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
  qd::ctrl::ListenerList<ProgressListener> listeners;
  Ui ui;
  listeners.AddListener(&ui);
  std::uint64_t allocated = 0, enqueued = 0;
  std::int64_t frame = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    ++frame;
    delayer.Enqueue(listeners, &ProgressListener::RecordingProgress, frame, frame * 144000, frame / 25.0);
    allocated += allocations.load(std::memory_order_relaxed) - before;
    if (++enqueued % 4096 == 0) {
      state.PauseTiming();
      delayer.RunPending();
      state.ResumeTiming();
    }
  }
  delayer.RunPending();
  state.counters["allocations/call"] = static_cast<double>(allocated) / static_cast<double>(enqueued);
}
// The benchmark's own thread is not the owner's: it stands for a worker.
BENCHMARK(BM_EnqueueFromWorker)->Threads(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

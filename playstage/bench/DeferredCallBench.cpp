// A deferred call from enqueue to run on the player work queue, beside the
// same through boost::asio's io_context::post to one running thread. Each
// iteration queues a batch of calls and waits until the last has run. On a
// machine busy with other work the two, run one after the other, swing
// apart; BM_DeferredCallBesidePost times a batch of each in turn within every
// iteration (alternating which goes first), and its ratio, the median of the
// iterations' ratios (a burst of other work spoils a pair, not the figure),
// is the figure to quote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayModuleThreadQueue.h"
#include "playstage.h"

namespace {

constexpr int kBatch = 1000;

// Signals when the batch's last call ran.
struct Batch {
  std::mutex lock;
  std::condition_variable done;
  int ran = 0;
  void Ran() {
    std::lock_guard<std::mutex> hold(lock);
    if (++ran == kBatch) done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return ran == kBatch; });
    ran = 0;
  }
};

class CountingCall : public QV::DeferredCallBase {
 public:
  explicit CountingCall(Batch& batch) : batch_(batch) {}
  void Execute() override { batch_.Ran(); }
  bool IsSameCall(const DeferredCallBase&) const override { return false; }

 private:
  Batch& batch_;
};

void BM_DeferredCall(benchmark::State& state) {
  QV::playstage::Initialize();
  auto queue = QV::PlayModuleThreadQueue::Instance();
  Batch batch;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) queue->Enqueue(std::make_shared<CountingCall>(batch));
    batch.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  QV::playstage::Shutdown();
}
BENCHMARK(BM_DeferredCall)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AsioPost(benchmark::State& state) {
  boost::asio::io_context context;
  auto guard = boost::asio::make_work_guard(context);
  std::thread worker([&] { context.run(); });
  Batch batch;
  for (auto _ : state) {
    // A shared call object per post, as the queue's calls are.
    for (int i = 0; i < kBatch; ++i) {
      auto call = std::make_shared<CountingCall>(batch);
      boost::asio::post(context, [call] { call->Execute(); });
    }
    batch.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  guard.reset();
  worker.join();
}
BENCHMARK(BM_AsioPost)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DeferredCallBesidePost(benchmark::State& state) {
  QV::playstage::Initialize();
  auto queue = QV::PlayModuleThreadQueue::Instance();
  boost::asio::io_context context;
  auto guard = boost::asio::make_work_guard(context);
  std::thread worker([&] { context.run(); });
  Batch batch;
  using Clock = std::chrono::steady_clock;
  Clock::duration deferred{}, posted{};
  Clock::duration lastDeferred{}, lastPosted{};
  std::vector<double> ratios;
  auto timeDeferred = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) queue->Enqueue(std::make_shared<CountingCall>(batch));
    batch.Wait();
    lastDeferred = Clock::now() - start;
    deferred += lastDeferred;
  };
  auto timePosted = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      auto call = std::make_shared<CountingCall>(batch);
      boost::asio::post(context, [call] { call->Execute(); });
    }
    batch.Wait();
    lastPosted = Clock::now() - start;
    posted += lastPosted;
  };
  bool deferredFirst = true;
  for (auto _ : state) {
    if (deferredFirst) {
      timeDeferred();
      timePosted();
    } else {
      timePosted();
      timeDeferred();
    }
    deferredFirst = !deferredFirst;
    if (lastPosted.count() > 0)
      ratios.push_back(static_cast<double>(lastDeferred.count()) / lastPosted.count());
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["deferred_us"] = std::chrono::duration<double, std::micro>(deferred).count() / iterations;
  state.counters["post_us"] = std::chrono::duration<double, std::micro>(posted).count() / iterations;
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  guard.reset();
  worker.join();
  QV::playstage::Shutdown();
}
BENCHMARK(BM_DeferredCallBesidePost)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

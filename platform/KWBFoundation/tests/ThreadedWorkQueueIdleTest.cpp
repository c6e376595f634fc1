/*
 * Shows that a ThreadedWorkQueue runs its idle process by the process clock, which the test
 * replaces with one it moves by hand. CountingProcess counts the runs, and WaitForRuns gives the
 * worker real time to carry out a run that is due.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBFoundation/ThreadedWorkQueue.h"
#include "base/Clock.h"

namespace {

class CountingProcess : public KWB::ThreadedQueueRequest {
 public:
  void Execute() override {
    std::lock_guard<std::mutex> hold(mutex);
    runs.fetch_add(1);
    ran.notify_all();
  }
  std::atomic<int> runs{0};
  std::mutex mutex;
  std::condition_variable ran;
};

// Real time, only for the worker to get round to a run already due.
bool WaitForRuns(CountingProcess& process, int runs) {
  std::unique_lock<std::mutex> hold(process.mutex);
  // The predicate is checked under the mutex that Execute holds while counting, so a run between
  // check and wait cannot be missed.
  return process.ran.wait_for(hold, std::chrono::seconds(5), [&] { return process.runs.load() >= runs; });
}

TEST(ThreadedWorkQueueIdle, RunsTheIdleProcessEveryIntervalOfTheProcessClock) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  auto queue = KWB::CreateThreadedWorkQueue();
  ASSERT_EQ(queue->Initialize(0, 0, "IdleTest", "Test"), 0);
  KWB::InterfaceRef<CountingProcess> process(new CountingProcess());
  queue->SetIdleProcess(process.Get(), 250);
  // The worker must have set its timer before the clock moves; otherwise the 250 ms would be
  // counted from a later moment. The clock takes microseconds, so 249'000 falls 1 ms short.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(249'000);
  EXPECT_EQ(process->runs.load(), 0);
  clock.Advance(1'000);
  EXPECT_TRUE(WaitForRuns(*process, 1));
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  EXPECT_EQ(process->runs.load(), 1);
  clock.Advance(250'000);
  EXPECT_TRUE(WaitForRuns(*process, 2));
  queue->SetIdleProcess(nullptr, 0);
  clock.Advance(1'000'000);
  queue->Stop();
  EXPECT_EQ(process->runs.load(), 2);
}

}  // namespace

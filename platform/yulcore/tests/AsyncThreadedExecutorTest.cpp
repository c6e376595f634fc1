// The executors on the shared executor, run by hand: order, concurrency,
// delays on the manual clock, pause, failing calls and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "yulcore/Trace.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace yulcore::threads {
namespace {

struct ExecutorTest : ::testing::Test {
  base::ScopedManualExecutor pool;
  base::ManualClock clock;
  base::ScopedClock useClock{clock};
  std::vector<std::string> ran;
  AsyncThreadedExecutor::Task Record(std::string name) {
    return [this, name] { ran.push_back(name); };
  }
};

TEST_F(ExecutorTest, SubExecutorRunsItsCallsInOrderAtMostConcurrencyAtOnce) {
  for (const std::int32_t concurrency : {1, 2}) {
    SCOPED_TRACE(concurrency);
    ran.clear();
    AsyncThreadedExecutorPtr serial = CreateSubExecutor(CreateCPUBoundExecutor(), concurrency);
    for (const char* name : {"a", "b", "c", "d"}) serial->Post(Record(name));
    EXPECT_EQ(serial->Pending(), 4u);
    // Each runner on the CPU-bound executor is one more call on the pool.
    std::size_t most = 0;
    while (pool.Pending() > 0) {
      most = std::max(most, pool.Pending());
      pool.RunOne();
    }
    EXPECT_EQ(most, static_cast<std::size_t>(concurrency));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(serial->Pending(), 0u);
  }
  EXPECT_EQ(CreateSubExecutor(nullptr, 1), nullptr);
  EXPECT_EQ(CreateSubExecutor(CreateCPUBoundExecutor(), 0), nullptr);
}

TEST_F(ExecutorTest, DelayedCallsJoinTheQueueWhenTheClockReachesThem) {
  AsyncThreadedExecutorPtr serial = CreateSubExecutor(CreateCPUBoundExecutor(), 1);
  serial->PostDelayed(Record("after 10 s"), 10000);
  serial->PostDelayed(Record("after 2 s"), 2000);
  serial->PostDelayed(Record("at once"), 0);
  pool.RunAll();
  EXPECT_EQ(ran, std::vector<std::string>{"at once"});
  clock.Advance(1999 * 1000);
  pool.RunAll();
  EXPECT_EQ(ran.size(), 1u) << "not due yet";
  clock.Advance(1000);
  pool.RunAll();
  clock.Advance(7999 * 1000);
  pool.RunAll();
  EXPECT_EQ(ran, (std::vector<std::string>{"at once", "after 2 s"}));
  // A call may post itself again later, as a retry does.
  serial->PostDelayed([&] { serial->PostDelayed(Record("retried"), 10000); }, 0);
  clock.Advance(1000);
  pool.RunAll();
  EXPECT_EQ(ran.back(), "after 10 s");
  clock.Advance(10000 * 1000);
  pool.RunAll();
  EXPECT_EQ(ran.back(), "retried");
}

TEST_F(ExecutorTest, PausedCallsWaitAndAFailingCallIsLoggedWithoutStoppingTheQueue) {
  std::vector<std::string> log;
  debug::SetTraceHandler([&](std::string_view line) { log.emplace_back(line); });
  AsyncThreadedExecutorPtr serial = CreateSubExecutor(CreateCPUBoundExecutor(), 1);
  serial->Pause();
  serial->Post([] { throw std::runtime_error("disk gone"); });
  serial->Post(Record("next"));
  pool.RunAll();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(serial->Pending(), 2u);
  serial->Resume();
  pool.RunAll();
  EXPECT_EQ(ran, std::vector<std::string>{"next"});
  debug::SetTraceHandler({});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("disk gone"), std::string::npos) << log[0];
}

TEST_F(ExecutorTest, StopDropsWhatWaitsAndIgnoresLaterPosts) {
  AsyncThreadedExecutorPtr serial = CreateSubExecutor(CreateCPUBoundExecutor(), 1);
  serial->Post(Record("queued"));
  serial->PostDelayed(Record("delayed"), 100);
  serial->Stop();
  serial->Post(Record("late"));
  serial->PostDelayed(Record("late delayed"), 1);
  clock.Advance(1000 * 1000);
  pool.RunAll();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(clock.PendingTimers(), 0u) << "stopping cancels the timers";

  // An executor released with a runner still queued on the pool: the runner
  // finds nothing.
  AsyncThreadedExecutorPtr dropped = CreateSubExecutor(CreateCPUBoundExecutor(), 1);
  dropped->Post(Record("never"));
  dropped.reset();
  pool.RunAll();
  EXPECT_TRUE(ran.empty());

  // A call may stop its own executor.
  AsyncThreadedExecutorPtr self = CreateSubExecutor(CreateCPUBoundExecutor(), 1);
  self->Post([&] {
    self->Stop();
    ran.push_back("stopped itself");
  });
  self->Post(Record("after"));
  pool.RunAll();
  EXPECT_EQ(ran, std::vector<std::string>{"stopped itself"});
}

// On the real worker pool, Stop returns only after the running call ended.
TEST(AsyncThreadedExecutor, StopWaitsForTheRunningCall) {
  AsyncThreadedExecutorPtr serial = CreateSubExecutor(CreateCPUBoundExecutor(), 1);
  std::atomic<bool> started{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};
  serial->Post([&] {
    started = true;
    while (!stopping) std::this_thread::yield();
    // Still busy for a while after Stop was called.
    for (int i = 0; i < 20000; ++i) std::this_thread::yield();
    finished = true;
  });
  while (!started) std::this_thread::yield();
  stopping = true;
  serial->Stop();
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace yulcore::threads

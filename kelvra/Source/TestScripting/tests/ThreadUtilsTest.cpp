/*
 * Checks how functions are handed to the UI thread, with the test's own thread in that role.
 * Between Initialize and Terminate, worker threads queue calls on the shared UiQueue and the test
 * drains it. A synchronous caller blocks until its function has run or Terminate releases it, so
 * the test has to drain or terminate before it joins a worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Source/TestScripting/ThreadUtils.h"
#include "base/UiQueue.h"

namespace kelvra {
namespace {

// The test's thread is the UI thread: it drains the UI queue.
class ThreadUtilsTest : public ::testing::Test {
 protected:
  // The queue is shared by the whole process, so it is emptied here and the next test starts with
  // no executor and nothing pending.
  ~ThreadUtilsTest() override {
    ThreadUtils::Terminate();
    base::UiQueue::Get().Drain();
  }
  // Drains (real time, bounded) until `done` holds.
  template <class Done>
  bool DrainUntil(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i)
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(1));
    // Asks once more, so a condition met by the very last drain still counts.
    return done();
  }
};

TEST_F(ThreadUtilsTest, WithoutAnExecutorNothingRuns) {
  bool ran = false;
  ThreadUtils::CallFunctionOnUIThread_Syncronous([&] { ran = true; });
  ThreadUtils::CallFunctionOnUIThread([&] { ran = true; });
  base::UiQueue::Get().Drain();
  EXPECT_FALSE(ran);
}

TEST_F(ThreadUtilsTest, OnTheUIThreadTheSynchronousFormRunsAtOnceAndTheOtherLater) {
  ThreadUtils::Initialize();
  const std::size_t queued = base::UiQueue::Get().Pending();
  bool ran = false;
  ThreadUtils::CallFunctionOnUIThread_Syncronous([&] { ran = true; });
  EXPECT_TRUE(ran);
  // An unchanged count shows that the call ran directly and did not pass through the queue.
  EXPECT_EQ(base::UiQueue::Get().Pending(), queued);
  bool later = false;
  ThreadUtils::CallFunctionOnUIThread([&] { later = true; });
  EXPECT_FALSE(later);
  base::UiQueue::Get().Drain();
  EXPECT_TRUE(later);
}

TEST_F(ThreadUtilsTest, EightWorkersEachReturnAfterTheirOwnFunctionRan) {
  ThreadUtils::Initialize();
  const std::thread::id ui = std::this_thread::get_id();
  constexpr int kWorkers = 8;
  std::atomic<int> finished{0};
  std::vector<int> ranOnUi(kWorkers, 0);
  std::vector<int> sawOwn(kWorkers, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 20; ++round) {
        // No round equals -1, so a call that returned before its function ran would be noticed.
        int value = -1;
        ThreadUtils::CallFunctionOnUIThread_Syncronous([&] {
          value = round;
          if (std::this_thread::get_id() == ui) ++ranOnUi[w];
        });
        if (value == round) ++sawOwn[w];
      }
      finished.fetch_add(1);
    });
  }
  // Draining comes before the joins: the workers are blocked on this thread, and joining first
  // would wait for ever.
  EXPECT_TRUE(DrainUntil([&] { return finished.load() == kWorkers; }));
  for (std::thread& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    EXPECT_EQ(ranOnUi[w], 20);
    EXPECT_EQ(sawOwn[w], 20);
  }
}

TEST_F(ThreadUtilsTest, TerminateReleasesAWaitingCaller) {
  ThreadUtils::Initialize();
  std::atomic<bool> returned{false};
  bool ran = false;
  const std::size_t before = base::UiQueue::Get().Pending();
  std::thread worker([&] {
    ThreadUtils::CallFunctionOnUIThread_Syncronous([&] { ran = true; });
    returned = true;
  });
  // The call is queued and its caller waits.
  for (int i = 0; i < 10000 && base::UiQueue::Get().Pending() == before; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  EXPECT_FALSE(returned.load());
  ThreadUtils::Terminate();
  worker.join();
  EXPECT_TRUE(returned.load());
  // The call may still be in the queue, but after Terminate draining it must not run the function.
  base::UiQueue::Get().Drain();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kelvra

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/UiQueue.h"
#include "framework/ctrl/CallBackDelayer.h"

namespace qd::ctrl {
namespace {

// Calls posted from a worker run only when the UI queue is drained, in
// order, on the draining thread.
TEST(CallBackDelayerTest, CallsFromWorkersRunInOrderOnTheUiThread) {
  base::UiQueue::Get().Drain();
  CallBackDelayer delayer;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  qd::os::Event done;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      delayer.PostFunction(
          [&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
          },
          i == 2 ? &done : nullptr);
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(delayer.PendingCount(), 3u);
  EXPECT_FALSE(delayer.WakeUp().Wait(0));         // signalled
  EXPECT_EQ(base::UiQueue::Get().Pending(), 1u);  // one run scheduled for all three
  base::UiQueue::Get().Drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FALSE(done.Wait(0));
  done.Close();
}

TEST(CallBackDelayerTest, DiscardedCallsNeverRunAndAGoneDelayerIsSkipped) {
  base::UiQueue::Get().Drain();
  int runs = 0;
  {
    CallBackDelayer delayer;
    delayer.PostFunction([&] { ++runs; });
    delayer.DiscardPending();
    delayer.PostFunction([&] { ++runs; });
  }
  base::UiQueue::Get().Drain();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace qd::ctrl

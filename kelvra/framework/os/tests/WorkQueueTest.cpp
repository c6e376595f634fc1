#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "framework/os/WorkQueue.h"
#include "framework/property/RefCounted.h"

namespace {

using qd::os::kInfinite;
using Queue = qd::os::WorkQueue<qd::RefCounted>;

struct Item : qd::RefCounted {
  explicit Item(int v) : RefCounted(1), value(v) {}
  int value;
};

TEST(WorkQueueTest, PopResultsTable) {
  // Each step: push n items, or close (discarding or not), or reopen, then
  // the results of the pops that follow.
  struct Case {
    const char* what;
    int pushed;
    int closeMode;  // 0 none, 1 close, 2 close discarding
    std::vector<std::int32_t> pops;
  };
  const Case cases[] = {
      {"empty open queue times out", 0, 0, {-2, -2}},
      {"items left are counted", 3, 0, {2, 1, 0, -2}},
      {"closed with 2 items drains them, then fails", 2, 1, {1, 0, -1, -1}},
      {"closed discarding fails at once", 2, 2, {-1}},
      {"closed empty fails at once", 0, 1, {-1}},
  };
  for (const Case& c : cases) {
    Queue queue;
    for (int i = 0; i < c.pushed; ++i) {
      Item* item = new Item(i);
      EXPECT_EQ(queue.Push(item), 0);
      item->Release();
    }
    if (c.closeMode != 0) queue.Close(c.closeMode == 2);
    for (std::size_t i = 0; i < c.pops.size(); ++i) {
      qd::RefCounted* out = nullptr;
      EXPECT_EQ(queue.Pop(&out, 0), c.pops[i]) << c.what << ", pop " << i;
      if (out != nullptr) out->Release();
    }
  }
}

TEST(WorkQueueTest, OrderReferencesAndRefusals) {
  Queue queue;
  Item* a = new Item(1);
  Item* b = new Item(2);
  Item* c = new Item(3);
  queue.Push(a);
  queue.Push(b);
  queue.Push(c, true);  // at the front
  // The queue holds a reference of its own to each.
  EXPECT_EQ(a->AddRef(), 3);
  a->Release();

  qd::RefCounted* out = nullptr;
  EXPECT_EQ(queue.Pop(&out, 0), 2);
  EXPECT_EQ(out, c);
  // A second pop into the same slot releases what it held.
  EXPECT_EQ(queue.Pop(&out, 0), 1);
  EXPECT_EQ(out, a);
  EXPECT_EQ(c->AddRef(), 2);  // only the test's own reference left (+1 now)
  c->Release();

  queue.Close(true);
  EXPECT_EQ(queue.Push(c), -1);
  EXPECT_EQ(b->AddRef(), 2);  // the discarded item's reference was dropped
  b->Release();
  queue.Reopen();
  EXPECT_EQ(queue.Push(c), 0);
  EXPECT_EQ(queue.Pop(&out, 0), 0);
  EXPECT_EQ(out, c);
  out->Release();
  a->Release();
  b->Release();
  c->Release();
}

TEST(WorkQueueTest, TimedPopEndsOnTheProcessClock) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  Queue queue;
  std::int32_t result = 0;
  std::thread consumer([&] {
    qd::RefCounted* out = nullptr;
    result = queue.Pop(&out, 500);
  });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(500000);
  consumer.join();
  EXPECT_EQ(result, -2);
}

TEST(WorkQueueTest, CloseWakesEveryWaitingConsumerAndReopenForgetsTheWakeUps) {
  // Timed waits on the manual clock show when every consumer is asleep; the
  // clock never moves, so only Close can end their waits.
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  Queue queue;
  constexpr int kWaiters = 12;
  std::atomic<int> closedResults{0};
  std::vector<std::thread> consumers;
  for (int i = 0; i < kWaiters; ++i) {
    consumers.emplace_back([&] {
      qd::RefCounted* out = nullptr;
      if (queue.Pop(&out, 60000) == -1) ++closedResults;
    });
  }
  ASSERT_TRUE(clock.WaitForPendingTimers(kWaiters));
  queue.Close(false);
  for (std::thread& t : consumers) t.join();
  EXPECT_EQ(closedResults.load(), kWaiters);

  // After Reopen no stale wake-up is mistaken for an item.
  queue.Reopen();
  qd::RefCounted* out = nullptr;
  EXPECT_EQ(queue.Pop(&out, 0), -2);
  Item* item = new Item(7);
  queue.Push(item);
  item->Release();
  EXPECT_EQ(queue.Pop(&out, 0), 0);
  EXPECT_EQ(static_cast<Item*>(out)->value, 7);
  out->Release();
}

}  // namespace

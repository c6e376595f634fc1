// The waitable event: its flag, its waiters and its time-outs on the
// process clock; meant to be run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "framework/sync/Event.h"
#include "testing/Wait.h"

namespace kelvra {
namespace {

using kelvra::testkit::WaitFor;

// `count` threads waiting on `event` without limit; their results land in
// `results` (1 true, 0 false) as they return.
struct Waiters {
  Waiters(Event& event, int count, std::uint32_t timeout = Event::kInfinite) {
    for (int i = 0; i < count; ++i)
      threads.emplace_back([&event, this, timeout] {
        const bool result = event.Wait(timeout);
        (result ? released : timedOut).fetch_add(1);
      });
  }
  ~Waiters() {
    for (std::thread& t : threads) t.join();
  }
  std::vector<std::thread> threads;
  std::atomic<int> released{0};
  std::atomic<int> timedOut{0};
};

TEST(EventTest, ASignalledEventLetsEveryWaitThroughUntilReset) {
  Event event(false);
  EXPECT_FALSE(event.Wait(0)) << "time-out 0 only looks";
  EXPECT_EQ(event.Waiters(), 0u);
  event.Set();
  event.Set();  // nothing more happens
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(event.Wait(Event::kInfinite));
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(Event(true).Wait(0)) << "made signalled";
}

TEST(EventTest, ASetWakesEveryoneWaitingEvenWhenResetAtOnce) {
  Event event(false);
  {
    Waiters waiting(event, 4);
    ASSERT_TRUE(WaitFor([&] { return event.Waiters() == 4; }));
    event.Set();
    event.Reset();  // those who waited at the Set still go
    ASSERT_TRUE(WaitFor([&] { return waiting.released == 4; }));
  }
  EXPECT_EQ(event.Waiters(), 0u);
  // After the reset a new waiter blocks until the next Set.
  {
    Waiters waiting(event, 1);
    ASSERT_TRUE(WaitFor([&] { return event.Waiters() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(waiting.released, 0);
    event.Set();
  }
}

TEST(EventTest, ATimedWaitEndsOnTheProcessClockAndLeavesTheWaitersCountAsItWas) {
  base::ManualClock clock(1000000);
  base::ScopedClock use(clock);
  Event event(false);
  {
    Waiters waiting(event, 2, 100);
    ASSERT_TRUE(clock.WaitForPendingTimers(2));
    clock.Advance(99 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(waiting.timedOut + waiting.released, 0) << "woke before its time";
    clock.Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return waiting.timedOut == 2; }));
  }
  EXPECT_EQ(event.Waiters(), 0u);
  EXPECT_EQ(clock.PendingTimers(), 0u);
  // A Set before the time is up: true, and the timer goes.
  {
    Waiters waiting(event, 1, 100);
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    event.Set();
    ASSERT_TRUE(WaitFor([&] { return waiting.released == 1; }));
  }
  EXPECT_TRUE(WaitFor([&] { return clock.PendingTimers() == 0; }));
}

TEST(EventTest, DestroyingAnEventReleasesItsWaiterWithTrue) {
  auto event = std::make_unique<Event>(false);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = event->Wait(Event::kInfinite) ? 1 : 0; });
  ASSERT_TRUE(WaitFor([&] { return event->Waiters() == 1; }));
  event.reset();
  waiter.join();
  EXPECT_EQ(result, 1);
}

// Many setters, resetters and waiters at once: no waiter is left behind and
// (under ThreadSanitizer) no access races.
TEST(EventTest, SetsResetsAndWaitsFromManyThreadsLoseNoWaiter) {
  Event event(false);
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int i = 0; i < 2; ++i)
    churn.emplace_back([&] {
      while (!stop) {
        event.Set();
        event.Reset();
        std::this_thread::yield();
      }
    });
  std::atomic<int> done{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; ++i)
    waiters.emplace_back([&] {
      for (int n = 0; n < 200; ++n) event.Wait(Event::kInfinite);
      ++done;
    });
  const bool finished = WaitFor([&] { return done == 6; });
  stop = true;
  event.Set();
  for (std::thread& t : churn) t.join();
  for (std::thread& t : waiters) t.join();
  EXPECT_TRUE(finished) << "a waiter missed every Set";
  EXPECT_EQ(event.Waiters(), 0u);
}

}  // namespace
}  // namespace kelvra

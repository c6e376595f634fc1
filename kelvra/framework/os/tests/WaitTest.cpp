#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "base/Clock.h"
#include "framework/os/Event.h"
#include "framework/os/Semaphore.h"

namespace {

using qd::os::Event;
using qd::os::Handle;
using qd::os::kInfinite;
using qd::os::Semaphore;

// A boolean wait answers "not signalled?": true on time-out or failure.
TEST(WaitTest, BooleanWaitSemanticsTable) {
  struct Case {
    const char* what;
    std::function<Handle()> make;
    std::vector<bool> waits;  // results of successive Wait(0) calls
  };
  const std::vector<Case> cases = {
      {"unsignalled event", [] { return Event(); }, {true, true}},
      {"set event stays signalled",
       [] {
         Event e;
         e.Set();
         return e;
       },
       {false, false}},
      {"set then reset event",
       [] {
         Event e;
         e.Set();
         e.Reset();
         return e;
       },
       {true}},
      {"closed event fails",
       [] {
         Event e;
         e.Set();
         e.Close();
         return e;
       },
       {true}},
      {"semaphore at 0", [] { return Semaphore(10); }, {true}},
      {"semaphore released 2 gives two waits",
       [] {
         Semaphore s(10);
         s.Release(2);
         return s;
       },
       {false, false, true}},
      {"semaphore maximum 0 is a null handle", [] { return Semaphore(0); }, {true}},
  };
  for (const Case& c : cases) {
    Handle h = c.make();
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      EXPECT_EQ(h.Wait(0), c.waits[i]) << c.what << ", wait " << i;
    }
  }
}

TEST(WaitTest, SemaphoreReleaseLimits) {
  struct Case {
    std::uint32_t maximum;
    std::int32_t first, second;
    bool firstOk, secondOk;
  };
  const Case cases[] = {
      {3, 3, 1, true, false},            // would pass the maximum
      {3, 0, 1, false, true},            // a count of 0 is refused
      {3, -1, 2, false, true},           // so is a negative one
      {0x80000005u, 5, 1, true, false},  // top bit cleared: maximum 5
      {0xFFFFFFFFu, 0x7FFFFFFF, 1, true, false},
  };
  for (const Case& c : cases) {
    Semaphore s(c.maximum);
    EXPECT_EQ(s.Release(c.first), c.firstOk) << c.maximum;
    EXPECT_EQ(s.Release(c.second), c.secondOk) << c.maximum;
  }
}

TEST(WaitTest, TimedWaitEndsWhenTheTestClockPassesTheTimeOut) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  Event e;
  bool result = false;
  std::thread waiter([&] { result = e.Wait(250); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(249000);
  EXPECT_EQ(clock.PendingTimers(), 1u);
  clock.Advance(1000);
  waiter.join();
  EXPECT_TRUE(result);
  e.Close();
}

TEST(WaitTest, SignalEndsATimedWaitAndCancelsItsTimer) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  Semaphore s(1);
  bool result = true;
  std::thread waiter([&] { result = s.Wait(kInfinite - 1); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  s.Release(1);
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST(WaitTest, WaitForHandlesAnyAndAll) {
  Event a, b;
  Semaphore s(5);
  const Handle* handles[] = {&a, &b, &s};
  EXPECT_EQ(qd::os::WaitForHandles(handles, false, 0), -1);
  b.Set();
  EXPECT_EQ(qd::os::WaitForHandles(handles, false, 0), 1);
  EXPECT_EQ(qd::os::WaitForHandles(handles, true, 0), -1);
  a.Set();
  s.Release(1);
  EXPECT_EQ(qd::os::WaitForHandles(handles, true, 0), 0);
  // The all-wait took the semaphore's count; the events stay set.
  EXPECT_TRUE(s.Wait(0));
  EXPECT_FALSE(a.Wait(0));

  Event late;
  std::thread setter([&] { late.Set(); });
  const Handle* one[] = {&s, &late};
  EXPECT_EQ(qd::os::WaitForHandles(one, false, kInfinite), 1);
  setter.join();
}

TEST(WaitTest, TimerWaitSleepsOnTheClockAndLeavesTheEventReset) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  Event e;
  bool reset = false;
  std::thread sleeper([&] { reset = Event::TimerWait(30, e); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(30000);
  sleeper.join();
  EXPECT_TRUE(reset);
  EXPECT_TRUE(e.Wait(0));
  // A delay the timer does not take returns at once.
  EXPECT_TRUE(Event::TimerWait(0, e));
  EXPECT_NE(qd::os::TimerResolution(), 0xFFFFFFFFu);
}

// A thread that waits with a time-out on a test's clock and outlives it: the
// clock's end ends the wait as a time-out (it could never move again), and
// the thread's next wait runs on the clock installed then.
TEST(WaitTest, AWaitOnAClockThatGoesTimesOutAndTheNextTakesTheNewClock) {
  Event never;
  auto first = std::make_unique<base::ManualClock>();
  std::optional<base::ScopedClock> use(std::in_place, *first);
  std::atomic<int> waits{0};
  bool firstTimedOut = false, secondTimedOut = false;
  std::thread waiter([&] {
    firstTimedOut = never.Wait(500);
    ++waits;
    secondTimedOut = never.Wait(500);
    ++waits;
  });
  ASSERT_TRUE(first->WaitForPendingTimers(1));
  use.reset();
  base::ManualClock second;
  base::ScopedClock useSecond(second);
  first.reset();
  ASSERT_TRUE(second.WaitForPendingTimers(1));
  EXPECT_EQ(waits, 1);
  second.Advance(500'000);
  waiter.join();
  EXPECT_TRUE(firstTimedOut);
  EXPECT_TRUE(secondTimedOut);
  never.Close();
}

}  // namespace

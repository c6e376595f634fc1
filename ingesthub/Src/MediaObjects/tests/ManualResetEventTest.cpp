/*
 * Checks an event that stays set until Reset, through both forms of waiting: Wait answers true or
 * false, WaitResult answers 0 or 0x200F0002 on a time-out. A manual clock replaces real time, so
 * time-outs in milliseconds are stepped in microseconds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ManualResetEvent.h"
#include "base/Clock.h"

namespace QV {
namespace {

TEST(ManualResetEvent, LooksWithoutWaitingAndStaysSetUntilReset) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  struct Case {
    bool initially;
    bool setTwice;
    bool reset;
    bool answer;
  };
  const Case cases[] = {
      {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
      {true, true, true, false},    {true, false, true, false},
  };
  for (const Case& c : cases) {
    ManualResetEvent event(c.initially);
    if (c.setTwice) {
      event.Set();
      event.Set();
    }
    if (c.reset) event.Reset();
    EXPECT_EQ(event.Wait(0), c.answer) << c.initially << c.setTwice << c.reset;
    EXPECT_EQ(event.WaitResult(0), c.answer ? 0 : 0x200F0002);
    EXPECT_EQ(clock.PendingTimers(), 0u) << "a zero time-out never sleeps";
  }
}

TEST(ManualResetEvent, TimedWaitsEndOnTheProcessClockOrOnSet) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  ManualResetEvent event;
  std::int32_t result = 0;
  std::thread timedOut([&] { result = event.WaitResult(250); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  // One millisecond short of the 250; the sleeper must still be there.
  clock.Advance(249'000);
  EXPECT_EQ(clock.PendingTimers(), 1u);
  clock.Advance(1000);
  timedOut.join();
  EXPECT_EQ(result, 0x200F0002);

  std::thread setInTime([&] { result = event.WaitResult(250); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  event.Set();
  setInTime.join();
  EXPECT_EQ(result, 0);

  event.Reset();
  bool passed = false;
  // An unlimited wait is not checked for a timer first. Set may come before or after the wait
  // begins, and both orders pass because the event stays set.
  std::thread unlimited([&] { passed = event.Wait(-1); });
  event.Set();
  unlimited.join();
  EXPECT_TRUE(passed);
}

}  // namespace
}  // namespace QV

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/Clock.h"

namespace {

TEST(ManualClockTest, TimersFireInDueOrderWhenAdvancedPastThem) {
  base::ManualClock clock(1000);
  std::vector<int> fired;
  clock.StartTimer(1300, [&] { fired.push_back(3); });
  clock.StartTimer(1100, [&] { fired.push_back(1); });
  clock.StartTimer(1200, [&] { fired.push_back(2); });
  clock.Advance(150);
  EXPECT_EQ(fired, (std::vector<int>{1}));
  clock.Advance(1000);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(clock.Microseconds(), 2150);
}

TEST(ManualClockTest, TimerAlreadyDueFiresAtOnceAndCancelledTimerNever) {
  base::ManualClock clock(500);
  int fired = 0;
  clock.StartTimer(400, [&] { ++fired; });
  EXPECT_EQ(fired, 1);
  base::TimerId id = clock.StartTimer(600, [&] { fired += 10; });
  clock.CancelTimer(id);
  clock.Advance(1000);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST(ManualClockTest, CallbackMayScheduleAnotherTimerThatIsAlsoDue) {
  base::ManualClock clock;
  int chain = 0;
  std::function<void()> step = [&] {
    if (++chain < 3) clock.StartTimer(clock.Microseconds(), step);
  };
  clock.StartTimer(10, step);
  clock.Advance(10);
  EXPECT_EQ(chain, 3);
}

TEST(ManualClockTest, FileTimeMovesWithTheClock) {
  base::ManualClock clock(0, 1000);
  clock.Advance(5);
  EXPECT_EQ(clock.FileTime(), 1050u);
}

TEST(ManualClockTest, WaitForPendingTimersSeesAnotherThreadGoToSleep) {
  base::ManualClock clock;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    std::atomic<bool> done{false};
    clock.StartTimer(100, [&] { done = true; });
    while (!done) std::this_thread::yield();
    woke = true;
  });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  EXPECT_FALSE(woke);
  clock.Advance(100);
  sleeper.join();
  EXPECT_TRUE(woke);
}

// Another thread's timer pending is not the one waited for: the wait is for
// the timer due at the time given.
TEST(ManualClockTest, WaitForTimerDueTellsOneSleeperFromAnother) {
  base::ManualClock clock;
  clock.StartTimer(10, [] {});
  EXPECT_FALSE(clock.WaitForTimerDue(100, std::chrono::milliseconds(20)));
  std::thread sleeper([&] { clock.StartTimer(100, [] {}); });
  EXPECT_TRUE(clock.WaitForTimerDue(100));
  sleeper.join();
  EXPECT_FALSE(clock.WaitForTimerDue(99, std::chrono::milliseconds(0)));
  clock.Advance(100);
  EXPECT_FALSE(clock.WaitForTimerDue(100, std::chrono::milliseconds(0)));
}

TEST(RealClockTest, TimerFiresAndCurrentClockFollowsInstalledClock) {
  base::Clock& real = base::RealClock();
  std::atomic<bool> fired{false};
  real.StartTimer(real.Microseconds() + 1000, [&] { fired = true; });
  for (int i = 0; i < 5000 && !fired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(fired);
  EXPECT_GT(real.FileTime(), 116444736000000000ull);

  base::ManualClock manual(42);
  {
    base::ScopedClock scoped(manual);
    EXPECT_EQ(base::CurrentClock().Microseconds(), 42);
  }
  EXPECT_EQ(&base::CurrentClock(), &real);
}

// A thread that outlives a test's clock while it waits on it (as the render
// thread of a process-wide object does): the clock's end ends the wait, and
// the time-out's own end then leaves the gone clock alone.
TEST(TimeoutTest, AClockThatGoesEndsTheWaitsOnItAndIsNotTouchedAfter) {
  auto clock = std::make_unique<base::ManualClock>();
  std::optional<base::ScopedClock> use(std::in_place, *clock);
  std::mutex lock;
  std::condition_variable wake;
  bool timedOut = false;
  std::thread waiter([&] {
    const base::Timeout timeout(60'000'000, [&] {
      std::lock_guard hold(lock);
      timedOut = true;
      wake.notify_all();
    });
    std::unique_lock hold(lock);
    wake.wait(hold, [&] { return timedOut; });
  });
  ASSERT_TRUE(clock->WaitForPendingTimers(1));
  use.reset();
  clock.reset();
  waiter.join();
  EXPECT_TRUE(timedOut);
}

// Ended before its time or its clock's end, a time-out never runs; one that
// is due runs once; the next time-out takes the clock installed then.
TEST(TimeoutTest, RunsOnceWhenDueAndNeverOnceEnded) {
  int fired = 0;
  {
    base::ManualClock clock;
    base::ScopedClock use(clock);
    {
      const base::Timeout ended(100, [&] { fired += 10; });
      clock.Advance(99);
    }
    const base::Timeout due(100, [&] { ++fired; });
    clock.Advance(100);
    clock.Advance(100);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.PendingTimers(), 0u);
  }
  std::atomic<bool> real{false};
  const base::Timeout onTheRealClock(1000, [&] { real = true; });
  for (int i = 0; i < 5000 && !real; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(real);
  EXPECT_EQ(fired, 1);
}

}  // namespace

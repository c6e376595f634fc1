#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Jaxtel/ZqTime.h"
#include "base/Clock.h"

namespace {

// Ticks, wall time and sleeps all follow the process clock.
TEST(JaxtelTime, TicksWallTimeAndSleepsFollowTheProcessClock) {
  // 2026-12-20 12:00:00 UTC as a file time.
  constexpr std::uint64_t kNoon = 116444736000000000ull + 1797768000ull * 10000000ull;
  base::ManualClock clock(5'000'000, kNoon);
  base::ScopedClock scoped(clock);
  EXPECT_EQ(ZqCore::Time::getTicks(), 5000);
  EXPECT_EQ(ZqCore::Time::getUTCTime(), 1797768000000);
  clock.Advance(1'500);
  EXPECT_EQ(ZqCore::Time::getTicks(), 5001);
  EXPECT_EQ(ZqCore::Time::getUTCTime(), 1797768000001);

  std::atomic<bool> slept{false};
  std::thread sleeper([&] {
    ZqCore::Thread::sleep(3000);
    slept = true;
  });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(2'999'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(slept);  // a millisecond short
  clock.Advance(1'000);
  sleeper.join();
  EXPECT_TRUE(slept);

  // Woken early: the clock never moves.
  std::atomic<bool> early{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    early = true;
  });
  ZqCore::Thread::sleep(60'000, [&] { return early.load(); });
  waker.join();
  EXPECT_EQ(ZqCore::Time::getTicks(), 8001);
}

}  // namespace

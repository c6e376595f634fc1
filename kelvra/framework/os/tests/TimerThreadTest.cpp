#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "framework/os/Clock.h"
#include "framework/os/TimerThread.h"

namespace {

using qd::os::TimerThread;

struct Tick {
  std::uint32_t mask;
  std::int64_t at;
};

// Records every tick; optionally stalls (moves the test clock) on one tick,
// as a client whose work takes that long would.
struct Recorder : TimerThread::Timed {
  explicit Recorder(base::ManualClock& clock) : clock(clock) {}
  void OnTimer(std::uint32_t mask) override {
    std::lock_guard lock(mutex);
    ticks.push_back({mask, clock.Microseconds()});
    if (ticks.size() == stallOnTick) clock.Advance(stallFor);
  }
  std::vector<Tick> Ticks() {
    std::lock_guard lock(mutex);
    return ticks;
  }
  base::ManualClock& clock;
  std::mutex mutex;
  std::vector<Tick> ticks;
  std::size_t stallOnTick = 0;
  std::int64_t stallFor = 0;
};

class TimerThreadTest : public ::testing::Test {
 protected:
  // Lets the timer thread sleep, then moves the clock to its wake-up time.
  void RunToNextWakeUp() {
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    clock.Set(*clock.NextTimerDue());
  }
  // After a wake-up the thread has delivered its tick once it sleeps again.
  void Settle() { ASSERT_TRUE(clock.WaitForPendingTimers(1)); }

  base::ManualClock clock{0};
  base::ScopedClock scoped{clock};
  Recorder client{clock};
};

TEST_F(TimerThreadTest, TicksFollowTheGridWithDivisorMasks) {
  TimerThread* timer = TimerThread::Start(15, &client, "test timer");
  ASSERT_NE(timer, nullptr);
  timer->Resume();
  for (int i = 0; i < 8; ++i) RunToNextWakeUp();
  Settle();
  auto ticks = client.Ticks();
  ASSERT_EQ(ticks.size(), 8u);
  const std::uint32_t masks[] = {0, 1, 0, 3, 0, 1, 0, 7};
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(ticks[n - 1].mask, masks[n - 1]) << n;
    // Sleeps are whole milliseconds, so each tick lands within 1 ms before its due time.
    std::int64_t due = n * 66666;
    EXPECT_LE(ticks[n - 1].at, due) << n;
    EXPECT_GT(ticks[n - 1].at, due - 1000) << n;
  }
  timer->Stop();
  timer->Release();
}

TEST_F(TimerThreadTest, SlowClientMakesTheTimerDropTicksAndResync) {
  client.stallOnTick = 3;
  client.stallFor = 200000;  // the third tick's work takes 200 ms
  TimerThread* timer = TimerThread::Start(15, &client, "test timer");
  timer->Resume();
  for (int i = 0; i < 4; ++i) RunToNextWakeUp();
  Settle();
  auto ticks = client.Ticks();
  // Ticks 4 and 5 are dropped; tick 6 (due 399996) is 996 us away, too close
  // to sleep, so it fires at once; tick 7 sleeps again.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> expected = {
      {0, 66000}, {1, 133000}, {0, 199000}, {1, 399000}, {0, 466000}};
  ASSERT_GE(ticks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ticks[i].mask, expected[i].first) << i;
    EXPECT_EQ(ticks[i].at, expected[i].second) << i;
  }
  timer->Stop();
  timer->Release();
}

TEST_F(TimerThreadTest, ClockJumpingBackResyncsInsteadOfSleepingLong) {
  clock.Set(50000000);
  TimerThread* timer = TimerThread::Start(15, &client, "test timer");
  timer->Resume();
  RunToNextWakeUp();
  Settle();
  clock.Set(20000000);  // 30 s back: the next due time is far ahead
  RunToNextWakeUp();
  Settle();
  EXPECT_LE(*clock.NextTimerDue() - clock.Microseconds(), 66666);
  timer->Stop();
  timer->Release();
}

TEST_F(TimerThreadTest, SuspendedTicksAreCountedButNotDelivered) {
  TimerThread* timer = TimerThread::Start(15, &client, "test timer");
  for (int i = 0; i < 3; ++i) RunToNextWakeUp();
  Settle();
  EXPECT_TRUE(client.Ticks().empty());
  timer->Resume();
  RunToNextWakeUp();
  Settle();
  auto ticks = client.Ticks();
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].mask, 3u);  // tick 4
  timer->Stop();
  timer->Release();
}

TEST_F(TimerThreadTest, LongWaitIsAnnouncedAndStopEndsIt) {
  ::testing::internal::CaptureStdout();
  TimerThread* timer = TimerThread::Start(0.5, &client, "slow timer");
  Settle();
  timer->Stop();
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Going to wait a VERY long time : 2000000\n");
  timer->Release();
  EXPECT_TRUE(client.Ticks().empty());
}

TEST(TimerThreadStartTest, RefusesFrequenciesWithoutAPeriod) {
  for (double f : {0.0, -15.0, std::nan(""), 2e6})
    EXPECT_EQ(TimerThread::Start(f, nullptr, "bad"), nullptr) << f;
}

TEST(TimerThreadStartTest, DivisorMaskTable) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 0}, {2, 1}, {3, 0}, {4, 3}, {8, 7}, {12, 3}, {0x80000000u, 0x7FFFFFFFu}, {0, 0x7FFFFFFFu}};
  for (auto [tick, mask] : cases) EXPECT_EQ(TimerThread::DivisorMask(tick), mask) << tick;
}

TEST(FrameworkClockTest, ReadingsFollowTheProcessClock) {
  base::ManualClock clock(5000000123, 116444736000000000ull + 42);
  base::ScopedClock scoped(clock);
  EXPECT_EQ(qd::os::GetMicroseconds(), 5000000123);
  EXPECT_EQ(qd::os::GetMilliseconds(), 5000000);
  EXPECT_EQ(qd::os::GetSystemTime1970(), 42);
  EXPECT_EQ(qd::os::GetSystemTime1904(), 116444736000000000ll - 95616288000000000ll + 42);
  clock.Set(std::int64_t{1} << 42);  // about 50 days: milliseconds keep their low 32 bits
  EXPECT_EQ(qd::os::GetMilliseconds(),
            static_cast<std::int32_t>(static_cast<std::uint32_t>((1ll << 42) / 1000)));
}

}  // namespace

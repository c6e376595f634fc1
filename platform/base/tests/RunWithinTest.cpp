#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "base/Clock.h"
#include "base/RunWithin.h"

namespace {

// Work that ends in time returns at once without the clock moving; held
// work lets the caller go on exactly when its time on the process clock has
// passed, and ends by itself once it is let go.
TEST(RunWithinTest, WorkInTimeReturnsAtOnceAndHeldWorkIsLeftAfterItsTime) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  int ran = 0;
  EXPECT_TRUE(base::RunWithin([&ran] { ran = 1; }, 2000));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(clock.Microseconds(), 0);

  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false, done = false;
  };
  auto gate = std::make_shared<Gate>();
  auto result = std::async(std::launch::async, [gate] {
    return base::RunWithin(
        [gate] {
          std::unique_lock<std::mutex> hold(gate->mutex);
          gate->changed.wait(hold, [&] { return gate->open; });
          gate->done = true;
          gate->changed.notify_all();
        },
        2000);
  });
  const bool waits = clock.WaitForPendingTimers(1);
  bool early = false;
  if (waits) {
    clock.Advance(1999 * 1000);
    early = result.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    clock.Advance(1000);
  }
  const bool returned = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> hold(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  }
  EXPECT_TRUE(waits);
  EXPECT_FALSE(early);
  ASSERT_TRUE(returned);
  EXPECT_FALSE(result.get());
  std::unique_lock<std::mutex> hold(gate->mutex);
  EXPECT_TRUE(gate->changed.wait_for(hold, std::chrono::seconds(5), [&] { return gate->done; }));
}

}  // namespace

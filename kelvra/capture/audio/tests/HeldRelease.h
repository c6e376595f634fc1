#pragma once

// For tests of an output whose sound system holds a call (opening or closing
// a device, as SDL does when its audio thread waits on D-Bus): the hold, and
// a release of the device that must go on after its bounded time on the
// process clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>

#include "base/Clock.h"

namespace qd::audio::testing {

// Holds whoever calls Hold until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;

  void Hold() {
    std::unique_lock<std::mutex> hold(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(hold, [&] { return open; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(5), [&] { return entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex);
    open = true;
    changed.notify_all();
  }
};

// Runs `release` on a thread of its own while `gate` holds the sound system,
// checks that it waits on the process clock `clock` for exactly
// `milliseconds` and then returns, and opens the gate afterwards (also when
// the release waited for ever, so that the test ends).
inline void ExpectReleaseGoesOnAfter(base::ManualClock& clock, std::uint32_t milliseconds, Gate& gate,
                                     const std::function<void()>& release) {
  auto released = std::async(std::launch::async, release);
  const bool held = gate.WaitEntered();
  const bool waitsOnTheClock = clock.WaitForPendingTimers(1);
  bool returnedEarly = false;
  if (waitsOnTheClock) {
    clock.Advance((std::int64_t{milliseconds} - 1) * 1000);
    returnedEarly = released.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    clock.Advance(1000);
  }
  const bool returned = released.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  gate.Open();  // the sound system answers at last
  released.wait();
  EXPECT_TRUE(held) << "the sound system was never called";
  EXPECT_TRUE(waitsOnTheClock) << "the release waits without a time limit";
  EXPECT_FALSE(returnedEarly);
  EXPECT_TRUE(returned) << "the release waited for the held sound system";
}

}  // namespace qd::audio::testing

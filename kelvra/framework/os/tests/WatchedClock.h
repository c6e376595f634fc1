#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "base/Clock.h"

namespace qd::os::testing {

// A manual clock that tells the test when a thread under test has read it:
// once that thread has read the time the test set, it has taken it into its
// wait, and the test may move the clock on.
class WatchedClock : public base::ManualClock {
 public:
  std::int64_t Microseconds() override {
    const std::int64_t now = ManualClock::Microseconds();
    if (std::this_thread::get_id() != owner_) {
      std::lock_guard<std::mutex> hold(mutex_);
      if (now >= seen_) seen_ = now;
      ++reads_;
      changed_.notify_all();
    }
    return now;
  }
  std::int64_t Now() { return ManualClock::Microseconds(); }
  // Waits until another thread has read the clock at its present time.
  bool WaitUntilSeen() {
    const std::int64_t now = ManualClock::Microseconds();
    return WaitUntil([&] { return seen_ >= now; });
  }
  // Waits until another thread has read the clock `count` more times.
  bool WaitForReads(std::int64_t count) {
    std::int64_t target = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      target = reads_ + count;
    }
    return WaitUntil([&] { return reads_ >= target; });
  }
  // Waits until `condition` holds, checked under the clock's lock whenever
  // another thread reads the clock or calls Poke; at most ten seconds of
  // real time.
  bool WaitUntil(const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), condition);
  }
  void Poke() {
    std::lock_guard<std::mutex> hold(mutex_);
    changed_.notify_all();
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t seen_ = -1;
  std::int64_t reads_ = 0;
};

}  // namespace qd::os::testing

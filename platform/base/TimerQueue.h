#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace base {

using TimerCallback = std::function<void()>;
using TimerId = std::uint64_t;

// One-shot timers ordered by due time, shared by the real and the manual clock.
// Callbacks run without the queue's lock held, so a callback may start or
// cancel timers itself.
class TimerQueue {
 public:
  TimerId Add(std::int64_t due, TimerCallback callback);

  // After Cancel returns the callback is neither pending nor running (unless
  // Cancel is called from inside that very callback).
  void Cancel(TimerId id);

  // Runs every timer whose due time is at or before `now`, earliest first,
  // including timers that callbacks add with such a due time.
  void FireDue(std::int64_t now);

  // The earliest due time, if any, and the queue's change count at that moment.
  std::optional<std::int64_t> NextDue(std::uint64_t* generation = nullptr);
  std::size_t Pending();

  // Blocks until at least `count` timers are pending or `timeout` real time
  // has passed; returns whether the count was reached.
  bool WaitForPending(std::size_t count, std::chrono::milliseconds timeout);
  // Blocks until a timer due at `due` is pending or `timeout` real time has
  // passed; returns whether one was.
  bool WaitForDue(std::int64_t due, std::chrono::milliseconds timeout);

  // Blocks until the queue's change count differs from `generation` (a timer
  // added, cancelled or fired) or until the given steady-clock time. Used by
  // the real clock's service thread.
  void WaitForChange(std::chrono::steady_clock::time_point until, std::uint64_t generation);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<std::int64_t, TimerId>, TimerCallback> timers_;
  TimerId nextId_ = 1;
  std::uint64_t generation_ = 0;
  TimerId firing_ = 0;
  std::thread::id firingThread_;
};

}  // namespace base

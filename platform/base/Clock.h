#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/TimerQueue.h"

namespace base {

// The one notion of time in the process. Everything that measures elapsed
// time or waits for a moment reads the current clock, so tests can swap in a
// ManualClock and run timed behaviour in microseconds of real time.
class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic microseconds since the clock's origin.
  virtual std::int64_t Microseconds() = 0;

  // Wall-clock time in 100-nanosecond units since 1601-01-01 00:00 UTC.
  virtual std::uint64_t FileTime() = 0;

  // Runs `callback` once when Microseconds() reaches `due`; a due time in the
  // past fires as soon as possible.
  virtual TimerId StartTimer(std::int64_t due, TimerCallback callback) = 0;

  // After this returns the callback will not run and is not running.
  virtual void CancelTimer(TimerId id) = 0;
};

// The process clock: the real clock unless a test installed another one.
Clock& CurrentClock();

// The real monotonic clock. Its origin is taken when it is first used.
Clock& RealClock();

// Installs `clock` as the process clock; null restores the real clock. The
// caller keeps `clock` alive until it is uninstalled.
void SetClock(Clock* clock);

// A time-out on the process clock for a thread that waits: `callback` runs
// once, when the clock the time-out started on reaches the due time, or at
// once when that clock is destroyed first. A test's clock that goes never
// moves again, so a thread that outlives it (a render or worker thread of a
// process-wide object) would otherwise wait on a timer that cannot fire and
// then cancel it on a clock that is gone; this way its wait ends, and its
// next wait runs on the clock installed then. Destroying the time-out
// cancels it: after that its callback is neither pending nor running. It must
// not be destroyed from inside its own callback.
class Timeout {
 public:
  Timeout(std::int64_t microsecondsFromNow, TimerCallback callback);
  ~Timeout();
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A clock that moves only when told to. Timers due by the new time fire on the
// thread that advances the clock. Destroying it ends every Timeout on it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t startMicroseconds = 0, std::uint64_t fileTime = 133000000000000000ull);
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  std::int64_t Microseconds() override;
  std::uint64_t FileTime() override;
  TimerId StartTimer(std::int64_t due, TimerCallback callback) override;
  void CancelTimer(TimerId id) override;

  // Moves the clock forward (or, with a negative step, backward, as a clock
  // that jumps would) and fires every timer now due.
  void Advance(std::int64_t microseconds);
  void Set(std::int64_t microseconds);
  void SetFileTime(std::uint64_t fileTime);

  std::size_t PendingTimers();
  std::optional<std::int64_t> NextTimerDue();

  // Blocks (in real time, at most `timeout`) until `count` timers are pending,
  // i.e. until the threads under test have gone to sleep on this clock.
  bool WaitForPendingTimers(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Blocks (in real time, at most `timeout`) until a timer due at `due` is
  // pending: one thread under test, of several that sleep on this clock, has
  // gone to sleep for the time it sleeps.
  bool WaitForTimerDue(std::int64_t due, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

 private:
  std::mutex mutex_;
  std::int64_t now_;
  std::uint64_t fileTime_;
  std::int64_t fileTimeBase_;
  TimerQueue timers_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { SetClock(&clock); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace base

#include "base/Clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace base {

namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;

class MonotonicClock : public Clock {
 public:
  MonotonicClock() : origin_(std::chrono::steady_clock::now()) {
    std::thread([this] { Service(); }).detach();
  }

  std::int64_t Microseconds() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_)
        .count();
  }

  std::uint64_t FileTime() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return kFileTimeOf1970 + static_cast<std::uint64_t>(ts.tv_sec) * 10000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec) / 100;
  }

  TimerId StartTimer(std::int64_t due, TimerCallback callback) override {
    return timers_.Add(due, std::move(callback));
  }

  void CancelTimer(TimerId id) override { timers_.Cancel(id); }

 private:
  // One service thread fires every timer of the real clock.
  void Service() {
    for (;;) {
      timers_.FireDue(Microseconds());
      std::uint64_t generation = 0;
      auto next = timers_.NextDue(&generation);
      auto until = next ? origin_ + std::chrono::microseconds(*next)
                        : std::chrono::steady_clock::now() + std::chrono::hours(1);
      timers_.WaitForChange(until, generation);
    }
  }

  std::chrono::steady_clock::time_point origin_;
  TimerQueue timers_;
};

std::atomic<Clock*> g_installed{nullptr};

}  // namespace

Clock& RealClock() {
  // Never destroyed: threads may read the clock while the process exits.
  static Clock* clock = new MonotonicClock;
  return *clock;
}

Clock& CurrentClock() {
  Clock* clock = g_installed.load(std::memory_order_acquire);
  return clock ? *clock : RealClock();
}

void SetClock(Clock* clock) { g_installed.store(clock, std::memory_order_release); }

ManualClock::ManualClock(std::int64_t startMicroseconds, std::uint64_t fileTime)
    : now_(startMicroseconds), fileTime_(fileTime), fileTimeBase_(startMicroseconds) {}

std::int64_t ManualClock::Microseconds() {
  std::lock_guard lock(mutex_);
  return now_;
}

std::uint64_t ManualClock::FileTime() {
  std::lock_guard lock(mutex_);
  // Wall time moves with the monotonic reading.
  return fileTime_ + static_cast<std::uint64_t>((now_ - fileTimeBase_) * 10);
}

TimerId ManualClock::StartTimer(std::int64_t due, TimerCallback callback) {
  TimerId id = timers_.Add(due, std::move(callback));
  // A timer already due fires at once, as it would on the real clock.
  timers_.FireDue(Microseconds());
  return id;
}

void ManualClock::CancelTimer(TimerId id) { timers_.Cancel(id); }

void ManualClock::Advance(std::int64_t microseconds) {
  std::int64_t now;
  {
    std::lock_guard lock(mutex_);
    now_ += microseconds;
    now = now_;
  }
  timers_.FireDue(now);
}

void ManualClock::Set(std::int64_t microseconds) {
  {
    std::lock_guard lock(mutex_);
    now_ = microseconds;
  }
  timers_.FireDue(microseconds);
}

void ManualClock::SetFileTime(std::uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  fileTime_ = fileTime;
  fileTimeBase_ = now_;
}

std::size_t ManualClock::PendingTimers() { return timers_.Pending(); }

std::optional<std::int64_t> ManualClock::NextTimerDue() { return timers_.NextDue(); }

bool ManualClock::WaitForPendingTimers(std::size_t count, std::chrono::milliseconds timeout) {
  return timers_.WaitForPending(count, timeout);
}

}  // namespace base

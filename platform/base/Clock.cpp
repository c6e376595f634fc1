#include "base/Clock.h"

#include <atomic>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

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

struct Timeout::State {
  // Held while the callback runs, so that the time-out's end can wait for it.
  std::mutex firing;
  bool fired = false;
  TimerCallback callback;
  // Set by the owner before anyone else sees the state.
  Clock* clock = nullptr;
  // Under g_timeoutsLock: the timer, and whether the clock's list still
  // holds the time-out.
  TimerId id = 0;
  bool listed = false;

  void Fire() {
    std::lock_guard hold(firing);
    if (fired) return;
    fired = true;
    callback();
  }
};

namespace {

// The time-outs running on clocks that can go (the real clock never does).
// While a time-out is listed its clock is alive: a clock's destructor takes
// its time-outs out under this lock before its timers go, and a time-out is
// cancelled under it.
std::mutex g_timeoutsLock;

std::multimap<Clock*, std::shared_ptr<Timeout::State>>& Timeouts() {
  static auto* timeouts = new std::multimap<Clock*, std::shared_ptr<Timeout::State>>;
  return *timeouts;
}

// Ends the time-outs of a clock that is going: they fire now, on the thread
// destroying the clock.
void EndTimeoutsOf(Clock* clock) {
  std::vector<std::shared_ptr<Timeout::State>> ended;
  {
    std::lock_guard hold(g_timeoutsLock);
    auto [first, last] = Timeouts().equal_range(clock);
    for (auto it = first; it != last; ++it) {
      it->second->listed = false;
      ended.push_back(it->second);
    }
    Timeouts().erase(first, last);
  }
  for (const auto& state : ended) state->Fire();
}

}  // namespace

Timeout::Timeout(std::int64_t microsecondsFromNow, TimerCallback callback)
    : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
  Clock* clock = &CurrentClock();
  state_->clock = clock;
  const bool canGo = clock != &RealClock();
  if (canGo) {
    std::lock_guard hold(g_timeoutsLock);
    state_->listed = true;
    Timeouts().emplace(clock, state_);
  }
  // The timer holds the state, so a timer that fires after the time-out
  // ended finds it (and finds it fired).
  const TimerId id =
      clock->StartTimer(clock->Microseconds() + microsecondsFromNow, [state = state_] { state->Fire(); });
  std::lock_guard hold(g_timeoutsLock);
  state_->id = id;
}

Timeout::~Timeout() {
  Clock* clock = state_->clock;
  if (clock == &RealClock()) {
    clock->CancelTimer(state_->id);
    return;
  }
  {
    std::lock_guard hold(g_timeoutsLock);
    if (state_->listed) {
      state_->listed = false;
      auto [first, last] = Timeouts().equal_range(clock);
      for (auto it = first; it != last; ++it) {
        if (it->second == state_) {
          Timeouts().erase(it);
          break;
        }
      }
      // Under the lock, so that the clock cannot go meanwhile.
      clock->CancelTimer(state_->id);
      return;
    }
  }
  // Its clock went and ended it: wait until the callback ran, or keep it
  // from running when the end has not come to it yet.
  std::lock_guard wait(state_->firing);
  state_->fired = true;
}

ManualClock::ManualClock(std::int64_t startMicroseconds, std::uint64_t fileTime)
    : now_(startMicroseconds), fileTime_(fileTime), fileTimeBase_(startMicroseconds) {}

ManualClock::~ManualClock() { EndTimeoutsOf(this); }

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
  const std::int64_t now = Microseconds();
  // A timer not yet due is the last this thread touches of the clock: once
  // it is pending, a test that sees it (WaitForPendingTimers) may move the
  // clock on or let it go.
  if (due > now) return timers_.Add(due, std::move(callback));
  TimerId id = timers_.Add(due, std::move(callback));
  // A timer already due fires at once, as it would on the real clock.
  timers_.FireDue(now);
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

bool ManualClock::WaitForTimerDue(std::int64_t due, std::chrono::milliseconds timeout) {
  return timers_.WaitForDue(due, timeout);
}

}  // namespace base

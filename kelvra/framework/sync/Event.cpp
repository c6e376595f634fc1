#include "framework/sync/Event.h"

#include <optional>

#include "base/Clock.h"

namespace kelvra {

Event::Event(bool initiallySignalled) : signalled_(initiallySignalled ? 1 : 0) {}

Event::~Event() {
  Set();
  // A waiter released by the Set above may still be on its way out of Wait:
  // the mutex and condition go only after it has left.
  std::unique_lock<std::mutex> hold(mutex_);
  condition_.wait(hold, [this] { return waiters_ == 0; });
}

void Event::Set() {
  std::int32_t expected = 0;
  if (!signalled_.compare_exchange_strong(expected, 1)) return;
  std::lock_guard<std::mutex> hold(mutex_);
  if (waiters_ > 0) {
    ++generation_;
    condition_.notify_all();
  }
}

void Event::Reset() { signalled_.exchange(0); }

bool Event::Wait(std::uint32_t milliseconds) {
  if (signalled_.load() != 0) return true;
  if (milliseconds == 0) return false;

  std::unique_lock<std::mutex> hold(mutex_);
  if (signalled_.load() != 0) return true;
  const std::uint32_t generation = generation_;
  ++waiters_;

  // A timed wait ends through a timer of the process clock, which marks this
  // wait as expired and wakes it.
  bool expired = false;
  std::optional<base::Timeout> timeout;
  if (milliseconds != kInfinite) {
    hold.unlock();
    timeout.emplace(static_cast<std::int64_t>(milliseconds) * 1000, [this, &expired] {
      std::lock_guard<std::mutex> inner(mutex_);
      expired = true;
      condition_.notify_all();
    });
    hold.lock();
  }

  bool result = true;
  while (generation_ == generation) {
    if (expired) {
      result = false;
      break;
    }
    condition_.wait(hold);
  }
  if (timeout) {
    // The time-out takes the mutex: end it with the mutex released. After
    // that it neither runs nor is running, so `expired` may go.
    hold.unlock();
    timeout.reset();
    hold.lock();
  }
  --waiters_;
  // The destructor waits for the last waiter to leave.
  if (waiters_ == 0) condition_.notify_all();
  return result;
}

std::uint32_t Event::Waiters() {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiters_;
}

}  // namespace kelvra

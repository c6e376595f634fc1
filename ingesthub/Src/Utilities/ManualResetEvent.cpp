/*
 * Lets threads wait for a flag that stays set, releasing all waiters, until Reset clears it. The
 * flag is read and changed under the lock, so a Set that comes before the wait is not missed.
 */
#include "ManualResetEvent.h"

#include <memory>

#include "base/Clock.h"

namespace QV {

ManualResetEvent::~ManualResetEvent() { Set(); }

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  signalled_ = false;
}

void ManualResetEvent::Wait() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return signalled_; });
}

bool ManualResetEvent::Wait(std::int64_t milliseconds) {
  // A negative time waits without limit, and zero only looks at the flag.
  if (milliseconds < 0) {
    Wait();
    return true;
  }
  if (milliseconds == 0) return IsSet();
  return WaitFor(milliseconds);
}

std::int32_t ManualResetEvent::WaitResult(std::int64_t milliseconds) {
  return Wait(milliseconds) ? 0 : 0x200F0002;
}

bool ManualResetEvent::WaitFor(std::int64_t milliseconds) {
  std::unique_lock<std::mutex> hold(lock_);
  if (signalled_) return true;
  // The time-out fires on the process clock (a test's manual clock moves it),
  // so the wait is woken by whichever comes first.
  auto expired = std::make_shared<bool>(false);
  base::Timeout timeout(milliseconds * 1000, [this, expired] {
    {
      std::lock_guard<std::mutex> wake(lock_);
      *expired = true;
    }
    changed_.notify_all();
  });
  changed_.wait(hold, [&] { return signalled_ || *expired; });
  const bool set = signalled_;
  // The timeout is destroyed before the lock holder, and its callback takes the same lock, so the
  // lock is given up here first.
  hold.unlock();
  return set;
}

bool ManualResetEvent::IsSet() {
  std::lock_guard<std::mutex> hold(lock_);
  return signalled_;
}

}  // namespace QV

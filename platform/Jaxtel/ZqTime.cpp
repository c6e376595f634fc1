/*
 * Reads the process clock in milliseconds, and sleeps on it by waiting for a timeout's callback,
 * or until a question asked between short waits answers yes.
 */
#include "Jaxtel/ZqTime.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/Clock.h"

namespace ZqCore {

namespace {
// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;
}  // namespace

std::int64_t Time::getTicks() { return base::CurrentClock().Microseconds() / 1000; }

std::int64_t Time::getUTCTime() {
  // FileTime counts 100-nanosecond units, so 10000 make a millisecond: 25000 units past 1970 give
  // 2.
  return static_cast<std::int64_t>((base::CurrentClock().FileTime() - kFileTimeOf1970) / 10000);
}

void Thread::sleep(std::int64_t milliseconds, const std::function<bool()>& wakeEarly) {
  if (milliseconds <= 0) return;
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // The callback shares ownership of this state.
  auto wake = std::make_shared<Wake>();
  base::Timeout timeout(milliseconds * 1000, [wake] {
    std::lock_guard<std::mutex> hold(wake->mutex);
    wake->done = true;
    wake->cv.notify_all();
  });
  std::unique_lock<std::mutex> hold(wake->mutex);
  if (!wakeEarly) {
    wake->cv.wait(hold, [&] { return wake->done; });
    return;
  }
  while (!wake->done) {
    // The question is asked without the lock, so the timeout's callback can set done meanwhile.
    hold.unlock();
    const bool early = wakeEarly();
    hold.lock();
    if (early) return;
    wake->cv.wait_for(hold, std::chrono::milliseconds(2));
  }
}

}  // namespace ZqCore

/*
 * Polls a condition on the calling thread, sleeping briefly between looks, until it holds or a
 * steady-clock deadline passes; the second form moves that deadline whenever a progress count
 * changes.
 */
#include "testing/Wait.h"

#include <thread>

namespace kelvra::testkit {

namespace {

constexpr auto kPoll = std::chrono::microseconds(200);

}  // namespace

bool WaitFor(const std::function<bool()>& done, Seconds timeout) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
  // The condition is asked before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

bool WaitFor(const std::function<bool()>& done, const std::function<std::int64_t()>& progress,
             Seconds still) {
  const auto bound = std::chrono::duration_cast<std::chrono::nanoseconds>(still);
  auto until = std::chrono::steady_clock::now() + bound;
  // Without a progress function the deadline stays where it started.
  std::int64_t seen = progress ? progress() : 0;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (progress) {
      const std::int64_t count = progress();
      if (count != seen) {
        seen = count;
        until = now + bound;
      }
    }
    if (now > until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace kelvra::testkit

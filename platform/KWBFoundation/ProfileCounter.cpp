#include "KWBFoundation/ProfileCounter.h"

#include <chrono>

namespace KWB {

namespace {

struct Reading {
  std::int64_t ticks;
  std::chrono::steady_clock::time_point at;
  static Reading Now() { return {ProfileCounter::Read(), std::chrono::steady_clock::now()}; }
};

// Taken as the library loads, so that a rate asked for later needs no wait.
const Reading origin = Reading::Now();

}  // namespace

double ProfileCounter::TicksPerSecond() {
  constexpr std::chrono::nanoseconds kLeast = std::chrono::milliseconds(5);
  Reading now = Reading::Now();
  // The real steady clock, not the process clock: this measures the
  // counter, and a test's stopped clock would never let the wait end.
  while (now.at - origin.at < kLeast) now = Reading::Now();
  const std::chrono::duration<double> seconds = now.at - origin.at;
  return static_cast<double>(now.ticks - origin.ticks) / seconds.count();
}

}  // namespace KWB

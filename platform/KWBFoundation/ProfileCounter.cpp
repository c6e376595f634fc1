#include "KWBFoundation/ProfileCounter.h"

#include <chrono>
#include <limits>

namespace KWB {

namespace {

// The counter and the clock at one moment. A thread stopped between the two
// reads (on a busy machine the scheduler takes it away for milliseconds)
// would pair a count with a later time, and a rate over a few milliseconds
// would be out by a factor. So the clock is read between two counts, a few
// times over, and the pair read closest together is kept, its count taken
// halfway between.
struct Reading {
  std::int64_t ticks;
  std::chrono::steady_clock::time_point at;
  static Reading Now() {
    constexpr int kTries = 4;
    Reading best{};
    std::int64_t narrowest = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < kTries; ++i) {
      const std::int64_t before = ProfileCounter::Read();
      const auto at = std::chrono::steady_clock::now();
      const std::int64_t width = ProfileCounter::Read() - before;
      if (width < narrowest) {
        narrowest = width;
        best = {before + width / 2, at};
      }
    }
    return best;
  }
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

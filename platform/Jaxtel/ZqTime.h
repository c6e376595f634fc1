#pragma once
// Time and sleeping of ZqCore, on the process clock (platform/base), so
// that tests drive every wait of the engine's callers with a manual clock.
#include <cstdint>
#include <functional>

namespace ZqCore {

struct Time {
  // Milliseconds of the process clock's monotonic reading.
  static std::int64_t getTicks();
  // Milliseconds since 1970-01-01 UTC of the process clock's wall time.
  static std::int64_t getUTCTime();
};

struct Thread {
  // Sleeps `milliseconds` of the process clock (a manual clock: until it
  // was moved on that far); with `wakeEarly`, asked every 2 ms of real
  // time, until it says so.
  static void sleep(std::int64_t milliseconds, const std::function<bool()>& wakeEarly = {});
};

}  // namespace ZqCore

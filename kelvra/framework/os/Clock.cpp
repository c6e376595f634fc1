#include "framework/os/Clock.h"

#include "base/Clock.h"
#include "framework/os/FileTime.h"

namespace qd::os {

namespace {

const bool g_clockReady = InitClock();

}  // namespace

bool InitClock() {
  // The real clock takes its origin on first use; test clocks bring their own.
  base::RealClock();
  return true;
}

std::int64_t GetMicroseconds() { return base::CurrentClock().Microseconds(); }

std::int32_t GetMilliseconds() {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetMicroseconds() / 1000));
}

std::int64_t GetSystemTime1970() { return FileTimeToTicks1970(base::CurrentClock().FileTime()); }

std::int64_t GetSystemTime1904() { return FileTimeToTicks1904(base::CurrentClock().FileTime()); }

}  // namespace qd::os

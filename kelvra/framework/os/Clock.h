#pragma once

#include <cstdint>

namespace qd::os {

// The framework's time base, read from the process clock (base::Clock): its
// origin is taken once, during static initialisation. Always returns true.
bool InitClock();

// Microseconds since the origin.
std::int64_t GetMicroseconds();

// Milliseconds since the origin, low 32 bits (wraps after about 24.8 days).
std::int32_t GetMilliseconds();

// Wall-clock time in 100-nanosecond units since 1970-01-01 and 1904-01-01 UTC.
std::int64_t GetSystemTime1970();
std::int64_t GetSystemTime1904();

}  // namespace qd::os

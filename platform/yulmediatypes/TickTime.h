#pragma once

#include <cstdint>
#include <limits>

namespace yulmediatypes {

// Media time: signed 64-bit ticks, 254,016,000,000 per second (divisible by
// every common frame and sample rate).
using TickTime = std::int64_t;

inline constexpr TickTime kTicksPerSecond = 254016000000LL;
inline constexpr TickTime kTime_Invalid = std::numeric_limits<std::int64_t>::min();

}  // namespace yulmediatypes

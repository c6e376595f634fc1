#pragma once

#include <cstdint>
#include <limits>

namespace yulmediatypes {

// Media time: signed 64-bit ticks, 254,016,000,000 per second (divisible by
// every common frame and sample rate).
using TickTime = std::int64_t;

inline constexpr TickTime kTicksPerSecond = 254016000000LL;
// Ticks of the MPEG system clock's 90 kHz time stamps.
inline constexpr TickTime kTicksPer90k = kTicksPerSecond / 90000;
inline constexpr TickTime kTime_Invalid = std::numeric_limits<std::int64_t>::min();
inline constexpr TickTime kTime_Zero = 0;

// A time as a fraction of seconds in lowest terms (the denominator positive).
struct RatioTime {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  friend constexpr bool operator==(const RatioTime&, const RatioTime&) = default;
};

// `time` as seconds: ticks over the tick rate, reduced. kTime_Invalid has no
// such form and gives 0/0.
constexpr RatioTime TimeToRatioTime(TickTime time) {
  if (time == kTime_Invalid) return {0, 0};
  std::int64_t a = time < 0 ? -time : time, b = kTicksPerSecond;
  while (b != 0) {
    const std::int64_t r = a % b;
    a = b;
    b = r;
  }
  return {time / a, kTicksPerSecond / a};
}

}  // namespace yulmediatypes

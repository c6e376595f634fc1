#pragma once

#include <cstdint>
#include <limits>

#include "yulmediatypes/TickTime.h"

namespace yulmediatypes {

// `time` seconds as ticks, rounded toward zero; kTime_Invalid for a zero
// denominator or a time beyond the tick range.
constexpr TickTime RatioTimeToTime(const RatioTime& time) {
  if (time.denominator == 0) return kTime_Invalid;
  const __int128 ticks = static_cast<__int128>(time.numerator) * kTicksPerSecond / time.denominator;
  if (ticks <= std::numeric_limits<std::int64_t>::min() || ticks > std::numeric_limits<std::int64_t>::max()) {
    return kTime_Invalid;
  }
  return static_cast<TickTime>(ticks);
}

}  // namespace yulmediatypes

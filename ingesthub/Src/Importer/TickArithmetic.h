#pragma once

#include <cstdint>
#include <limits>

#include "yulmediatypes/TickTime.h"

namespace QV {

// `count` units of `unit` ticks, held at the largest time when a plug-in's
// count would not fit (a length of 2^31 frames of one second is already
// past it).
inline yulmediatypes::TickTime TicksOf(std::int64_t count, yulmediatypes::TickTime unit) {
  yulmediatypes::TickTime ticks = 0;
  if (__builtin_mul_overflow(count, unit, &ticks))
    return (count < 0) != (unit < 0) ? std::numeric_limits<yulmediatypes::TickTime>::min() + 1
                                     : std::numeric_limits<yulmediatypes::TickTime>::max();
  return ticks;
}

}  // namespace QV

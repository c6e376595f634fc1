#pragma once

#include <limits>

#include "yulmediatypes/TickTime.h"

namespace yulmediatypes {

// The open ends of time: an endless source ends at kTime_Max, and nothing
// starts before kTime_Min. kTime_Min is -kTime_Max, so negating either end
// gives the other, and both stay apart from kTime_Invalid.
inline constexpr TickTime kTime_Max = std::numeric_limits<TickTime>::max();
inline constexpr TickTime kTime_Min = -kTime_Max;

// Sums and differences that hold at the open ends instead of wrapping: an
// open end plus or minus a finite time stays that end, results beyond the
// ends become the ends, and kTime_Invalid in either place gives
// kTime_Invalid.
constexpr TickTime SaturatingAdd(TickTime a, TickTime b) {
  if (a == kTime_Invalid || b == kTime_Invalid) return kTime_Invalid;
  if (a == kTime_Max || a == kTime_Min) return (b == -a) ? kTime_Zero : a;
  if (b == kTime_Max || b == kTime_Min) return b;
  TickTime sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return a > 0 ? kTime_Max : kTime_Min;
  if (sum > kTime_Max) return kTime_Max;
  if (sum < kTime_Min) return kTime_Min;
  return sum;
}

constexpr TickTime SaturatingSubtract(TickTime a, TickTime b) {
  if (b == kTime_Invalid) return kTime_Invalid;
  return SaturatingAdd(a, -b);
}

}  // namespace yulmediatypes

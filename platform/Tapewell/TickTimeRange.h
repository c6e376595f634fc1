#pragma once

#include <cstdint>

#include "yulmediatypes/TickTime.h"

namespace YW {

// Two instants: in a render request the instants the upper and the lower
// field of one frame show (equal for a progressive frame), elsewhere a range
// from start to end.
struct TickTimeRange {
  yulmediatypes::TickTime first = 0;
  yulmediatypes::TickTime second = 0;

  // The field order the instants stand for: 1 when the first is earlier
  // (upper field first), 2 when it is later (lower first), 0 when they are
  // one instant (progressive).
  static constexpr std::uint32_t Direction(const TickTimeRange& range) {
    if (range.first < range.second) return 1;
    if (range.first > range.second) return 2;
    return 0;
  }

  friend constexpr bool operator==(const TickTimeRange&, const TickTimeRange&) = default;
};

}  // namespace YW

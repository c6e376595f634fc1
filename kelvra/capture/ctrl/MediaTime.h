#pragma once

#include <cstdint>
#include <limits>

namespace qd::ctrl {

// Media times are signed 64-bit ticks of 1/254016000000 s.
inline constexpr std::int64_t kTime_Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kTime_Invalid = std::numeric_limits<std::int64_t>::min();

}  // namespace qd::ctrl

#pragma once

#include <cstdint>

namespace qd::ctrl {

// What one check knows about one channel: whether its fault is present and
// the frames it covers, in frame positions since the engine was initialised.
struct AudioCheckState {
  std::uint8_t active = 0;
  std::int64_t start = 0;  // first frame
  std::int64_t end = 0;    // one past the last frame
  float value = 0.0f;      // severity, 0 to 1
};

}  // namespace qd::ctrl

#pragma once

namespace qd::math {

// A rectangle of four floats: left, top, right, bottom. Stored as it is in
// property sets (16 bytes).
struct Rect {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const Rect&) const = default;
};
static_assert(sizeof(Rect) == 16, "a rectangle property holds four floats");

}  // namespace qd::math

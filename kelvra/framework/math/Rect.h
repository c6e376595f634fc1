#pragma once

namespace qd::math {

// A rectangle of four single-precision floats, left (x1), top (y1), right
// (x2), bottom (y2), as property sets keep it: VECTOR4 values, and DATA
// values of 16 bytes.
struct Rect {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  constexpr bool operator==(const Rect&) const = default;
};
static_assert(sizeof(Rect) == 16, "a rectangle property holds four floats");

}  // namespace qd::math

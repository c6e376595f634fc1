#pragma once

namespace qd::math {

// A rectangle of four single-precision floats, left, top, right, bottom, as
// property sets keep it (VECTOR4 values, and DATA values of 16 bytes).
struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

static_assert(sizeof(Rect) == 16, "a rectangle is stored as 16 bytes");

}  // namespace qd::math

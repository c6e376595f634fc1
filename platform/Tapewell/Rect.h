#pragma once

#include <cstdint>

namespace YW {

// A rectangle of pixels: left and top inside it, right and bottom just past
// it. Four 32-bit fields and nothing else, so that records holding one hash
// the same way in every run.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  constexpr std::int32_t Width() const { return right - left; }
  constexpr std::int32_t Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  // Whether `inner` lies wholly inside this rectangle (its edges may touch).
  constexpr bool Contains(const Rect& inner) const {
    return inner.left >= left && inner.top >= top && inner.right <= right && inner.bottom <= bottom;
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
static_assert(sizeof(Rect) == 16);

}  // namespace YW

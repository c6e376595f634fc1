#pragma once

#include <cstdint>

namespace KWB {

// A rectangle of whole pixels: left and top inside, right and bottom just
// outside.
struct ParamRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  // In 64 bits: the edges are anybody's numbers.
  std::int64_t Width() const { return std::int64_t{right} - left; }
  std::int64_t Height() const { return std::int64_t{bottom} - top; }
  friend constexpr bool operator==(const ParamRect&, const ParamRect&) = default;
};

}  // namespace KWB

#pragma once

#include <cstdint>

namespace yulmediatypes {

// A pixel format of the media layer: a four-character code and a word of
// properties (bit depth, range and the like).
struct PixelFormat {
  std::uint32_t fourCC = 0;
  std::uint32_t properties = 0;
  friend constexpr bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// The shape of a pixel, as width over height.
struct PixelAspectRatio {
  std::int32_t numerator = 0;
  std::int32_t denominator = 0;
  friend constexpr bool operator==(const PixelAspectRatio&, const PixelAspectRatio&) = default;
};

inline constexpr PixelAspectRatio kPixelAspectRatio_Square{1, 1};
// Any shape, in cache keys of frames whose shape does not matter.
inline constexpr PixelAspectRatio kPixelAspectRatio_Any{0, 0};

}  // namespace yulmediatypes

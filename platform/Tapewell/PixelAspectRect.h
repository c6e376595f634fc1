#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KWBFoundation/ParamRect.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace YW {

// `rect` in square pixels: its width stretched by the pixel aspect ratio
// (rounded to the nearest pixel, halves away from zero), its left edge and
// height kept. A ratio without a positive numerator and denominator leaves
// the rectangle as it is.
inline KWB::ParamRect AdjustPixelAspectRectToSquarePixelRect(const KWB::ParamRect& rect,
                                                             const yulmediatypes::PixelAspectRatio& ratio) {
  if (ratio.numerator <= 0 || ratio.denominator <= 0) return rect;
  const double width = std::round(static_cast<double>(rect.Width()) * ratio.numerator / ratio.denominator);
  KWB::ParamRect square = rect;
  square.right = static_cast<std::int32_t>(std::clamp(rect.left + width, -2147483648.0, 2147483647.0));
  return square;
}

}  // namespace YW

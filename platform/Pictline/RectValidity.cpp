/*
 * Decides whether a frame can be made over a rectangle, from cheap checks of the numbers to the
 * rules of the format.
 */
#include "Pictline/RectValidity.h"

#include "Pictline/FrameLayout.h"

namespace PQ {

bool RectIsValidForPixelFormat(const yulmediatypes::PixelFormat& format, const YW::Rect& rect,
                               const yulmediatypes::PixelAspectRatio& aspect) {
  if (aspect.numerator <= 0 || aspect.denominator <= 0) return false;
  if (rect.left != 0 || rect.top != 0) return false;
  const std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
  const std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
  // Bounds both sides before they are narrowed to 32 bits for GetFrameLayout.
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return false;
  std::int32_t dvWidth = 0, dvHeight = 0;
  std::int64_t dvBytes = 0;
  // DV is settled here by its exact size; the layout and parity checks below are for other
  // formats.
  if (GetDVFrameSize(format, &dvWidth, &dvHeight, &dvBytes)) return width == dvWidth && height == dvHeight;
  FrameLayout layout;
  if (!GetFrameLayout(format, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), &layout))
    return false;
  const std::uint32_t shape = format.properties & yulmediatypes::kPixelFormatProperty_LayoutMask;
  // A 1920 x 1081 rectangle passes here as 4:2:2 and fails below as 4:2:0.
  if (shape == yulmediatypes::kPixelFormatProperty_Layout422 && width % 2 != 0) return false;
  if (shape == yulmediatypes::kPixelFormatProperty_Layout420 && (width % 2 != 0 || height % 2 != 0))
    return false;
  return true;
}

}  // namespace PQ

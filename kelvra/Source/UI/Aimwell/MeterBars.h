#pragma once

#include <cstdint>
#include <cstring>

#include "picture/Bitmap.h"

// What the camera setup meters share: the scale from a measured value to a
// bar length of 0 to 256 pixels, and the drawing of bars into the 32-bit
// picture (a lit pixel opaque white, an unlit one transparent black).
namespace kelvra::ui::meterbars {

// 0 below `low`, 256 above `high`, else proportional.
inline float Length(double value, double low, double high) {
  if (value < low) return 0.0f;
  if (value > high) return 256.0f;
  return static_cast<float>((value - low) * 256.0 / (high - low));
}

inline std::uint8_t* Row(const qd::bitmap::bitmap_t& picture, std::uint32_t y) {
  return picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.rowBytes[0];
}

// Lights pixels 0 .. n-1 of rows [first, end) and clears the rest.
inline void Fill(const qd::bitmap::bitmap_t& picture, std::uint32_t first, std::uint32_t end,
                 std::uint32_t n) {
  const std::uint32_t bpp = picture.bytesPerPixel;
  if (n > picture.width) n = picture.width;
  for (std::uint32_t y = first; y < end && y < picture.height; ++y) {
    std::uint8_t* row = Row(picture, y);
    std::memset(row, 0xFF, static_cast<std::size_t>(n) * bpp);
    std::memset(row + static_cast<std::size_t>(n) * bpp, 0,
                static_cast<std::size_t>(picture.width - n) * bpp);
  }
}

// The pixels x with x <= length (at least pixel 0), as the focus and
// white-balance bars light them.
inline std::uint32_t UpTo(float length) { return length < 0 ? 0u : static_cast<std::uint32_t>(length) + 1u; }

// The pixels x with x < length, as the exposure bars light them.
inline std::uint32_t Below(float length) {
  if (!(length > 0)) return 0u;
  const auto whole = static_cast<std::uint32_t>(length);
  return static_cast<float>(whole) < length ? whole + 1u : whole;
}

}  // namespace kelvra::ui::meterbars

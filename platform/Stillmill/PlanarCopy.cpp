/*
 * Copies, halves or fills planar 4:2:0 pictures one plane at a time, plane 0 at full size and the
 * other two at half size rounded up. Each entry point first has Valid check the pictures it is
 * given, so a bad argument is refused before a byte is written. Rows are addressed by each plane's
 * own stride, and the padding behind the visible samples is left as it was.
 */
#include "Stillmill/PlanarCopy.h"

#include <cstring>

#include "Stillmill/ImageRenderer.h"

namespace {

// Strides must be positive and cover a row, which rules out bottom-up pictures; a width of 5 needs
// a luma stride of at least 5 and chroma strides of at least 3.
bool Valid(const void* const planes[3], const std::int32_t strides[3], std::int32_t width,
           std::int32_t height) {
  if (width <= 0 || height <= 0) return false;
  for (int i = 0; i < 3; ++i) {
    const std::int32_t w = i == 0 ? width : (width + 1) / 2;
    if (planes[i] == nullptr || strides[i] < w) return false;
  }
  return true;
}

}  // namespace

std::int32_t IR_CopyPlanar_8u(const void* const sourcePlanes[3], const std::int32_t sourceStrides[3],
                              void* const destinationPlanes[3], const std::int32_t destinationStrides[3],
                              std::int32_t width, std::int32_t height) {
  if (!Valid(sourcePlanes, sourceStrides, width, height) ||
      !Valid(destinationPlanes, destinationStrides, width, height))
    return IR_ErrBadArgument;
  for (int i = 0; i < 3; ++i) {
    const std::int32_t w = i == 0 ? width : (width + 1) / 2;
    const std::int32_t h = i == 0 ? height : (height + 1) / 2;
    const auto* from = static_cast<const std::uint8_t*>(sourcePlanes[i]);
    auto* to = static_cast<std::uint8_t*>(destinationPlanes[i]);
    // Row by row, because the two strides may differ; memcpy also requires that source and
    // destination rows do not overlap.
    for (std::int32_t y = 0; y < h; ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * destinationStrides[i],
                  from + static_cast<std::ptrdiff_t>(y) * sourceStrides[i], static_cast<std::size_t>(w));
  }
  return 0;
}

std::int32_t IR_QuarterScalePlanar420_8u(const void* const sourcePlanes[3],
                                         const std::int32_t sourceStrides[3],
                                         void* const destinationPlanes[3],
                                         const std::int32_t destinationStrides[3], std::int32_t width,
                                         std::int32_t height) {
  // A side below 2 would be halved to 0. The destination is checked against the halved size, so
  // its strides may be smaller than the source's.
  if (width < 2 || height < 2 || !Valid(sourcePlanes, sourceStrides, width, height) ||
      !Valid(destinationPlanes, destinationStrides, width / 2, height / 2))
    return IR_ErrBadArgument;
  for (int i = 0; i < 3; ++i) {
    const std::int32_t sw = i == 0 ? width : (width + 1) / 2;
    const std::int32_t sh = i == 0 ? height : (height + 1) / 2;
    // Luma drops an odd last column: 5 becomes 2. Chroma is half of the halved luma rounded up: a
    // width of 6 becomes 3 and then 2.
    const std::int32_t w = i == 0 ? width / 2 : (width / 2 + 1) / 2;
    const std::int32_t h = i == 0 ? height / 2 : (height / 2 + 1) / 2;
    const auto* from = static_cast<const std::uint8_t*>(sourcePlanes[i]);
    auto* to = static_cast<std::uint8_t*>(destinationPlanes[i]);
    for (std::int32_t y = 0; y < h; ++y) {
      const std::int32_t y0 = 2 * y < sh ? 2 * y : sh - 1;
      // When a plane has no second row left, the first is used twice. A source height of 6 has 3
      // chroma rows and yields 2, so the last one averages row 2 with itself.
      const std::int32_t y1 = 2 * y + 1 < sh ? 2 * y + 1 : y0;
      const std::uint8_t* r0 = from + static_cast<std::ptrdiff_t>(y0) * sourceStrides[i];
      const std::uint8_t* r1 = from + static_cast<std::ptrdiff_t>(y1) * sourceStrides[i];
      std::uint8_t* out = to + static_cast<std::ptrdiff_t>(y) * destinationStrides[i];
      for (std::int32_t x = 0; x < w; ++x) {
        const std::int32_t x0 = 2 * x < sw ? 2 * x : sw - 1;
        const std::int32_t x1 = 2 * x + 1 < sw ? 2 * x + 1 : x0;
        // Adding 2 rounds to nearest with halves up: 1, 1, 2 and 2 give 8 / 4 = 2.
        out[x] = static_cast<std::uint8_t>((r0[x0] + r0[x1] + r1[x0] + r1[x1] + 2) / 4);
      }
    }
  }
  return 0;
}

std::int32_t IR_FillWithColor(void* const planes[3], const std::int32_t strides[3], std::int32_t width,
                              std::int32_t height, const std::uint8_t values[3]) {
  if (!Valid(planes, strides, width, height)) return IR_ErrBadArgument;
  for (int i = 0; i < 3; ++i) {
    const std::int32_t w = i == 0 ? width : (width + 1) / 2;
    const std::int32_t h = i == 0 ? height : (height + 1) / 2;
    auto* to = static_cast<std::uint8_t*>(planes[i]);
    for (std::int32_t y = 0; y < h; ++y)
      std::memset(to + static_cast<std::ptrdiff_t>(y) * strides[i], values[i], static_cast<std::size_t>(w));
  }
  return 0;
}

#pragma once

#include <cstdint>

#include "picture/Bitmap.h"

namespace qd::bitmap {

// The painters of the test pictures: a colour-bar chart in three bands and
// smooth or stepped grey and colour ramps, written straight into plane 0 of a
// bitmap, row by row at its row stride. Bars and grey ramps paint packed
// 4:2:2 (bytes Y, U, Y, V); colour ramps three bytes a pixel in the order of
// the colours given. Rows run from `first` up to, not including, `end`.

// A packed 4:2:2 word of two like pixels (bytes Y, U, Y, V in memory).
constexpr std::uint32_t YuvWord(std::uint32_t y, std::uint32_t u, std::uint32_t v) {
  return v << 24 | y << 16 | u << 8 | y;
}

// The whole chart: the top band of seven bars (rows up to 0.67 of the
// height), the middle band of the same bars in reverse with black between
// them (to 0.75) and the bottom band of six parts, the second and the fifth
// cut into thirds of their own colours.
void PaintColorBars(bitmap_t& bitmap, const std::uint32_t top[7], const std::uint32_t bottom[6],
                    const std::uint32_t fifthSixth[3], const std::uint32_t secondSixth[3]);
void PaintBarsTop(bitmap_t& bitmap, const std::uint32_t top[7]);
void PaintBarsMiddle(bitmap_t& bitmap, const std::uint32_t top[7]);
void PaintBarsBottom(bitmap_t& bitmap, const std::uint32_t bottom[6], const std::uint32_t fifthSixth[3],
                     const std::uint32_t secondSixth[3]);

// A smooth grey ramp from `low` at the left to `high` at the right (either
// may be the larger); chroma 128.
void PaintLumaRamp(std::uint32_t first, std::uint32_t end, bitmap_t& bitmap, std::uint8_t low,
                   std::uint8_t high);
// `steps` grey stripes from `low` to `high`.
void PaintLumaSteps(bitmap_t& bitmap, std::uint32_t first, std::uint32_t end, std::uint8_t low,
                    std::uint8_t high, std::uint32_t steps);
// A smooth colour ramp, each of the three bytes from `from` to `to`.
void PaintRGBRamp(std::uint32_t first, std::uint32_t end, bitmap_t& bitmap, const std::uint8_t from[3],
                  const std::uint8_t to[3]);
// `steps` colour stripes from `from` to `to`.
void PaintRGBSteps(const std::uint8_t from[3], const std::uint8_t to[3], bitmap_t& bitmap,
                   std::uint32_t first, std::uint32_t end, std::uint32_t steps);

}  // namespace qd::bitmap

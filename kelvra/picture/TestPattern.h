#pragma once

#include <cstdint>

#include "picture/Bitmap.h"

namespace qd::bitmap {

// The fifteen test patterns of the monitor's still source, codes 0 to 14:
// 0 hue wheel, 1 colour wheel, 2 and 4 75 % colour bars, 3 and 5 full colour
// bars (4 and 5 labelled Rec. 709), 6 radial luma, 7 curved radial luma,
// 8 luma ramps, 9 luma frequency sweep, 10 to 12 red, green and blue ramps,
// 13 four smooth colour ramps, 14 the same in steps.
inline constexpr std::uint32_t kTestPatternCount = 15;

// The pixel format a pattern is painted in (0 for codes past the last).
std::uint32_t TestPatternFormat(std::uint32_t code);

// Paints pattern `code` into a bitmap of any size that has pixel memory and
// rows of at least the pattern's row size (a row stride of 0 is taken as
// enough); sets the bitmap's format and bytes per pixel to the pattern's.
void PaintTestPattern(bitmap_t& bitmap, std::uint32_t code);

// Prepares a bitmap whose width and height the caller has set (the monitor
// uses 720 x 480) for pattern `code`, allocates it with rows aligned to 4
// bytes and paints the pattern.
void MakePatternBitmap(bitmap_t& bitmap, std::uint32_t code);

}  // namespace qd::bitmap

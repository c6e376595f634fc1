#pragma once

#include <cstdint>

#include "picture/Bitmap.h"

namespace qd::bitmap {

// Changes the picture's size in place, keeping its pixel format: enlarging
// interpolates linearly, shrinking averages areas. A zero target size is
// refused. Formats a step cannot handle keep their pixels (enlarged memory
// keeps the old picture in its top-left corner) while the size changes.
bitmap_t& ScaleTo(bitmap_t& bitmap, std::uint32_t width, std::uint32_t height);

}  // namespace qd::bitmap

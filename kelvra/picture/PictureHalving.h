#pragma once

#include "picture/Bitmap.h"

namespace qd::bitmap {

// Half-size copies for texture reductions: each output byte is the truncated
// mean of the input bytes it covers. The destination's memory must be large
// enough; it receives the halved size, the source's format, bytes per pixel
// and row order. Formats a routine does not handle leave the pixels untouched.
void HalveWidth(bitmap_t* dst, const bitmap_t* src);
void HalveHeight(bitmap_t* dst, const bitmap_t* src);
void HalveBoth(bitmap_t* dst, const bitmap_t* src);

}  // namespace qd::bitmap

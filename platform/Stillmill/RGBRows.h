#pragma once

#include <cstdint>

// One row of `pixels` 24-bit RGB pixels (red, green, blue) to 8-bit BGRA
// with opaque alpha. Safe from several threads; needs no IR_Initialize.
void IR_ConvertRGB_444_8uToBGRA_4444_8u(const void* source, void* destination, std::int32_t pixels);
// One row of 32-bit ARGB pixels (alpha, red, green, blue: QuickTime's
// order) to 8-bit BGRA.
void IR_ConvertARGB_4444_8uToBGRA_4444_8u(const void* source, void* destination, std::int32_t pixels);

#pragma once

#include <cstdint>

// Undoing premultiplied alpha in 8-bit 4:4:4:4 pictures (IR_PixelFormat_BGRA_8u,
// IR_PixelFormat_VUYA_601, IR_PixelFormat_VUYA_709).
//
// This bit on one of those codes marks its premultiplied variant: IR_Convert
// from (code | IR_PixelFormatFlag_Premultiplied) to the code turns a picture
// to straight alpha against black.
inline constexpr std::uint32_t IR_PixelFormatFlag_Premultiplied = 8;

// Straight colour from colour premultiplied over `*matteColor`: each colour
// channel c of a pixel with alpha A becomes m + (c - m) * 255 / A, rounded
// and held to 0 .. 255; a pixel of alpha 0 gets the matte colour (never a
// division). Alpha stays. The matte word holds the three colour channels
// in the picture's own order, the first in bits 16 to 23, the second in 8
// to 15, the third in 0 to 7. `source` and `destination` may be one
// picture. `flags` and `quality` select nothing. 0, IR_ErrBadArgument or
// IR_ErrUnsupported.
std::int32_t IR_UnPremultiplyAgainstMatteColor(const void* source, std::int32_t sourceRowBytes,
                                               void* destination, std::int32_t destinationRowBytes,
                                               std::uint32_t format, std::int32_t width, std::int32_t height,
                                               const std::uint32_t* matteColor, std::uint32_t flags,
                                               std::int32_t quality);

#pragma once

#include <cstdint>

// Straight-alpha pictures laid over opaque black: each colour sample becomes
// sample x a x opacity and the alpha becomes opaque, where a is the pixel's
// alpha from 0 to 1. Black is (0, 0, 0) in BGRA and (128, 128, 16) in VUYA,
// so a VUYA pixel keeps its chroma in proportion around the neutral value and
// its luma between 16 and itself. Rounds to the nearest level. Source and
// destination may be one picture (in place); otherwise both have one format.
// Formats: IR_PixelFormat_BGRA_8u, IR_PixelFormat_VUYA_601 and
// IR_PixelFormat_VUYA_709, and the deep codes (DeepPixels.h: each pixel read
// as straight colour in its space, where black is 0, and stored opaque).
// Row bytes of 0 mean rows without padding. 0, or
// IR_ErrBadArgument (null pictures, negative sizes, opacity outside 0 to 1 or
// not a number) or IR_ErrUnsupported (other formats, or two formats).
std::int32_t IR_CompositeToBlack(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                                 void* destination, std::int32_t destinationRowBytes,
                                 std::uint32_t destinationFormat, std::int32_t width, std::int32_t height,
                                 float opacity, std::int32_t quality);

// IR_CompositeToBlack at full opacity that also tells whether the source's
// alpha mattered: `*hasAlpha` becomes 1 when some pixel's alpha was below
// opaque, else 0 (it is left as it was when the call fails). The same
// results, on the 8-bit formats only; a null `hasAlpha` is
// IR_ErrBadArgument.
std::int32_t IR_CompositeToBlackAndTestSourceAlpha(const void* source, std::int32_t sourceRowBytes,
                                                   std::uint32_t sourceFormat, void* destination,
                                                   std::int32_t destinationRowBytes,
                                                   std::uint32_t destinationFormat, std::int32_t width,
                                                   std::int32_t height, std::int32_t* hasAlpha,
                                                   std::int32_t quality);

#pragma once

#include <cstdint>

// Field work on 4:4:4:4 pictures (IR_PixelFormat_BGRA_8u, IR_PixelFormat_VUYA_601
// / _709, the bottom-up IR_PixelFormat_RGB32_BottomUp and the deep codes of
// DeepPixels.h, whose 16-bit means round half up and float means are exact).
// Picture lines count from the top: the upper field is lines 0, 2, 4 ..., the
// lower field lines 1, 3, 5 ...; of `height` lines the upper field has
// (height + 1) / 2, the lower height / 2. Row bytes of 0 mean rows without
// padding; negative sizes are IR_ErrBadArgument, other formats
// IR_ErrUnsupported. Safe from several threads.

// True for formats whose bottom picture line is stored first.
bool IR_IsOriginBottomLeft(std::uint32_t format);
// True for every other format this library knows.
bool IR_IsOriginTopLeft(std::uint32_t format);

// Rebuilds a picture from one field in place: the kept field (the lower when
// `keepLower` is 1, else the upper) stays; each line of the other becomes the
// mean of the kept lines above and below it (the one kept neighbour at the
// top or bottom edge), rounded half up. A picture of one line is left as it
// is. `quality` selects nothing here.
std::int32_t IR_Deinterlace(void* pixels, std::int32_t rowBytes, std::uint32_t format, std::int32_t width,
                            std::int32_t height, std::int32_t keepLower, std::int32_t quality);

// Fills the field of the other parity in `destination` from one field of
// `source` (the lower when `sourceLower` is 1, else the upper), both pictures
// `width` x `height` lines laid as their row bytes say: each destination line
// is the mean of the source field's lines above and below it (the nearest one
// at an edge). Only the source field's lines are read and only the other
// field's lines written. Both pictures in one format.
std::int32_t IR_DeinterlaceCopy(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                                void* destination, std::int32_t destinationRowBytes,
                                std::uint32_t destinationFormat, std::int32_t width, std::int32_t height,
                                std::int32_t sourceLower, std::int32_t quality);

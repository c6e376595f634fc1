#pragma once

#include <cstdint>

// Copies between 8-bit 4:2:0 pictures of three planes each, with strides of
// their own: a copy of one size, a copy at half the width and height, and a
// solid colour. Widths and heights are the luma plane's; the chroma planes
// are (w + 1) / 2 x (h + 1) / 2. 0, or IR_ErrBadArgument.

std::int32_t IR_CopyPlanar_8u(const void* const sourcePlanes[3], const std::int32_t sourceStrides[3],
                              void* const destinationPlanes[3], const std::int32_t destinationStrides[3],
                              std::int32_t width, std::int32_t height);

// The source of `width` x `height` reduced to (width / 2) x (height / 2), each
// sample the mean of the 2 x 2 block it stands for.
std::int32_t IR_QuarterScalePlanar420_8u(const void* const sourcePlanes[3],
                                         const std::int32_t sourceStrides[3],
                                         void* const destinationPlanes[3],
                                         const std::int32_t destinationStrides[3], std::int32_t width,
                                         std::int32_t height);

// Fills the three planes with one byte value each.
std::int32_t IR_FillWithColor(void* const planes[3], const std::int32_t strides[3], std::int32_t width,
                              std::int32_t height, const std::uint8_t values[3]);

#pragma once

#include <cstdint>

// One 8-bit 4:4:4:4 picture (IR_PixelFormat_BGRA_8u, IR_PixelFormat_VUYA_601
// or _709; straight alpha) laid over another of the same size and format in
// place, at `opacity` (0 .. 1): with a = top alpha x opacity and b = the
// lower alpha (both over 255), the result's alpha is a + b (1 - a) and each
// channel (top a + lower b (1 - a)) / that alpha, rounded; where a is 0 the
// lower pixel stays. SSE2; a lower pixel of full alpha takes no division.
// 0, IR_ErrBadArgument or IR_ErrUnsupported.
std::int32_t IR_CompositeOver(const void* top, std::int32_t topRowBytes, void* lower,
                              std::int32_t lowerRowBytes, std::uint32_t format, std::int32_t width,
                              std::int32_t height, float opacity);

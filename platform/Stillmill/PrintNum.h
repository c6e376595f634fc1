#pragma once

#include <cstdint>

// Draws a number in blocky digits into the luma of a picture: packed 4:2:2
// (either byte order) or planar 4:2:0 (its first plane). The digits start at
// (x * width, y * height) and are `size` x height / 4 high; `white` draws
// them light (235) on dark (16) cells, else dark on light. What does not fit
// the picture is left out. 0, or IR_ErrBadArgument / IR_ErrUnsupported.
std::int32_t IR_PrintNum(void* pixels, std::int32_t rowBytes, std::uint32_t format, std::int32_t width,
                         std::int32_t height, std::int64_t number, double x, double y, double size,
                         std::int32_t white);

/*
 * Lays an I420 picture out in one block, luma first, then the two chroma planes with no padding,
 * and allocates nothing.
 */
#include "Stillmill/ImageRenderer.h"

std::int32_t IR_GetPlanarBuffers(void* memory, std::uint32_t format, std::int32_t width, std::int32_t height,
                                 void* planes[3], std::int32_t rowBytes[3]) {
  if (memory == nullptr || planes == nullptr || rowBytes == nullptr || width <= 0 || height <= 0)
    return IR_ErrBadArgument;
  if (format != IR_PixelFormat_I420_601 && format != IR_PixelFormat_I420_709) return IR_ErrUnsupported;
  // Chroma rounds up: 5 x 3 has 15 luma bytes and chroma planes of 3 x 2, which start at 15 and
  // 21. The 64-bit type keeps width + 1 from overflowing.
  const std::int64_t chromaWidth = (static_cast<std::int64_t>(width) + 1) / 2;
  const std::int64_t chromaHeight = (static_cast<std::int64_t>(height) + 1) / 2;
  auto* base = static_cast<std::uint8_t*>(memory);
  planes[0] = base;
  planes[1] = base + static_cast<std::int64_t>(width) * height;
  planes[2] = static_cast<std::uint8_t*>(planes[1]) + chromaWidth * chromaHeight;
  rowBytes[0] = width;
  rowBytes[1] = rowBytes[2] = static_cast<std::int32_t>(chromaWidth);
  return IR_OK;
}

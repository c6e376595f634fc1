/*
 * Stamps a decimal number onto a picture by overwriting luma bytes only, so the chroma beneath
 * keeps its colour. The format decides where a pixel's luma lies, the height and `size` give the
 * block size, and each digit then paints its whole cell, ink and paper, clipped pixel by pixel.
 */
#include "Stillmill/PrintNum.h"

#include <string>

#include "Stillmill/ImageRenderer.h"

namespace {

// 3 x 5 digit shapes, one row of three bits per line, top first.
constexpr std::uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                         {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                         {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

}  // namespace

std::int32_t IR_PrintNum(void* pixels, std::int32_t rowBytes, std::uint32_t format, std::int32_t width,
                         std::int32_t height, std::int64_t number, double x, double y, double size,
                         std::int32_t white) {
  if (pixels == nullptr || width <= 0 || height <= 0) return IR_ErrBadArgument;
  // Where a pixel's luma lies.
  int step = 0, offset = 0;
  switch (format) {
    case IR_PixelFormat_UYVY_601:
    case IR_PixelFormat_UYVY_709:
      step = 2, offset = 1;
      break;
    case IR_PixelFormat_YUY2_601:
    case IR_PixelFormat_YUY2_709:
      step = 2, offset = 0;
      break;
    case IR_PixelFormat_I420_601:
    case IR_PixelFormat_I420_709:
      step = 1, offset = 0;
      // Only the planar formats take 0 as a row without padding; for 4:2:2 it fails the check
      // below.
      if (rowBytes == 0) rowBytes = width;
      break;
    default:
      return IR_ErrUnsupported;
  }
  if (rowBytes < width * step) return IR_ErrBadArgument;
  const std::string digits = std::to_string(number);
  // With size 1 and a height of 480 a block is 480 / 4 / 6 = 20 pixels, so a digit's cell is 80 x
  // 120. A block that truncates to 0 draws nothing and still returns 0.
  const int cell = static_cast<int>(size * height / 4 / 6);  // one block; a digit is 3 x 5 blocks in 4 x 6
  if (cell <= 0) return 0;
  const int left = static_cast<int>(x * width), top = static_cast<int>(y * height);
  const std::uint8_t ink = white != 0 ? 235 : 16, paper = white != 0 ? 16 : 235;
  auto* bytes = static_cast<std::uint8_t*>(pixels);
  for (std::size_t d = 0; d < digits.size(); ++d) {
    const auto& shape = kDigits[digits[d] - '0'];
    for (int row = 0; row < 6 * cell; ++row) {
      const int py = top + row;
      if (py < 0 || py >= height) continue;
      for (int col = 0; col < 4 * cell; ++col) {
        const int px = left + static_cast<int>(d) * 4 * cell + col;
        if (px < 0 || px >= width) continue;
        const int bx = col / cell, by = row / cell;
        // Bit 2 is the left column, so 6 lights the left and middle blocks. The fourth column and
        // sixth row stay paper and separate the digits.
        const bool on = bx < 3 && by < 5 && ((shape[by] >> (2 - bx)) & 1) != 0;
        bytes[static_cast<std::ptrdiff_t>(py) * rowBytes + px * step + offset] = on ? ink : paper;
      }
    }
  }
  return 0;
}

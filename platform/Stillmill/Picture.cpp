/*
 * Turns a caller's pointer, row size and format code into the Picture the converters walk, and
 * derives single-field views from it. No pixels are copied: the planes point into the caller's
 * memory, which must outlive the Picture. Describe comes first, since Field only shifts and
 * doubles what Describe has set.
 */
#include "Stillmill/Picture.h"

#include "Stillmill/ImageRenderer.h"

namespace stillmill {

Picture Picture::Field(bool lower) const {
  Picture f = *this;
  // A height of 5 gives the even field 3 rows and the odd field 2.
  f.height = lower ? height / 2 : (height + 1) / 2;
  const int planeCount = kind == Kind::kI420 ? 3 : 1;
  for (int p = 0; p < planeCount; ++p) {
    // The shift uses the old row step, before it is doubled; a bottom-up picture's negative step
    // still leads to its second row.
    if (lower) f.planes[p] += rowBytes[p];
    f.rowBytes[p] = rowBytes[p] * 2;
  }
  return f;
}

bool IsDVFormat(std::uint32_t format) { return DVFrameBytes(format) > 0; }

std::int32_t Describe(void* memory, std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                      std::uint32_t format, Picture* picture) {
  Picture& p = *picture;
  p = Picture{};
  p.width = width;
  p.height = height;
  std::int32_t minimum = 0;
  switch (format) {
    case IR_PixelFormat_BGRA_8u:
      p.kind = Kind::kBgra, minimum = width * 4;
      break;
    case IR_PixelFormat_RGB32_BottomUp:
      p.kind = Kind::kBgrx, minimum = width * 4;
      break;
    case IR_PixelFormat_VUYA_601:
      p.kind = Kind::kVuya, minimum = width * 4;
      break;
    case IR_PixelFormat_VUYA_709:
      p.kind = Kind::kVuya, p.matrix = Matrix::kRec709, minimum = width * 4;
      break;
    case IR_PixelFormat_YUY2_601:
      p.kind = Kind::kYuy2, minimum = (width + 1) / 2 * 4;
      break;
    case IR_PixelFormat_YUY2_709:
      p.kind = Kind::kYuy2, p.matrix = Matrix::kRec709, minimum = (width + 1) / 2 * 4;
      break;
    case IR_PixelFormat_UYVY_601:
      p.kind = Kind::kUyvy, minimum = (width + 1) / 2 * 4;
      break;
    case IR_PixelFormat_UYVY_709:
      p.kind = Kind::kUyvy, p.matrix = Matrix::kRec709, minimum = (width + 1) / 2 * 4;
      break;
    case IR_PixelFormat_I420_601:
    case IR_PixelFormat_I420_709: {
      p.kind = Kind::kI420;
      if (format == IR_PixelFormat_I420_709) p.matrix = Matrix::kRec709;
      // The planes are laid out back to back from the width alone, so padded rows cannot be
      // described.
      if (rowBytes != 0 && rowBytes != width) return IR_ErrSize;
      void* planes[3];
      const std::int32_t result = IR_GetPlanarBuffers(memory, format, width, height, planes, p.rowBytes);
      for (int i = 0; i < 3; ++i) p.planes[i] = static_cast<std::uint8_t*>(planes[i]);
      return result;
    }
    default:
      return IR_ErrUnsupported;
  }
  // 0 means rows without padding; 5 pixels of YUY2 need 12 bytes, as the odd pixel still takes a
  // whole pair.
  if (rowBytes == 0) rowBytes = minimum;
  if (rowBytes < minimum) return IR_ErrSize;
  p.planes[0] = static_cast<std::uint8_t*>(memory);
  p.rowBytes[0] = rowBytes;
  if (p.kind == Kind::kBgrx) {
    // For 480 rows of 2880 bytes the picture starts 1379520 bytes in and steps back by 2880.
    p.planes[0] += static_cast<std::ptrdiff_t>(height - 1) * rowBytes;
    p.rowBytes[0] = -rowBytes;
  }
  return IR_OK;
}

}  // namespace stillmill

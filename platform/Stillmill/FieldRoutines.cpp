#include "Stillmill/FieldRoutines.h"

#include <cstddef>
#include <cstring>

#include "Stillmill/DeepPixels.h"
#include "Stillmill/ImageRenderer.h"

namespace {

bool FourBytesAPixel(std::uint32_t format) {
  return format == IR_PixelFormat_BGRA_8u || format == IR_PixelFormat_VUYA_601 ||
         format == IR_PixelFormat_VUYA_709 || format == IR_PixelFormat_RGB32_BottomUp;
}

// Picture line `line` of a picture of `height` lines.
template <class Byte>
Byte* Line(Byte* base, std::ptrdiff_t stride, std::int32_t height, bool bottomUp, std::int32_t line) {
  return base + static_cast<std::ptrdiff_t>(bottomUp ? height - 1 - line : line) * stride;
}

// The sample size of a format the field routines take: 1 (8-bit 4:4:4:4
// and the bottom-up RGB), 2 (16-bit), 4 (float); 0 for the others.
std::int32_t SampleBytes(std::uint32_t format) {
  if (FourBytesAPixel(format)) return 1;
  stillmill::DeepFormat deep;
  if (!stillmill::DescribeDeepFormat(format, &deep)) return 0;
  return deep.depth == stillmill::Depth::k16u ? 2 : 4;
}

// The mean of two lines of `bytes` bytes, sample by sample (integers
// rounded half up).
void Mean(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes,
          std::int32_t sampleBytes) {
  if (sampleBytes == 1) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) / 2);
    return;
  }
  for (std::size_t i = 0; i < bytes; i += static_cast<std::size_t>(sampleBytes)) {
    if (sampleBytes == 2) {
      std::uint16_t x, y;
      std::memcpy(&x, a + i, 2);
      std::memcpy(&y, b + i, 2);
      const auto m = static_cast<std::uint16_t>((x + y + 1) / 2);
      std::memcpy(out + i, &m, 2);
    } else {
      float x, y;
      std::memcpy(&x, a + i, 4);
      std::memcpy(&y, b + i, 4);
      const float m = (x + y) * 0.5f;
      std::memcpy(out + i, &m, 4);
    }
  }
}

// The lines of the kept parity next to `line` (of the other parity), the
// nearest one standing in for a missing neighbour.
void Neighbours(std::int32_t line, std::int32_t height, std::int32_t& above, std::int32_t& below) {
  above = line - 1;
  below = line + 1;
  if (above < 0) above = below;
  if (below >= height) below = above;
}

}  // namespace

bool IR_IsOriginBottomLeft(std::uint32_t format) { return format == IR_PixelFormat_RGB32_BottomUp; }

bool IR_IsOriginTopLeft(std::uint32_t format) {
  return format != IR_PixelFormat_Invalid && !IR_IsOriginBottomLeft(format);
}

std::int32_t IR_Deinterlace(void* pixels, std::int32_t rowBytes, std::uint32_t format, std::int32_t width,
                            std::int32_t height, std::int32_t keepLower, std::int32_t quality) {
  // The other field's lines come from the kept field's lines of the same
  // picture, which they never overwrite.
  return IR_DeinterlaceCopy(pixels, rowBytes, format, pixels, rowBytes, format, width, height, keepLower,
                            quality);
}

std::int32_t IR_DeinterlaceCopy(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                                void* destination, std::int32_t destinationRowBytes,
                                std::uint32_t destinationFormat, std::int32_t width, std::int32_t height,
                                std::int32_t sourceLower, std::int32_t /*quality*/) {
  if (source == nullptr || destination == nullptr || width < 0 || height < 0) return IR_ErrBadArgument;
  const std::int32_t sampleBytes = SampleBytes(sourceFormat);
  if (sampleBytes == 0 || sourceFormat != destinationFormat) return IR_ErrUnsupported;
  const std::size_t bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(sampleBytes);
  const std::ptrdiff_t sourceStride =
      sourceRowBytes == 0 ? static_cast<std::ptrdiff_t>(bytes) : sourceRowBytes;
  const std::ptrdiff_t destinationStride =
      destinationRowBytes == 0 ? static_cast<std::ptrdiff_t>(bytes) : destinationRowBytes;
  const bool bottomUp = IR_IsOriginBottomLeft(sourceFormat);
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  const std::int32_t first = sourceLower != 0 ? 0 : 1;
  // One line: its only field is the upper, and there is nothing to fill.
  if (height < 2) return 0;
  for (std::int32_t line = first; line < height; line += 2) {
    std::int32_t above = 0;
    std::int32_t below = 0;
    Neighbours(line, height, above, below);
    Mean(Line(in, sourceStride, height, bottomUp, above), Line(in, sourceStride, height, bottomUp, below),
         Line(out, destinationStride, height, bottomUp, line), bytes, sampleBytes);
  }
  return 0;
}

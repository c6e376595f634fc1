/*
 * Validates everything before the first byte is written, so a refused call leaves the destination
 * untouched, then copies the picture one row at a time.
 */
#include "Stillmill/ImageRowCopy.h"

#include <cstdlib>
#include <cstring>

#include "Stillmill/ImageRenderer.h"

std::int32_t IR_Convert(const void* source, std::ptrdiff_t sourceRowBytes, std::uint32_t sourcePixelBytes,
                        void* destination, std::ptrdiff_t destinationRowBytes,
                        std::uint32_t destinationPixelBytes, std::int32_t width, std::int32_t height,
                        std::uint32_t pixelBytes) {
  if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return IR_ErrBadArgument;
  if (pixelBytes != 4 || sourcePixelBytes != pixelBytes || destinationPixelBytes != pixelBytes)
    return IR_ErrUnsupported;
  // Width is positive by now, so the cast keeps its value; 3 pixels give 12 bytes. A source stride
  // of -16 then passes by magnitude, while a destination stride of -16 fails the signed
  // comparison.
  const std::size_t row = static_cast<std::size_t>(width) * pixelBytes;
  // Rows may not overlap: each stride must hold a whole row.
  if (static_cast<std::size_t>(std::llabs(sourceRowBytes)) < row ||
      destinationRowBytes < static_cast<std::ptrdiff_t>(row))
    return IR_ErrSize;
  const auto* from = static_cast<const std::uint8_t*>(source);
  auto* to = static_cast<std::uint8_t*>(destination);
  // Only the pixel bytes are copied, so destination padding keeps its contents. memcpy requires
  // that the two buffers' rows don't overlap.
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * destinationRowBytes,
                from + static_cast<std::ptrdiff_t>(y) * sourceRowBytes, row);
  return IR_OK;
}

#include <cstring>

#include "Stillmill/ImageRenderer.h"

std::int32_t IR_ScaleConvert(const void* source, std::int32_t sourceRowBytes, std::int32_t sourceWidth,
                             std::int32_t sourceHeight, std::uint32_t sourceFormat, std::int32_t,
                             void* destination, std::int32_t destinationRowBytes,
                             std::int32_t destinationWidth, std::int32_t destinationHeight,
                             std::uint32_t destinationFormat, std::uint32_t, std::int32_t) {
  if (source == nullptr || destination == nullptr || sourceWidth <= 0 || sourceHeight <= 0)
    return IR_ErrBadArgument;
  if (sourceFormat != IR_PixelFormat_BGRA_8u || destinationFormat != IR_PixelFormat_BGRA_8u ||
      sourceWidth != destinationWidth || sourceHeight != destinationHeight)
    return IR_ErrUnsupported;
  const std::size_t row = static_cast<std::size_t>(sourceWidth) * 4;
  if (sourceRowBytes < static_cast<std::int32_t>(row) || destinationRowBytes < static_cast<std::int32_t>(row))
    return IR_ErrSize;
  const auto* from = static_cast<const std::uint8_t*>(source);
  auto* to = static_cast<std::uint8_t*>(destination);
  for (std::int32_t y = 0; y < sourceHeight; ++y)
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * destinationRowBytes,
                from + static_cast<std::ptrdiff_t>(y) * sourceRowBytes, row);
  return IR_OK;
}

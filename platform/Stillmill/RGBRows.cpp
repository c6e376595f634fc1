/*
 * Reorders the channel bytes of a row of pixels; a count of 0 or less writes nothing.
 */
#include "Stillmill/RGBRows.h"

void IR_ConvertRGB_444_8uToBGRA_4444_8u(const void* source, void* destination, std::int32_t pixels) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::int32_t i = 0; i < pixels; ++i, in += 3, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
}

void IR_ConvertARGB_4444_8uToBGRA_4444_8u(const void* source, void* destination, std::int32_t pixels) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::int32_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    // The four bytes are reversed. Source and destination must not be the same memory, as out[0]
    // would overwrite in[0] before it is read.
    out[0] = in[3];
    out[1] = in[2];
    out[2] = in[1];
    out[3] = in[0];
  }
}

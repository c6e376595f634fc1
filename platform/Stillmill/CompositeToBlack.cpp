/*
 * Flattens straight-alpha pictures onto opaque black by scaling each colour sample towards the
 * black of its format. Deep formats go pixel by pixel through floats, while the 8-bit ones use
 * integers and a table of 256 scales made for the call's opacity. The variant that reports alpha
 * scans the source first, then runs the same compositing at full opacity.
 */
#include "Stillmill/CompositeToBlack.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Stillmill/DeepPixels.h"
#include "Stillmill/ImageRenderer.h"

namespace {

// (value - base) x scale + base, rounded; scale is alpha x opacity in 1/65536.
inline std::uint8_t Toward(std::uint8_t value, std::int32_t base, std::uint32_t scale) {
  // The division truncates towards zero, so the half takes the sign of the difference and values
  // on either side of the base round alike. With base 128 and scale 32897 (alpha 128 at full
  // opacity), 200 becomes 128 + 36 = 164 and 56 becomes 128 - 36 = 92. The product is at most 255
  // x 65536 in size and fits 32 bits.
  const std::int32_t difference = static_cast<std::int32_t>(value) - base;
  const std::int32_t scaled =
      (difference * static_cast<std::int32_t>(scale) + (difference >= 0 ? 32768 : -32768)) / 65536;
  return static_cast<std::uint8_t>(scaled + base);
}

}  // namespace

std::int32_t IR_CompositeToBlack(const void* source, std::int32_t sourceRowBytes, std::uint32_t sourceFormat,
                                 void* destination, std::int32_t destinationRowBytes,
                                 std::uint32_t destinationFormat, std::int32_t width, std::int32_t height,
                                 float opacity, std::int32_t /*quality*/) {
  // `!(opacity >= 0.0f)` also catches NaN, which a plain `opacity < 0` would let through. A width
  // or height of 0 passes and, for a supported format, succeeds without touching a pixel.
  if (source == nullptr || destination == nullptr || width < 0 || height < 0 || !(opacity >= 0.0f) ||
      opacity > 1.0f) {
    return IR_ErrBadArgument;
  }
  if (sourceFormat != destinationFormat) return IR_ErrUnsupported;
  stillmill::DeepFormat deep;
  // The 8-bit codes fail IsDeepFormat and go on to the integer path below.
  if (stillmill::IsDeepFormat(sourceFormat) && stillmill::DescribeDeepFormat(sourceFormat, &deep)) {
    // Black is 0 in every space the deep formats are read in (RGB, linear
    // RGB, YUV about its neutral chroma).
    const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(width) * deep.BytesPerPixel();
    const std::ptrdiff_t from = sourceRowBytes == 0 ? bytes : sourceRowBytes;
    const std::ptrdiff_t to = destinationRowBytes == 0 ? bytes : destinationRowBytes;
    for (std::int32_t y = 0; y < height; ++y) {
      const auto* in = static_cast<const std::uint8_t*>(source) + y * from;
      auto* out = static_cast<std::uint8_t*>(destination) + y * to;
      for (std::int32_t x = 0; x < width; ++x, in += deep.BytesPerPixel(), out += deep.BytesPerPixel()) {
        // The whole pixel is read before any of it is written, which is what lets both pictures be
        // one.
        stillmill::Sample pixel = stillmill::LoadPixel(deep, in);
        // Holds for premultiplied formats as well: LoadPixel has divided the colour by its alpha,
        // and with alpha set to 1 StorePixel multiplies by nothing further.
        const float a = pixel.a * opacity;
        for (float& c : pixel.c) c *= a;
        pixel.a = 1;
        stillmill::StorePixel(deep, pixel, out);
      }
    }
    return 0;
  }
  // The level of black for each of the first three bytes, in memory order: V, U, Y for the VUYA
  // formats.
  std::int32_t bases[3];
  if (sourceFormat == IR_PixelFormat_BGRA_8u) {
    bases[0] = bases[1] = bases[2] = 0;
  } else if (sourceFormat == IR_PixelFormat_VUYA_601 || sourceFormat == IR_PixelFormat_VUYA_709) {
    bases[0] = 128;
    bases[1] = 128;
    bases[2] = 16;
  } else {
    return IR_ErrUnsupported;
  }
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 4;
  const std::ptrdiff_t sourceStride = sourceRowBytes == 0 ? rowBytes : sourceRowBytes;
  const std::ptrdiff_t destinationStride = destinationRowBytes == 0 ? rowBytes : destinationRowBytes;
  // alpha x opacity x 65536 / 255 for every alpha value.
  std::uint32_t scales[256];
  // Alpha 255 at opacity 1 gives exactly 65536, with which Toward returns its input; alpha 128
  // gives 32897. No entry exceeds 65536, since opacity is at most 1.
  for (int a = 0; a < 256; ++a) {
    scales[a] = static_cast<std::uint32_t>(std::lround(a * static_cast<double>(opacity) * 65536.0 / 255.0));
  }
  const bool fullOpacity = opacity == 1.0f;
  for (std::int32_t y = 0; y < height; ++y) {
    const auto* in = static_cast<const std::uint8_t*>(source) + y * sourceStride;
    auto* out = static_cast<std::uint8_t*>(destination) + y * destinationStride;
    for (std::int32_t x = 0; x < width; ++x, in += 4, out += 4) {
      // An opaque pixel at full opacity stays as it is (the rounding gives
      // each sample back): most pictures are opaque almost everywhere.
      if (in[3] == 255 && fullOpacity) {
        // In place there is nothing to do, and memcpy must not be given overlapping ranges.
        if (out != in) std::memcpy(out, in, 4);
        continue;
      }
      // The scale is fetched before out[3] is written, because in place that write replaces this
      // alpha.
      const std::uint32_t scale = scales[in[3]];
      const std::uint8_t c0 = Toward(in[0], bases[0], scale);
      const std::uint8_t c1 = Toward(in[1], bases[1], scale);
      const std::uint8_t c2 = Toward(in[2], bases[2], scale);
      out[0] = c0;
      out[1] = c1;
      out[2] = c2;
      out[3] = 255;
    }
  }
  return 0;
}

std::int32_t IR_CompositeToBlackAndTestSourceAlpha(const void* source, std::int32_t sourceRowBytes,
                                                   std::uint32_t sourceFormat, void* destination,
                                                   std::int32_t destinationRowBytes,
                                                   std::uint32_t destinationFormat, std::int32_t width,
                                                   std::int32_t height, std::int32_t* hasAlpha,
                                                   std::int32_t quality) {
  // The destination isn't tested here: a null one is refused by IR_CompositeToBlack, after the
  // scan, which reads the source alone.
  if (hasAlpha == nullptr || source == nullptr || width < 0 || height < 0) return IR_ErrBadArgument;
  // The alpha test reads 8-bit samples.
  if (stillmill::IsDeepFormat(sourceFormat)) return IR_ErrUnsupported;
  // The alpha is read before compositing, which makes it opaque (the two
  // pictures may be one).
  const std::ptrdiff_t stride = sourceRowBytes == 0 ? static_cast<std::ptrdiff_t>(width) * 4 : sourceRowBytes;
  // One pixel below 255 settles the answer, so both loops end at the first.
  bool translucent = false;
  for (std::int32_t y = 0; y < height && !translucent; ++y) {
    const auto* in = static_cast<const std::uint8_t*>(source) + y * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      if (in[x * 4 + 3] != 255) {
        translucent = true;
        break;
      }
    }
  }
  const std::int32_t result =
      IR_CompositeToBlack(source, sourceRowBytes, sourceFormat, destination, destinationRowBytes,
                          destinationFormat, width, height, 1.0f, quality);
  // Written only on success, so a failed call leaves the caller's value alone.
  if (result == 0) *hasAlpha = translucent ? 1 : 0;
  return result;
}

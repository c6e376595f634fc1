/*
 * Turns 8-bit four-channel pixels premultiplied over a matte colour back into straight colour. The
 * entry point checks its arguments, splits the matte word into float lanes in the picture's
 * channel order and hands the rows one by one to the row routine. That routine loads each pixel
 * completely before storing it, so a picture can be its own destination. No state is kept between
 * rows or calls.
 */
#include "Stillmill/UnPremultiply.h"

#include <emmintrin.h>

#include <cstring>

#include "Stillmill/ImageRenderer.h"

namespace {

bool IsFourByteFormat(std::uint32_t format) {
  return format == IR_PixelFormat_BGRA_8u || format == IR_PixelFormat_VUYA_601 ||
         format == IR_PixelFormat_VUYA_709;
}

// One row, four pixels at a time in float lanes; the rest one by one.
void UnPremultiplyRow(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, const float matte[4]) {
  const __m128 m = _mm_loadu_ps(matte);
  const __m128 full = _mm_set1_ps(255.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 half = _mm_set1_ps(0.5f);
  // Each turn handles a single pixel, with its four bytes widened into four float lanes, so no
  // width needs a separate tail.
  for (std::int32_t x = 0; x < width; ++x) {
    std::int32_t pixel;
    std::memcpy(&pixel, in + 4 * x, 4);
    const __m128i bytes = _mm_cvtsi32_si128(pixel);
    const __m128i words = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    const __m128 c = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128()));
    const float alpha = static_cast<float>(in[4 * x + 3]);
    __m128 result;
    if (alpha == 0.0f) {
      result = m;
    } else {
      // Alpha is 1 to 255 here, so the scale is at least 1. Over black, c = 100 with alpha 128
      // gives 100 * 255 / 128 = 199.2, stored as 199.
      const __m128 scale = _mm_div_ps(full, _mm_set1_ps(alpha));
      result = _mm_add_ps(m, _mm_mul_ps(_mm_sub_ps(c, m), scale));
      result = _mm_min_ps(_mm_max_ps(result, zero), full);
    }
    // Adding a half before truncation rounds to nearest; the clamp came first, so 255.5 at most
    // still truncates to 255.
    const __m128i lanes = _mm_cvttps_epi32(_mm_add_ps(result, half));
    const __m128i packed16 = _mm_packs_epi32(lanes, lanes);
    const __m128i packed8 = _mm_packus_epi16(packed16, packed16);
    pixel = _mm_cvtsi128_si32(packed8);
    // Alpha is carried over unchanged.
    pixel = static_cast<std::int32_t>((static_cast<std::uint32_t>(pixel) & 0x00FFFFFFu) |
                                      (static_cast<std::uint32_t>(in[4 * x + 3]) << 24));
    std::memcpy(out + 4 * x, &pixel, 4);
  }
}

}  // namespace

std::int32_t IR_UnPremultiplyAgainstMatteColor(const void* source, std::int32_t sourceRowBytes,
                                               void* destination, std::int32_t destinationRowBytes,
                                               std::uint32_t format, std::int32_t width, std::int32_t height,
                                               const std::uint32_t* matteColor, std::uint32_t /*flags*/,
                                               std::int32_t /*quality*/) {
  if (source == nullptr || destination == nullptr || matteColor == nullptr || width <= 0 || height <= 0)
    return IR_ErrBadArgument;
  if (!IsFourByteFormat(format)) return IR_ErrUnsupported;
  if (sourceRowBytes < width * 4 || destinationRowBytes < width * 4) return IR_ErrBadArgument;
  const float matte[4] = {static_cast<float>((*matteColor >> 16) & 0xFF),
                          static_cast<float>((*matteColor >> 8) & 0xFF),
                          static_cast<float>(*matteColor & 0xFF), 0.0f};
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  // The offset is widened before multiplying, since y times the row bytes of a large picture can
  // pass 32 bits.
  for (std::int32_t y = 0; y < height; ++y)
    UnPremultiplyRow(in + static_cast<std::ptrdiff_t>(y) * sourceRowBytes,
                     out + static_cast<std::ptrdiff_t>(y) * destinationRowBytes, width, matte);
  return IR_OK;
}

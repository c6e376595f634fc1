/*
 * Blends one straight-alpha picture over another in place, a row at a time and a pixel at a time,
 * with the four samples of a pixel in one SSE register. The entry point checks its arguments
 * before any pixel is written, then hands each pair of rows to the blending loop, which overwrites
 * the lower one.
 */
#include "Stillmill/CompositeOver.h"

#include <emmintrin.h>

#include <cstring>

#include "Stillmill/ImageRenderer.h"

namespace {

// Widens four bytes to four floats in memory order, alpha in the top lane. The memcpy allows
// pixels at any address.
inline __m128 Load(const std::uint8_t* pixel) {
  std::int32_t word;
  std::memcpy(&word, pixel, 4);
  const __m128i bytes = _mm_cvtsi32_si128(word);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Adding 0.5 and truncating rounds to nearest for values that aren't negative. All four bytes are
// written, so the caller must set the alpha afterwards.
inline void Store(std::uint8_t* pixel, __m128 value) {
  const __m128i lanes = _mm_cvttps_epi32(_mm_add_ps(value, _mm_set1_ps(0.5f)));
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lanes, lanes), _mm_setzero_si128());
  const std::int32_t word = _mm_cvtsi128_si32(packed);
  std::memcpy(pixel, &word, 4);
}

void OverRow(const std::uint8_t* top, std::uint8_t* low, std::int32_t width, float opacity) {
  const float scale = opacity / 255.0f;
  const __m128 full = _mm_set1_ps(255.0f);
  const __m128 zero = _mm_setzero_ps();
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t* t = top + 4 * x;
    std::uint8_t* l = low + 4 * x;
    const float a = static_cast<float>(t[3]) * scale;
    // Besides saving work, this keeps outAlpha above zero for the division below.
    if (a <= 0.0f) continue;
    const __m128 upper = Load(t);
    const __m128 below = Load(l);
    const float b = static_cast<float>(l[3]) * (1.0f / 255.0f);
    __m128 mixed;
    float outAlpha;
    if (l[3] == 255) {
      // Over an opaque pixel the result is opaque: no division.
      mixed = _mm_add_ps(below, _mm_mul_ps(_mm_sub_ps(upper, below), _mm_set1_ps(a)));
      outAlpha = 1.0f;
    } else {
      // With a = 0.5 and a lower alpha of 51 (b = 0.2), the result's alpha is 0.6, stored as 153;
      // samples 200 over 100 give (100 + 10) / 0.6, stored as 183.
      outAlpha = a + b * (1.0f - a);
      const __m128 weighted =
          _mm_add_ps(_mm_mul_ps(upper, _mm_set1_ps(a)), _mm_mul_ps(below, _mm_set1_ps(b * (1.0f - a))));
      mixed = _mm_div_ps(weighted, _mm_set1_ps(outAlpha));
    }
    Store(l, _mm_min_ps(_mm_max_ps(mixed, zero), full));
    // Must follow Store, which has just put a blended value in the alpha byte.
    l[3] = static_cast<std::uint8_t>(static_cast<std::int32_t>(outAlpha * 255.0f + 0.5f));
  }
}

}  // namespace

std::int32_t IR_CompositeOver(const void* top, std::int32_t topRowBytes, void* lower,
                              std::int32_t lowerRowBytes, std::uint32_t format, std::int32_t width,
                              std::int32_t height, float opacity) {
  // The opacity test is written as a negation so that NaN fails it too. Empty pictures are refused
  // here.
  if (top == nullptr || lower == nullptr || width <= 0 || height <= 0 ||
      !(opacity >= 0.0f && opacity <= 1.0f))
    return IR_ErrBadArgument;
  // One formula serves BGRA and VUYA: alpha is the fourth byte in both, and the colour weights add
  // up to 1, so the offsets of luma and chroma carry through unchanged.
  if (format != IR_PixelFormat_BGRA_8u && format != IR_PixelFormat_VUYA_601 &&
      format != IR_PixelFormat_VUYA_709)
    return IR_ErrUnsupported;
  // Row bytes must be given in full; 0 doesn't stand for unpadded rows here.
  if (topRowBytes < width * 4 || lowerRowBytes < width * 4) return IR_ErrBadArgument;
  const auto* in = static_cast<const std::uint8_t*>(top);
  auto* out = static_cast<std::uint8_t*>(lower);
  for (std::int32_t y = 0; y < height; ++y)
    OverRow(in + static_cast<std::ptrdiff_t>(y) * topRowBytes,
            out + static_cast<std::ptrdiff_t>(y) * lowerRowBytes, width, opacity);
  return IR_OK;
}

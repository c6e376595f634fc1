// Two-dimensional byte copy: the plain form copies byte by byte; the vector
// form (levels 2 and 3) copies rows 16, 8 or 4 bytes wide in one move each,
// other rows in 64-byte blocks with aligned 16-byte stores, and streams past
// the caches when the rectangle is larger than 1 MiB.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/PrimitiveVariants.h"

namespace simd::variants {
namespace {

constexpr std::int64_t kStreamAbove = 1 << 20;

inline Status Check(const std::uint8_t* src, const std::uint8_t* dst, std::int32_t width,
                    std::int32_t height) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  if (width < 1 || height < 1) return kStatusBadSize;
  return kStatusOk;
}

template <std::size_t N>
inline void CopyBytes(std::uint8_t* dst, const std::uint8_t* src) {
  std::memcpy(dst, src, N);
}

// Loads 16 source bytes in the way the source alignment suits; streaming
// copies always take two 8-byte halves.
inline __m128i Load16(const std::uint8_t* src, bool stream) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(src);
  if (!stream && (address & 15) == 0) return _mm_load_si128(reinterpret_cast<const __m128i*>(src));
  if (!stream && (address & 7) == 4) {
    std::int32_t w[4];
    std::memcpy(w, src, sizeof w);
    return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
  }
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8)));
}

void CopyRow(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n, bool stream) {
  if (n >= 64) {
    const std::uintptr_t misalign = reinterpret_cast<std::uintptr_t>(dst) & 15;
    if (misalign != 0) {
      // One unaligned head of 16; the bytes up to the next boundary are then
      // copied a second time with the same values.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
      const std::int64_t advance = 16 - static_cast<std::int64_t>(misalign);
      dst += advance;
      src += advance;
      n -= advance;
    }
    if (n >= 64) {
      for (; n >= 64; n -= 64, dst += 64, src += 64) {
        for (int k = 0; k < 64; k += 16) {
          const __m128i v = Load16(src + k, stream);
          if (stream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k), v);
          } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(dst + k), v);
          }
        }
      }
      if (stream) _mm_sfence();
    }
  }
  for (; n >= 8; n -= 8, dst += 8, src += 8) CopyBytes<8>(dst, src);
  if (n >= 4) {
    CopyBytes<4>(dst, src);
    dst += 4, src += 4, n -= 4;
  }
  if (n >= 2) {
    CopyBytes<2>(dst, src);
    dst += 2, src += 2, n -= 2;
  }
  if (n >= 1) *dst = *src;
}

// Rows of a fixed narrow width (the planes of a macroblock), each in one
// move.
template <std::size_t Width>
void CopyNarrow(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                std::int32_t height) {
  for (std::int32_t y = 0; y < height; ++y)
    CopyBytes<Width>(dst + std::ptrdiff_t{y} * dstStep, src + std::ptrdiff_t{y} * srcStep);
}

}  // namespace

Status Copy2DPlain(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                   std::int32_t width, std::int32_t height) {
  if (const Status s = Check(src, dst, width, height); s != kStatusOk) return s;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* from = src + std::ptrdiff_t{y} * srcStep;
    std::uint8_t* to = dst + std::ptrdiff_t{y} * dstStep;
    for (std::int32_t x = 0; x < width; ++x) to[x] = from[x];
  }
  return kStatusOk;
}

Status Copy2DVector(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                    std::int32_t width, std::int32_t height) {
  if (const Status s = Check(src, dst, width, height); s != kStatusOk) return s;
  switch (width) {
    case 16:
      CopyNarrow<16>(src, srcStep, dst, dstStep, height);
      return kStatusOk;
    case 8:
      CopyNarrow<8>(src, srcStep, dst, dstStep, height);
      return kStatusOk;
    case 4:
      CopyNarrow<4>(src, srcStep, dst, dstStep, height);
      return kStatusOk;
    default:
      break;
  }
  const std::int64_t area = std::int64_t{width} * height;
  const bool stream = area > kStreamAbove;
  if (srcStep == dstStep && srcStep == width) {
    CopyRow(dst, src, area, stream);  // contiguous: one long row
    return kStatusOk;
  }
  for (std::int32_t y = 0; y < height; ++y) {
    CopyRow(dst + std::ptrdiff_t{y} * dstStep, src + std::ptrdiff_t{y} * srcStep, width, stream);
  }
  return kStatusOk;
}

}  // namespace simd::variants

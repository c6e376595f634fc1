/*
 * Blends several frames of one pixel format into a destination as a weighted sum, multiplying each
 * colour by its own alpha, so the result is premultiplied. BlendFrames checks the input, describes
 * each frame as a Plane and picks a kernel by format; ForEachRow then walks the rows common to all
 * frames and passes them to that kernel. The 8-bit kernel works from 256-entry tables per source,
 * in SSE2 floats or in integers; the 16-bit and float kernels multiply directly. Integer results
 * are held to their range, float results are not.
 */
#include "framesmith/Inc/FrameBlend.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ProcessorFeatures.h"

namespace QV {

namespace {

using yulmediatypes::PixelFormat;

enum class Kernel { k8u, k16u, k32f, kNone };

// All listed formats have four channels with alpha last, which the kernels rely on. A format that
// is not listed makes BlendFrames return false.
Kernel KernelFor(const PixelFormat& format) {
  using namespace yulmediatypes;
  if (format == kPixelFormat_BGRA_4444_8u || format == kPixelFormat_VUYA_4444_8u ||
      format == kPixelFormat_VUYA_4444_8u_709) {
    return Kernel::k8u;
  }
  if (format == kPixelFormat_BGRA_4444_16u || format == kPixelFormat_VUYA_4444_16u) return Kernel::k16u;
  if (format == kPixelFormat_VUYA_4444_32f || format == kPixelFormat_VUYA_4444_32f_709) return Kernel::k32f;
  return Kernel::kNone;
}

struct Plane {
  std::uint8_t* first = nullptr;
  // Held in 64 bits so that line times stride cannot overflow in ForEachRow.
  std::int64_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// An empty frame or one without reachable pixels throws, in contrast to an unsuitable count or
// format, for which BlendFrames returns false.
Plane PlaneOf(const YW::VideoFrameRef& frame) {
  if (!frame) throw KWB::NullInterfaceException();
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout || !buffer->GetPixels()) throw KWB::NullInterfaceException();
  return {buffer->GetPixels(), layout->GetRowBytes(), frame->GetWidth(), frame->GetHeight()};
}

// One pixel of the float path: lanes (c0 a, c1 a, c2 a, a) summed in source
// order, then scaled, rounded half up and saturated.
inline __m128 SumPixel(const std::uint8_t* const* rows, const float (*tables)[256], std::int32_t count,
                       std::int32_t x) {
  __m128 sum = _mm_setzero_ps();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = rows[i] + x * 4;
    const float alpha = static_cast<float>(p[3]);
    const float* t = tables[i];
    sum = _mm_add_ps(sum, _mm_setr_ps(t[p[0]] * alpha, t[p[1]] * alpha, t[p[2]] * alpha, t[p[3]] * 1.0f));
  }
  // This is 1/255, which undoes the scale of alpha in the colour lanes; the alpha lane was never
  // multiplied by it. Colour 200 with alpha 128 at weight 0.5 gives 100 * 128 / 255 = 50.2, stored
  // as 50, and alpha 64.
  const float k = 0.003921568859368563f;
  sum = _mm_mul_ps(sum, _mm_setr_ps(k, k, k, 1.0f));
  // The stores truncate, so adding a half here makes them round.
  return _mm_add_ps(sum, _mm_set1_ps(0.5f));
}

inline void StoreOne(__m128 lanes, std::uint8_t* destination) {
  // The two packing steps saturate: 300 ends as 255 and a negative value as 0.
  const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(lanes), _mm_setzero_si128());
  const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, _mm_setzero_si128()));
  std::memcpy(destination, &bytes, 4);
}

void BlendRowSimd(const std::uint8_t* const* rows, const float (*tables)[256], std::int32_t count,
                  std::uint8_t* destination, std::int32_t width) {
  std::int32_t x = 0;
  // The store in the main loop needs a 16-byte aligned address, so leading pixels go one by one;
  // an address ending in 8 takes two. If the row is not even 4-byte aligned, this loop handles all
  // of it.
  for (; x < width && (reinterpret_cast<std::uintptr_t>(destination + x * 4) & 15) != 0; ++x) {
    StoreOne(SumPixel(rows, tables, count, x), destination + x * 4);
  }
  for (; x + 4 <= width; x += 4) {
    const __m128i a = _mm_cvttps_epi32(SumPixel(rows, tables, count, x));
    const __m128i b = _mm_cvttps_epi32(SumPixel(rows, tables, count, x + 1));
    const __m128i c = _mm_cvttps_epi32(SumPixel(rows, tables, count, x + 2));
    const __m128i d = _mm_cvttps_epi32(SumPixel(rows, tables, count, x + 3));
    // Packing a with b and c with d keeps the four pixels in order, with the same saturation as
    // StoreOne.
    _mm_store_si128(reinterpret_cast<__m128i*>(destination + x * 4),
                    _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
  }
  for (; x < width; ++x) StoreOne(SumPixel(rows, tables, count, x), destination + x * 4);
}

void BlendRowPlain(const std::uint8_t* const* rows, const std::uint32_t (*tables)[256], std::int32_t count,
                   std::uint8_t* destination, std::int32_t width) {
  // Table entries are scaled by 65535 and then multiplied by an alpha of up to 255. One white,
  // opaque source at weight 1 reaches 4,261,413,375, just under the 32-bit limit, hence the 64-bit
  // colour sums.
  constexpr std::uint64_t kScale = 65535ull * 255ull;
  for (std::int32_t x = 0; x < width; ++x) {
    std::uint32_t alpha = 0;
    std::uint64_t colour[3] = {0, 0, 0};
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t* p = rows[i] + x * 4;
      alpha += tables[i][p[3]];
      for (int c = 0; c < 3; ++c) colour[c] += std::uint64_t{tables[i][p[c]]} * p[3];
    }
    std::uint8_t* out = destination + x * 4;
    for (int c = 0; c < 3; ++c) {
      // Adding half the divisor rounds to nearest. Colour 200, alpha 128, weight 0.5: 6,553,500 *
      // 128 = 838,848,000, which comes to 50.
      out[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>((colour[c] + kScale / 2) / kScale, 255));
    }
    // Divides by 65535 with rounding, using shifts alone. Alpha 128 at weight 0.5 sums to
    // 4,194,240; with 32,768 added, the high part is 64, and adding that and shifting again leaves
    // 64.
    const std::uint64_t a = std::uint64_t{alpha} + 32768;
    out[3] = static_cast<std::uint8_t>(std::min<std::uint64_t>((a + (a >> 16)) >> 16, 255));
  }
}

template <typename Row>
void ForEachRow(Plane* planes, std::int32_t count, const Plane& destination, bool fieldMode, bool secondField,
                Row row) {
  // The smallest width and height win, so no frame is read or written outside its rows;
  // destination pixels beyond that area are left alone.
  std::int32_t width = destination.width;
  std::int32_t height = INT_MAX;
  for (std::int32_t i = 0; i < count; ++i) {
    width = std::min(width, planes[i].width);
    height = std::min(height, planes[i].height);
  }
  // In field mode rows 0, 2, 4 or 1, 3, 5 are visited, counted as stored in memory. With 5 rows
  // either field gets 2, and the last row is not touched.
  const std::int64_t fieldLine = fieldMode && secondField ? 1 : 0;
  const std::int64_t step = fieldMode ? 2 : 1;
  const std::int32_t rows =
      fieldMode ? std::min(destination.height / 2, height / 2) : std::min(destination.height, height);
  const std::uint8_t* sourceRows[kMaxBlendSources];
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::int64_t line = fieldLine + y * step;
    for (std::int32_t i = 0; i < count; ++i) sourceRows[i] = planes[i].first + line * planes[i].stride;
    row(sourceRows, destination.first + line * destination.stride, width);
  }
}

}  // namespace

// The tables have room for kMaxBlendSources, so count must not exceed it; BlendFrames checks this
// beforehand. Pass simd as true only on a processor with SSE2.
void BlendRow8u(const std::uint8_t* const* sources, const double* weights, std::int32_t count,
                std::uint8_t* destination, std::int32_t width, bool simd) {
  if (simd) {
    alignas(16) float tables[kMaxBlendSources][256];
    for (std::int32_t i = 0; i < count; ++i) {
      for (int v = 0; v < 256; ++v)
        tables[i][v] = static_cast<float>(static_cast<long double>(v) * weights[i]);
    }
    BlendRowSimd(sources, tables, count, destination, width);
  } else {
    std::uint32_t tables[kMaxBlendSources][256];
    for (std::int32_t i = 0; i < count; ++i) {
      for (int v = 0; v < 256; ++v) {
        // The largest product, 255 * 65535, fits an int. Weights must not be negative, as a
        // negative double has no defined conversion to an unsigned integer.
        tables[i][v] = static_cast<std::uint32_t>(static_cast<double>(v * 65535) * weights[i]);
      }
    }
    BlendRowPlain(sources, tables, count, destination, width);
  }
}

bool BlendFrames(const YW::VideoFrameRef* sources, const double* weights, std::int32_t count,
                 const YW::VideoFrameRef& destination, bool fieldMode, bool secondField) {
  // Has to precede the filling of the fixed-size planes array.
  if (count < 1 || count > kMaxBlendSources) return false;
  const Plane out = PlaneOf(destination);
  Plane planes[kMaxBlendSources];
  for (std::int32_t i = 0; i < count; ++i) planes[i] = PlaneOf(sources[i]);
  const PixelFormat format = destination->GetPixelFormat();
  // Rows are read at the destination's sample size: any other format would
  // be read past its rows.
  for (std::int32_t i = 0; i < count; ++i) {
    if (sources[i]->GetPixelFormat() != format) return false;
  }
  switch (KernelFor(format)) {
    case Kernel::k8u: {
      // Asked once per frame, not for each row.
      const bool simd = KWB::ProcessorSupportsSSE2();
      ForEachRow(planes, count, out, fieldMode, secondField,
                 [&](const std::uint8_t* const* rows, std::uint8_t* row, std::int32_t width) {
                   BlendRow8u(rows, weights, count, row, width, simd);
                 });
      return true;
    }
    case Kernel::k16u:
      ForEachRow(planes, count, out, fieldMode, secondField,
                 [&](const std::uint8_t* const* rows, std::uint8_t* row, std::int32_t width) {
                   // This is 1/65535, bringing the product of a 16-bit colour and a 16-bit alpha
                   // back to 16 bits.
                   const float k = 1.5259021893143654e-05f;
                   auto* o = reinterpret_cast<std::uint16_t*>(row);
                   for (std::int32_t x = 0; x < width; ++x) {
                     std::int64_t sums[4] = {0, 0, 0, 0};
                     for (std::int32_t i = 0; i < count; ++i) {
                       const auto* p = reinterpret_cast<const std::uint16_t*>(rows[i]) + x * 4;
                       const long double w = weights[i];
                       const long double a = p[3];
                       // Each source's share is rounded before it is added, unlike in the 8-bit
                       // kernels, which round after summing. Full colour with alpha 32768 at
                       // weight 0.5 adds 16384 to both colour and alpha.
                       sums[3] += static_cast<std::int64_t>(w * a + 0.5L);
                       for (int c = 0; c < 3; ++c)
                         sums[c] += static_cast<std::int64_t>(p[c] * w * a * k + 0.5L);
                     }
                     // Weights that total more than one can push a sum past 65535, which would
                     // wrap in the cast without the clamp.
                     for (int c = 0; c < 4; ++c)
                       o[x * 4 + c] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(sums[c], 0, 65535));
                   }
                 });
      return true;
    case Kernel::k32f:
      ForEachRow(planes, count, out, fieldMode, secondField,
                 [&](const std::uint8_t* const* rows, std::uint8_t* row, std::int32_t width) {
                   auto* o = reinterpret_cast<float*>(row);
                   for (std::int32_t x = 0; x < width; ++x) {
                     float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                     for (std::int32_t i = 0; i < count; ++i) {
                       const auto* p = reinterpret_cast<const float*>(rows[i]) + x * 4;
                       const float w = static_cast<float>(weights[i]);
                       sums[3] = sums[3] + p[3] * w;
                       for (int c = 0; c < 3; ++c) sums[c] = sums[c] + (p[c] * w) * p[3];
                     }
                     // Stored without clamping, so values above 1 or below 0 survive. All sources
                     // of a pixel have been read by this point.
                     for (int c = 0; c < 4; ++c) o[x * 4 + c] = sums[c];
                   }
                 });
      return true;
    case Kernel::kNone:
      return false;
  }
  return false;
}

}  // namespace QV

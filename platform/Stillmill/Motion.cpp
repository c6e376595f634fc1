#include "Stillmill/Motion.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Stillmill/DeepPixels.h"

namespace {

struct Geometry {
  // Source point = origin + x-step per destination column + y-step per row,
  // in source pixels, for destination pixel centres.
  double ox, oy, xdx, xdy, ydx, ydy;
};

bool Finite(double v) { return std::isfinite(v); }

// A value of 0 to 1 as the nearest 8-bit level.
std::uint8_t Level(double v) { return static_cast<std::uint8_t>(v * 255 + 0.5); }

// Sample weights of the cubic convolution kernel (a = -0.5).
double Cubic(double t) {
  t = std::fabs(t);
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

// The premultiplied colour and alpha of the source at (x, y) in pixel
// coordinates (pixel centres at .5), 0 outside [left, right) x [top, bottom).
void Sample(const std::uint8_t* pixels, std::int32_t rowBytes, const IR_Rect& area, double x, double y,
            bool bicubic, double out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  const double fx = x - 0.5, fy = y - 0.5;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  // Taps -1 to 2 for the cubic kernel, 0 and 1 for the linear one.
  const int first = bicubic ? -1 : 0;
  const int last = bicubic ? 2 : 1;
  for (int j = first; j <= last; ++j) {
    const int sy = y0 + j;
    const double wy = bicubic ? Cubic(ty - j) : (j == 0 ? 1 - ty : ty);
    if (wy == 0 || sy < area.top || sy >= area.bottom) continue;
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(sy) * rowBytes;
    for (int i = first; i <= last; ++i) {
      const int sx = x0 + i;
      const double wx = bicubic ? Cubic(tx - i) : (i == 0 ? 1 - tx : tx);
      if (wx == 0 || sx < area.left || sx >= area.right) continue;
      const std::uint8_t* p = row + sx * 4;
      const double w = wx * wy;
      const double a = p[3] * w;
      out[0] += p[0] * a;
      out[1] += p[1] * a;
      out[2] += p[2] * a;
      out[3] += a;
    }
  }
}

double Blend(std::uint32_t mode, double c, double b) {
  switch (mode) {
    case IR_Blend_Darken:
      return std::min(c, b);
    case IR_Blend_Lighten:
      return std::max(c, b);
    case IR_Blend_Difference:
      return std::fabs(c - b);
    case IR_Blend_Multiply:
      return c * b;
    case IR_Blend_Screen:
      return 1 - (1 - c) * (1 - b);
    default:
      return c;
  }
}

bool IsFourByteFormat(std::uint32_t f) {
  return f == IR_PixelFormat_BGRA_8u || f == IR_PixelFormat_VUYA_601 || f == IR_PixelFormat_VUYA_709;
}

// What one destination row of the float path needs to know.
struct DeepDraw {
  stillmill::DeepFormat from, to;
  const std::uint8_t* src;
  std::int32_t srcRowBytes;
  IR_Rect area;
  bool bicubic;
  float opacity;
  bool hasLower;
  std::uint32_t blendMode;
};

// The source at (x, y) as premultiplied colour in its own space and alpha,
// with the same taps and weights as the 8-bit path.
void SampleDeep(const DeepDraw& d, double x, double y, double out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  const double fx = x - 0.5, fy = y - 0.5;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  const int first = d.bicubic ? -1 : 0, last = d.bicubic ? 2 : 1;
  const std::int32_t bpp = d.from.BytesPerPixel();
  for (int j = first; j <= last; ++j) {
    const int sy = y0 + j;
    const double wy = d.bicubic ? Cubic(ty - j) : (j == 0 ? 1 - ty : ty);
    if (wy == 0 || sy < d.area.top || sy >= d.area.bottom) continue;
    const std::uint8_t* row = d.src + static_cast<std::ptrdiff_t>(sy) * d.srcRowBytes;
    for (int i = first; i <= last; ++i) {
      const int sx = x0 + i;
      const double wx = d.bicubic ? Cubic(tx - i) : (i == 0 ? 1 - tx : tx);
      if (wx == 0 || sx < d.area.left || sx >= d.area.right) continue;
      const stillmill::Sample t = stillmill::LoadPixel(d.from, row + static_cast<std::ptrdiff_t>(sx) * bpp);
      const double a = t.a * wx * wy;
      for (int k = 0; k < 3; ++k) out[k] += t.c[k] * a;
      out[3] += a;
    }
  }
}

// One destination pixel of the float path: the sample laid over what the
// pixel holds, in the source's colour space, stored in the destination's.
void LayDeep(const DeepDraw& d, const double sample[4], std::uint8_t* p) {
  double alpha = std::clamp(sample[3], 0.0, 1.0);
  if (alpha <= 0) return;
  const bool rgb = d.from.IsRgb();
  stillmill::Sample top{};
  for (int k = 0; k < 3; ++k) {
    const double c = sample[k] / sample[3];
    top.c[k] = static_cast<float>(rgb ? std::clamp(c, 0.0, 1.0) : c);
  }
  alpha *= d.opacity;
  if (alpha <= 0) return;
  stillmill::Sample out = top;
  if (alpha >= 1.0 - 1e-9 && d.blendMode == IR_Blend_Normal) {
    out.a = 1;
  } else if (!d.hasLower) {
    out.a = static_cast<float>(alpha);
  } else {
    stillmill::Sample below = stillmill::LoadPixel(d.to, p);
    stillmill::ConvertSpace(d.to.space, d.from.space, below);
    const double outAlpha = alpha + below.a * (1 - alpha);
    for (int k = 0; k < 3; ++k) {
      const double b = below.c[k];
      const double t = rgb ? Blend(d.blendMode, top.c[k], b) : top.c[k];
      out.c[k] = static_cast<float>((t * alpha + b * below.a * (1 - alpha)) / outAlpha);
    }
    out.a = static_cast<float>(outAlpha);
  }
  stillmill::ConvertSpace(d.from.space, d.to.space, out);
  stillmill::StorePixel(d.to, out, p);
}

// One pixel of the integer path at source point (fx, fy) in 32.32 fixed
// point (pixel centres at .0): false, and nothing written, when its four
// taps are not all opaque and inside `area` (tap pairs start at most
// spanX - 1, spanY - 1 past its left and top).
inline bool MixFixedPixel(const std::uint8_t* src, std::int32_t rowBytes, const IR_Rect& area,
                          std::uint32_t spanX, std::uint32_t spanY, std::int64_t fx, std::int64_t fy,
                          std::uint8_t* p) {
  const std::int32_t x0 = static_cast<std::int32_t>(fx >> 32), y0 = static_cast<std::int32_t>(fy >> 32);
  if (static_cast<std::uint32_t>(x0 - area.left) >= spanX ||
      static_cast<std::uint32_t>(y0 - area.top) >= spanY)
    return false;
  const std::uint8_t* p00 =
      src + static_cast<std::ptrdiff_t>(y0) * rowBytes + static_cast<std::ptrdiff_t>(x0) * 4;
  const std::uint8_t* p10 = p00 + rowBytes;
  if ((p00[3] & p00[7] & p10[3] & p10[7]) != 255) return false;
  const std::int32_t tx = static_cast<std::int32_t>(fx >> 20) & 0xFFF;
  const std::int32_t ty = static_cast<std::int32_t>(fy >> 20) & 0xFFF;
#if defined(__SSE2__)
  // Columns first: each channel of the upper and lower tap pair times
  // (4096 - ty, ty) in 32-bit lanes, taken down to 16 bits (a 128th of a
  // level kept), then the left and right sums times (4096 - tx, tx).
  const __m128i zero = _mm_setzero_si128();
  const __m128i up = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p00)), zero);
  const __m128i down = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p10)), zero);
  const __m128i wy = _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(ty) << 16) |
                                                              static_cast<std::uint32_t>(4096 - ty)));
  const __m128i left = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(up, down), wy), 5);
  const __m128i right = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(up, down), wy), 5);
  const __m128i sides = _mm_packs_epi32(left, right);
  const __m128i pairs = _mm_unpacklo_epi16(sides, _mm_srli_si128(sides, 8));
  const __m128i wx = _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(tx) << 16) |
                                                              static_cast<std::uint32_t>(4096 - tx)));
  const __m128i mixed = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wx), _mm_set1_epi32(1 << 18)), 19);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(mixed, zero), zero);
  const std::uint32_t colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes)) | 0xFF000000u;
  std::memcpy(p, &colour, 4);
#else
  for (int k = 0; k < 3; ++k) {
    const std::int32_t top = ((p00[k] * (4096 - ty) + p10[k] * ty) >> 5);
    const std::int32_t bottom = ((p00[4 + k] * (4096 - ty) + p10[4 + k] * ty) >> 5);
    p[k] = static_cast<std::uint8_t>((top * (4096 - tx) + bottom * tx + (1 << 18)) >> 19);
  }
  p[3] = 255;
#endif
  return true;
}

// The spans of `area` in which a pair of taps may start.
std::uint32_t SpanX(const IR_Rect& area) { return static_cast<std::uint32_t>(area.right - area.left - 1); }
std::uint32_t SpanY(const IR_Rect& area) { return static_cast<std::uint32_t>(area.bottom - area.top - 1); }

// One destination row of the integer path: source point (fx, fy) stepped by
// (dfx, dfy) a column, a pixel at a time. Pixels the integer path does not
// take go to `other`.
template <class Other>
void MotionRowFixed(const std::uint8_t* src, std::int32_t rowBytes, const IR_Rect& area, std::int64_t fx,
                    std::int64_t fy, std::int64_t dfx, std::int64_t dfy, std::uint8_t* row,
                    std::int32_t width, const Other& other) {
  const std::uint32_t spanX = SpanX(area), spanY = SpanY(area);
  for (std::int32_t x = 0; x < width; ++x, fx += dfx, fy += dfy)
    if (!MixFixedPixel(src, rowBytes, area, spanX, spanY, fx, fy, row + static_cast<std::ptrdiff_t>(x) * 4))
      other(x);
}

// The 32-bit words at odd (high) or even (low) places of two registers of
// four 64-bit lanes, as eight 32-bit lanes in order.
__attribute__((target("avx2"))) inline __m256i HighWords(__m256i a, __m256i b) {
  const __m256 mixed =
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
  return _mm256_permute4x64_epi64(_mm256_castps_si256(mixed), _MM_SHUFFLE(3, 1, 2, 0));
}
__attribute__((target("avx2"))) inline __m256i LowWords(__m256i a, __m256i b) {
  const __m256 mixed =
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_permute4x64_epi64(_mm256_castps_si256(mixed), _MM_SHUFFLE(3, 1, 2, 0));
}

// Channel `Shift` / 8 of the upper and lower taps of eight pixels as 16-bit
// pairs (upper low, lower high), mixed with the row weights: the column
// sums of MixFixedPixel, a 128th of a level kept.
template <int Shift>
__attribute__((target("avx2"))) inline __m256i ColumnSum(__m256i upper, __m256i lower, __m256i wy) {
  const __m256i byte = _mm256_set1_epi32(0xFF), high = _mm256_set1_epi32(0xFF0000);
  const __m256i u = _mm256_and_si256(_mm256_srli_epi32(upper, Shift), byte);
  const __m256i d = Shift < 16 ? _mm256_and_si256(_mm256_slli_epi32(lower, 16 - Shift), high)
                               : _mm256_and_si256(lower, high);
  return _mm256_srai_epi32(_mm256_madd_epi16(_mm256_or_si256(u, d), wy), 5);
}
template <int Shift>
__attribute__((target("avx2"))) inline __m256i Channel(__m256i p00, __m256i p01, __m256i p10, __m256i p11,
                                                       __m256i wy, __m256i wx) {
  const __m256i left = ColumnSum<Shift>(p00, p10, wy);
  const __m256i right = ColumnSum<Shift>(p01, p11, wy);
  const __m256i mixed = _mm256_madd_epi16(_mm256_or_si256(left, _mm256_slli_epi32(right, 16)), wx);
  return _mm256_srli_epi32(_mm256_add_epi32(mixed, _mm256_set1_epi32(1 << 18)), 19);
}

// The same row eight pixels at a time with AVX2: the taps gathered, the
// same integer arithmetic in 32-bit lanes, so every byte equals
// MotionRowFixed's. Byte offsets into the source must fit 31 bits.
template <class Other>
__attribute__((target("avx2"))) void MotionRowFixedAvx2(const std::uint8_t* src, std::int32_t rowBytes,
                                                        const IR_Rect& area, std::int64_t fx, std::int64_t fy,
                                                        std::int64_t dfx, std::int64_t dfy, std::uint8_t* row,
                                                        std::int32_t width, const Other& other) {
  const std::uint32_t spanX = SpanX(area), spanY = SpanY(area);
  std::int32_t x = 0;
  if (spanX > 0 && spanY > 0 && width >= 8) {
    // Lane i of the first register of a pair holds column x + i, of the
    // second x + 4 + i; steps in wrapping arithmetic (the lanes' own values
    // are exact).
    const auto times = [](std::int64_t step, std::uint64_t n) {
      return static_cast<long long>(static_cast<std::uint64_t>(step) * n);
    };
    __m256i fxA = _mm256_add_epi64(_mm256_set1_epi64x(fx),
                                   _mm256_set_epi64x(times(dfx, 3), times(dfx, 2), times(dfx, 1), 0));
    __m256i fyA = _mm256_add_epi64(_mm256_set1_epi64x(fy),
                                   _mm256_set_epi64x(times(dfy, 3), times(dfy, 2), times(dfy, 1), 0));
    __m256i fxB = _mm256_add_epi64(fxA, _mm256_set1_epi64x(times(dfx, 4)));
    __m256i fyB = _mm256_add_epi64(fyA, _mm256_set1_epi64x(times(dfy, 4)));
    const __m256i stepX = _mm256_set1_epi64x(times(dfx, 8)), stepY = _mm256_set1_epi64x(times(dfy, 8));
    const __m256i left = _mm256_set1_epi32(area.left), top = _mm256_set1_epi32(area.top);
    const __m256i lastX = _mm256_set1_epi32(static_cast<std::int32_t>(spanX - 1));
    const __m256i lastY = _mm256_set1_epi32(static_cast<std::int32_t>(spanY - 1));
    const __m256i stride = _mm256_set1_epi32(rowBytes);
    const __m256i full = _mm256_set1_epi32(4096), opaque = _mm256_set1_epi32(255);
    const __m256i alphaByte = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
    const auto* base = reinterpret_cast<const int*>(src);
    const auto* right = reinterpret_cast<const int*>(src + 4);
    const auto* below = reinterpret_cast<const int*>(src + rowBytes);
    const auto* belowRight = reinterpret_cast<const int*>(src + rowBytes + 4);
    for (; x + 8 <= width; x += 8) {
      const __m256i x0 = HighWords(fxA, fxB), y0 = HighWords(fyA, fyB);
      const __m256i tx = _mm256_srli_epi32(LowWords(fxA, fxB), 20);
      const __m256i ty = _mm256_srli_epi32(LowWords(fyA, fyB), 20);
      fxA = _mm256_add_epi64(fxA, stepX);
      fxB = _mm256_add_epi64(fxB, stepX);
      fyA = _mm256_add_epi64(fyA, stepY);
      fyB = _mm256_add_epi64(fyB, stepY);
      // x0 - left < spanX and y0 - top < spanY, unsigned.
      const __m256i dx = _mm256_sub_epi32(x0, left), dy = _mm256_sub_epi32(y0, top);
      const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(dx, lastX), dx),
                                              _mm256_cmpeq_epi32(_mm256_min_epu32(dy, lastY), dy));
      const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y0, stride), _mm256_slli_epi32(x0, 2));
      const __m256i none = _mm256_setzero_si256();
      const __m256i p00 = _mm256_mask_i32gather_epi32(none, base, offset, inside, 1);
      const __m256i p01 = _mm256_mask_i32gather_epi32(none, right, offset, inside, 1);
      const __m256i p10 = _mm256_mask_i32gather_epi32(none, below, offset, inside, 1);
      const __m256i p11 = _mm256_mask_i32gather_epi32(none, belowRight, offset, inside, 1);
      // Lanes outside gathered nothing, so their alpha is 0.
      const __m256i alpha = _mm256_and_si256(_mm256_and_si256(p00, p01), _mm256_and_si256(p10, p11));
      const __m256i taken = _mm256_cmpeq_epi32(_mm256_srli_epi32(alpha, 24), opaque);
      const int takenMask = _mm256_movemask_ps(_mm256_castsi256_ps(taken));
      std::uint8_t* out = row + static_cast<std::ptrdiff_t>(x) * 4;
      if (takenMask != 0) {
        const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(full, ty), _mm256_slli_epi32(ty, 16));
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, tx), _mm256_slli_epi32(tx, 16));
        __m256i colour = _mm256_or_si256(Channel<0>(p00, p01, p10, p11, wy, wx), alphaByte);
        colour = _mm256_or_si256(colour, _mm256_slli_epi32(Channel<8>(p00, p01, p10, p11, wy, wx), 8));
        colour = _mm256_or_si256(colour, _mm256_slli_epi32(Channel<16>(p00, p01, p10, p11, wy, wx), 16));
        if (takenMask == 0xFF) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), colour);
          continue;
        }
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out), taken, colour);
      }
      for (int i = 0; i < 8; ++i)
        if ((takenMask & (1 << i)) == 0) other(x + i);
    }
  }
  const auto at = [](std::int64_t start, std::int64_t step, std::int32_t n) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) +
                                     static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(n));
  };
  for (std::int64_t px = at(fx, dfx, x), py = at(fy, dfy, x); x < width; ++x, px += dfx, py += dfy)
    if (!MixFixedPixel(src, rowBytes, area, spanX, spanY, px, py, row + static_cast<std::ptrdiff_t>(x) * 4))
      other(x);
}

// The row kernel the processor has, chosen once at start-up; tests and
// benchmarks may pick another. (The processor's features are read here,
// before the library's own start-up code may have read them.)
stillmill::MotionKernel DetectMotionKernel() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? stillmill::MotionKernel::kAvx2 : stillmill::MotionKernel::kSse2;
}
std::atomic<stillmill::MotionKernel> gMotionKernel{DetectMotionKernel()};

std::int32_t Draw(const void* source, std::int32_t sourceRowBytes, std::int32_t sw, std::int32_t sh,
                  std::uint32_t sourceFormat, const IR_Rect* region, void* destination,
                  std::int32_t destinationRowBytes, std::int32_t dw, std::int32_t dh,
                  std::uint32_t destinationFormat, std::uint32_t destinationFieldType, std::int32_t num,
                  std::int32_t den, float anchorX, float anchorY, float positionX, float positionY,
                  float scaleX, float scaleY, double rotation, float opacity, bool hasLower,
                  std::int32_t passMode, std::uint32_t blendMode, std::int32_t quality) {
  if (source == nullptr || destination == nullptr || sw < 0 || sh < 0 || dw < 0 || dh < 0)
    return IR_ErrBadArgument;
  if (!(opacity >= 0 && opacity <= 1) || num <= 0 || den <= 0) return IR_ErrBadArgument;
  // The same 8-bit format on both sides takes the 8-bit path; any other pair
  // of 4:4:4:4 formats the float one.
  const bool eightBit = IsFourByteFormat(sourceFormat) && destinationFormat == sourceFormat;
  DeepDraw deep{};
  if (!eightBit && (!stillmill::DescribeDeepFormat(sourceFormat, &deep.from) ||
                    !stillmill::DescribeDeepFormat(destinationFormat, &deep.to)))
    return IR_ErrUnsupported;
  const bool rgbSource = eightBit ? sourceFormat == IR_PixelFormat_BGRA_8u : deep.from.IsRgb();
  if (blendMode != IR_Blend_Normal &&
      (!rgbSource || blendMode < IR_Blend_Darken || blendMode > IR_Blend_Screen))
    return IR_ErrUnsupported;
  if (sourceRowBytes == 0) sourceRowBytes = sw * (eightBit ? 4 : deep.from.BytesPerPixel());
  if (destinationRowBytes == 0) destinationRowBytes = dw * (eightBit ? 4 : deep.to.BytesPerPixel());
  IR_Rect area{0, 0, sw, sh};
  if (region != nullptr) {
    area = {std::max(0, region->left), std::max(0, region->top), std::min(sw, region->right),
            std::min(sh, region->bottom)};
  }
  // Nothing to draw: no picture on either side, or a motion that maps the
  // source to nothing or to no number.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || area.left >= area.right || area.top >= area.bottom)
    return IR_OK;
  const double values[] = {anchorX, anchorY, positionX, positionY, scaleX, scaleY, rotation};
  for (double v : values)
    if (!Finite(v)) return IR_OK;
  if (scaleX == 0 || scaleY == 0) return IR_OK;
  const double aspect = static_cast<double>(num) / den;
  const double theta = rotation * M_PI / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double ax = anchorX * static_cast<double>(sw), ay = anchorY * static_cast<double>(sh);
  const double px = positionX * static_cast<double>(dw), py = positionY * static_cast<double>(dh);
  // Destination (dx, dy) in pixels: u = (dx - px) * aspect, v = dy - py in
  // square units; turned back by -theta and unscaled, then into source
  // pixels (x back over the aspect).
  auto map = [&](double dx, double dy, double& sx, double& sy) {
    const double u = (dx - px) * aspect, v = dy - py;
    const double ru = c * u + s * v, rv = -s * u + c * v;
    sx = ax + ru / scaleX / aspect;
    sy = ay + rv / scaleY;
  };
  Geometry g;
  map(0.5, 0.5, g.ox, g.oy);
  double x1 = 0, y1 = 0;
  map(1.5, 0.5, x1, y1);
  g.xdx = x1 - g.ox;
  g.xdy = y1 - g.oy;
  map(0.5, 1.5, x1, y1);
  g.ydx = x1 - g.ox;
  g.ydy = y1 - g.oy;
  const double checks[] = {g.ox, g.oy, g.xdx, g.xdy, g.ydx, g.ydy};
  for (double v : checks)
    if (!Finite(v)) return IR_OK;

  const bool bicubic = quality >= 3;
  const bool vuya = !rgbSource;
  // The field drawn first in time: the odd lines when the lower field leads.
  const int firstFieldParity = destinationFieldType == 2 ? 1 : 0;
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(destination);
  if (!eightBit) {
    deep.src = src;
    deep.srcRowBytes = sourceRowBytes;
    deep.area = area;
    deep.bicubic = bicubic;
    deep.opacity = opacity;
    deep.hasLower = hasLower;
    deep.blendMode = blendMode;
    const std::int32_t bpp = deep.to.BytesPerPixel();
    for (std::int32_t y = 0; y < dh; ++y) {
      if (passMode == 1 && (y % 2) != firstFieldParity) continue;
      if (passMode == 2 && (y % 2) == firstFieldParity) continue;
      std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(y) * destinationRowBytes;
      for (std::int32_t x = 0; x < dw; ++x) {
        const double sx = g.ox + x * g.xdx + y * g.ydx;
        const double sy = g.oy + x * g.xdy + y * g.ydy;
        if (sx < area.left - 2 || sy < area.top - 2 || sx > area.right + 2 || sy > area.bottom + 2) continue;
        double sample[4];
        SampleDeep(deep, sx, sy, sample);
        LayDeep(deep, sample, row + static_cast<std::ptrdiff_t>(x) * bpp);
      }
    }
    return IR_OK;
  }
  // One destination pixel in doubles: every case the integer path below
  // does not take.
  auto pixel = [&](std::uint8_t* row, std::int32_t x, std::int32_t y) {
    const double sx = g.ox + x * g.xdx + y * g.ydx;
    const double sy = g.oy + x * g.xdy + y * g.ydy;
    if (sx < area.left - 2 || sy < area.top - 2 || sx > area.right + 2 || sy > area.bottom + 2) return;
    double sample[4];
    const double fx = sx - 0.5, fy = sy - 0.5;
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    if (fx < x0) --x0;
    if (fy < y0) --y0;
    if (!bicubic && x0 >= area.left && x0 + 1 < area.right && y0 >= area.top && y0 + 1 < area.bottom) {
      // All four taps inside: the bilinear sample without the edge tests.
      const double tx = fx - x0, ty = fy - y0;
      const std::uint8_t* p00 = src + static_cast<std::ptrdiff_t>(y0) * sourceRowBytes + x0 * 4;
      const std::uint8_t* p10 = p00 + sourceRowBytes;
      if (opacity == 1.0f && (blendMode == IR_Blend_Normal || vuya) &&
          (p00[3] & p00[7] & p10[3] & p10[7]) == 255) {
        // Four opaque taps at full opacity: the colour alone, laid as it is.
        const float fx1 = static_cast<float>(tx), fy1 = static_cast<float>(ty);
        const float w00 = (1 - fx1) * (1 - fy1), w01 = fx1 * (1 - fy1), w10 = (1 - fx1) * fy1,
                    w11 = fx1 * fy1;
        std::uint8_t* p = row + x * 4;
        for (int k = 0; k < 3; ++k) {
          const float v = p00[k] * w00 + p00[4 + k] * w01 + p10[k] * w10 + p10[4 + k] * w11;
          p[k] = static_cast<std::uint8_t>(std::min(v, 255.0f) + 0.5f);
        }
        p[3] = 255;
        return;
      }
      const double w00 = (1 - tx) * (1 - ty), w01 = tx * (1 - ty), w10 = (1 - tx) * ty, w11 = tx * ty;
      const double a00 = p00[3] * w00, a01 = p00[7] * w01, a10 = p10[3] * w10, a11 = p10[7] * w11;
      for (int k = 0; k < 3; ++k)
        sample[k] = p00[k] * a00 + p00[4 + k] * a01 + p10[k] * a10 + p10[4 + k] * a11;
      sample[3] = a00 + a01 + a10 + a11;
    } else {
      Sample(src, sourceRowBytes, area, sx, sy, bicubic, sample);
    }
    double alpha = std::clamp(sample[3], 0.0, 255.0) / 255.0;
    if (alpha <= 0) return;
    double colour[3];
    const double unpremultiply = 1.0 / (sample[3] * 255.0);
    for (int k = 0; k < 3; ++k) colour[k] = std::clamp(sample[k] * unpremultiply, 0.0, 1.0);
    alpha *= opacity;
    if (alpha <= 0) return;
    std::uint8_t* p = row + x * 4;
    if (alpha >= 1.0 - 1e-9 && (blendMode == IR_Blend_Normal || vuya)) {
      // An opaque top in normal mode hides what lies below.
      for (int k = 0; k < 3; ++k) p[k] = Level(colour[k]);
      p[3] = 255;
      return;
    }
    if (!hasLower) {
      for (int k = 0; k < 3; ++k) p[k] = Level(colour[k]);
      p[3] = Level(alpha);
      return;
    }
    const double below = p[3] / 255.0;
    const double outAlpha = alpha + below * (1 - alpha);
    for (int k = 0; k < 3; ++k) {
      const double b = p[k] / 255.0;
      const double top = vuya ? colour[k] : Blend(blendMode, colour[k], b);
      const double mixed = (top * alpha + b * below * (1 - alpha)) / outAlpha;
      p[k] = Level(std::clamp(mixed, 0.0, 1.0));
    }
    p[3] = Level(outAlpha);
  };
  // Bilinear at full opacity in normal mode: source points stepped along the
  // row in 32.32 fixed point, and four opaque taps inside the region mixed
  // with 12-bit weights (within a tenth of a level of the doubles);
  // anything else goes to `pixel`.
  const bool integerPath = !bicubic && opacity == 1.0f && (blendMode == IR_Blend_Normal || vuya);
  constexpr double kFixed = 4294967296.0;
  constexpr double kReach = 1073741824.0;
  // The eight-pixel kernel addresses taps by 32-bit byte offsets from the
  // source's start.
  const std::int64_t reach = std::abs(static_cast<std::int64_t>(sourceRowBytes)) * (area.bottom + 1) +
                             static_cast<std::int64_t>(area.right) * 4 + 8;
  const bool gatherable = gMotionKernel.load(std::memory_order_relaxed) == stillmill::MotionKernel::kAvx2 &&
                          reach < std::int64_t{0x7FFFFFFF};
  for (std::int32_t y = 0; y < dh; ++y) {
    if (passMode == 1 && (y % 2) != firstFieldParity) continue;
    if (passMode == 2 && (y % 2) == firstFieldParity) continue;
    std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(y) * destinationRowBytes;
    const double fx0 = g.ox + y * g.ydx - 0.5, fy0 = g.oy + y * g.ydy - 0.5;
    const double fx1 = fx0 + dw * g.xdx, fy1 = fy0 + dw * g.xdy;
    if (!integerPath || std::fabs(fx0) > kReach || std::fabs(fy0) > kReach || std::fabs(fx1) > kReach ||
        std::fabs(fy1) > kReach) {
      for (std::int32_t x = 0; x < dw; ++x) pixel(row, x, y);
      continue;
    }
    const auto fixedX = static_cast<std::int64_t>(std::llround(fx0 * kFixed));
    const auto fixedY = static_cast<std::int64_t>(std::llround(fy0 * kFixed));
    const auto stepX = static_cast<std::int64_t>(std::llround(g.xdx * kFixed));
    const auto stepY = static_cast<std::int64_t>(std::llround(g.xdy * kFixed));
    const auto other = [&](std::int32_t x) { pixel(row, x, y); };
    if (gatherable)
      MotionRowFixedAvx2(src, sourceRowBytes, area, fixedX, fixedY, stepX, stepY, row, dw, other);
    else
      MotionRowFixed(src, sourceRowBytes, area, fixedX, fixedY, stepX, stepY, row, dw, other);
  }
  return IR_OK;
}

}  // namespace

namespace stillmill {

MotionKernel CurrentMotionKernel() { return gMotionKernel.load(); }

bool UseMotionKernel(MotionKernel kernel) {
  if (kernel == MotionKernel::kAvx2 && DetectMotionKernel() != MotionKernel::kAvx2) return false;
  gMotionKernel.store(kernel);
  return true;
}

}  // namespace stillmill

std::int32_t IR_Motion(const void* source, std::int32_t sourceRowBytes, std::int32_t sourceWidth,
                       std::int32_t sourceHeight, std::uint32_t sourceFormat, std::uint32_t,
                       const IR_Rect* sourceRegion, void* destination, std::int32_t destinationRowBytes,
                       std::int32_t destinationWidth, std::int32_t destinationHeight,
                       std::uint32_t destinationFormat, std::uint32_t destinationFieldType,
                       std::int32_t aspectNumerator, std::int32_t aspectDenominator, float anchorX,
                       float anchorY, float positionX, float positionY, float scaleX, float scaleY,
                       double rotation, float opacity, std::int32_t hasLower, double, std::int32_t,
                       std::int32_t passMode, std::int32_t quality) {
  return Draw(source, sourceRowBytes, sourceWidth, sourceHeight, sourceFormat, sourceRegion, destination,
              destinationRowBytes, destinationWidth, destinationHeight, destinationFormat,
              destinationFieldType, aspectNumerator, aspectDenominator, anchorX, anchorY, positionX,
              positionY, scaleX, scaleY, rotation, opacity, hasLower != 0, passMode, IR_Blend_Normal,
              quality);
}

std::int32_t IR_MotionWithBlendMode(const void* source, std::int32_t sourceRowBytes, std::int32_t sourceWidth,
                                    std::int32_t sourceHeight, std::uint32_t sourceFormat, std::uint32_t,
                                    const IR_Rect* sourceRegion, void* destination,
                                    std::int32_t destinationRowBytes, std::int32_t destinationWidth,
                                    std::int32_t destinationHeight, std::uint32_t destinationFormat,
                                    std::uint32_t destinationFieldType, std::int32_t aspectNumerator,
                                    std::int32_t aspectDenominator, float anchorX, float anchorY,
                                    float positionX, float positionY, float scaleX, float scaleY,
                                    double rotation, float opacity, double, std::int32_t,
                                    std::int32_t passMode, std::uint32_t blendMode, std::int32_t quality) {
  return Draw(source, sourceRowBytes, sourceWidth, sourceHeight, sourceFormat, sourceRegion, destination,
              destinationRowBytes, destinationWidth, destinationHeight, destinationFormat,
              destinationFieldType, aspectNumerator, aspectDenominator, anchorX, anchorY, positionX,
              positionY, scaleX, scaleY, rotation, opacity, true, passMode, blendMode, quality);
}

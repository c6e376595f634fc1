#include "Stillmill/Motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One destination row of the integer path: source point (fx, fy) in 32.32
// fixed point (pixel centres at .0), stepped by (dfx, dfy) a column. Pixels
// whose four taps are not all opaque and inside `area` go to `other`.
template <class Other>
void MotionRowFixed(const std::uint8_t* src, std::int32_t rowBytes, const IR_Rect& area, std::int64_t fx,
                    std::int64_t fy, std::int64_t dfx, std::int64_t dfy, std::uint8_t* row,
                    std::int32_t width, const Other& other) {
  const std::uint32_t spanX = static_cast<std::uint32_t>(area.right - area.left - 1);
  const std::uint32_t spanY = static_cast<std::uint32_t>(area.bottom - area.top - 1);
  for (std::int32_t x = 0; x < width; ++x, fx += dfx, fy += dfy) {
    const std::int32_t x0 = static_cast<std::int32_t>(fx >> 32), y0 = static_cast<std::int32_t>(fy >> 32);
    if (static_cast<std::uint32_t>(x0 - area.left) >= spanX ||
        static_cast<std::uint32_t>(y0 - area.top) >= spanY) {
      other(x);
      continue;
    }
    const std::uint8_t* p00 =
        src + static_cast<std::ptrdiff_t>(y0) * rowBytes + static_cast<std::ptrdiff_t>(x0) * 4;
    const std::uint8_t* p10 = p00 + rowBytes;
    if ((p00[3] & p00[7] & p10[3] & p10[7]) != 255) {
      other(x);
      continue;
    }
    const std::int32_t tx = static_cast<std::int32_t>(fx >> 20) & 0xFFF;
    const std::int32_t ty = static_cast<std::int32_t>(fy >> 20) & 0xFFF;
    std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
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
    const __m128i mixed =
        _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wx), _mm_set1_epi32(1 << 18)), 19);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(mixed, zero), zero);
    const std::uint32_t colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes)) | 0xFF000000u;
    std::memcpy(p, &colour, 4);
#else
    for (int k = 0; k < 3; ++k) {
      const std::int32_t top = p00[k] * (4096 - tx) + p00[4 + k] * tx;
      const std::int32_t bottom = p10[k] * (4096 - tx) + p10[4 + k] * tx;
      p[k] = static_cast<std::uint8_t>(
          (static_cast<std::uint32_t>(top) * static_cast<std::uint32_t>(4096 - ty) +
           static_cast<std::uint32_t>(bottom) * static_cast<std::uint32_t>(ty) + (1u << 23)) >>
          24);
    }
    p[3] = 255;
#endif
  }
}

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
    MotionRowFixed(src, sourceRowBytes, area, static_cast<std::int64_t>(std::llround(fx0 * kFixed)),
                   static_cast<std::int64_t>(std::llround(fy0 * kFixed)),
                   static_cast<std::int64_t>(std::llround(g.xdx * kFixed)),
                   static_cast<std::int64_t>(std::llround(g.xdy * kFixed)), row, dw,
                   [&](std::int32_t x) { pixel(row, x, y); });
  }
  return IR_OK;
}

}  // namespace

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

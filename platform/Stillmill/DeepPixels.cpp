/*
 * Reads and writes single pixels of the 8-bit, 16-bit and float formats through one working form,
 * straight colour and alpha in floats, and builds scaling and format conversion on it. A format
 * code is first looked up as a depth, a colour space and a premultiplied flag, which then steer
 * loading and storing. Scaling loads the source, resamples it in two passes with precomputed
 * weights, changes the colour space and stores; pictures of equal size skip the resampling.
 */
#include "Stillmill/DeepPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace stillmill {

namespace {

// Luma weights of red and blue.
void Weights(Space space, float& kr, float& kb) {
  // Any space other than kYuv709 gets the 601 weights, so callers must pass a YUV space.
  if (space == Space::kYuv709) {
    kr = 0.2126f;
    kb = 0.0722f;
  } else {
    kr = 0.299f;
    kb = 0.114f;
  }
}

// The sRGB curve, mirrored about zero: float pictures may hold negative values, and pow of a
// negative base with such an exponent gives NaN. 0.5 becomes about 0.214.
float ToLinear(float v) {
  const float m = std::fabs(v);
  const float l = m <= 0.04045f ? m / 12.92f : std::pow((m + 0.055f) / 1.055f, 2.4f);
  return v < 0 ? -l : l;
}

float FromLinear(float v) {
  const float m = std::fabs(v);
  const float g = m <= 0.0031308f ? m * 12.92f : 1.055f * std::pow(m, 1.0f / 2.4f) - 0.055f;
  return v < 0 ? -g : g;
}

// Memory order B, G, R / V, U, Y into gamma-coded RGB and back.
void YuvToRgb(Space space, Sample& s) {
  float kr, kb;
  Weights(space, kr, kb);
  const float y = s.c[2], u = s.c[1], v = s.c[0];
  // Undoes the divisions in RgbToYuv. Green comes last, as what remains of luma once red and blue
  // have had their shares.
  const float r = y + 2 * (1 - kr) * v, b = y + 2 * (1 - kb) * u;
  const float g = (y - kr * r - kb * b) / (1 - kr - kb);
  s.c[0] = b;
  s.c[1] = g;
  s.c[2] = r;
}

void RgbToYuv(Space space, Sample& s) {
  float kr, kb;
  Weights(space, kr, kb);
  const float b = s.c[0], g = s.c[1], r = s.c[2];
  // Luma has to be known first, since chroma is a scaled difference from it. Pure red in Rec. 601
  // gives y = 0.299, v = 0.701 / 1.402 = 0.5 and u = -0.299 / 1.772, about -0.169.
  const float y = kr * r + (1 - kr - kb) * g + kb * b;
  s.c[0] = (r - y) / (2 * (1 - kr));
  s.c[1] = (b - y) / (2 * (1 - kb));
  s.c[2] = y;
}

// Studio-range 8-bit levels (also the 16-bit ones over 257) and the working
// values: Y 16 .. 235 is 0 .. 1, U and V 16 .. 240 is -0.5 .. 0.5.
float FromStudio(float level, bool luma) { return luma ? (level - 16) / 219 : (level - 128) / 224; }
// Doesn't clamp: values beyond the studio range keep their headroom until StorePixel holds them to
// the sample's limits.
float ToStudio(float v, bool luma) { return luma ? 16 + 219 * v : 128 + 224 * v; }

float Hold(float v, float top) { return std::clamp(v, 0.0f, top); }

}  // namespace

bool DescribeDeepFormat(std::uint32_t code, DeepFormat* f) {
  struct Row {
    std::uint32_t code;
    DeepFormat format;
  };
  static constexpr Row kRows[] = {
      {IR_PixelFormat_BGRA_8u, {Depth::k8u, Space::kRgb, false}},
      {IR_PixelFormat_VUYA_601, {Depth::k8u, Space::kYuv601, false}},
      {IR_PixelFormat_VUYA_709, {Depth::k8u, Space::kYuv709, false}},
      {IR_PixelFormat_BGRA_16u, {Depth::k16u, Space::kRgb, false}},
      {IR_PixelFormat_BGRA_32f, {Depth::k32f, Space::kRgb, false}},
      {IR_PixelFormat_BGRP_32f_Linear, {Depth::k32f, Space::kLinearRgb, true}},
      {IR_PixelFormat_VUYA_16u_601, {Depth::k16u, Space::kYuv601, false}},
      {IR_PixelFormat_VUYA_32f_601, {Depth::k32f, Space::kYuv601, false}},
      {IR_PixelFormat_VUYA_32f_709, {Depth::k32f, Space::kYuv709, false}},
  };
  // A null `f` just asks whether the code is known. For an unknown code `*f` isn't written.
  for (const Row& row : kRows) {
    if (row.code != code) continue;
    if (f != nullptr) *f = row.format;
    return true;
  }
  return false;
}

bool IsDeepFormat(std::uint32_t code) {
  DeepFormat f;
  // The order matters: `f` has values only once the lookup has succeeded.
  return DescribeDeepFormat(code, &f) && f.depth != Depth::k8u;
}

Sample LoadPixel(const DeepFormat& f, const std::uint8_t* p) {
  Sample s{};
  float raw[4];
  if (f.depth == Depth::k8u) {
    for (int k = 0; k < 4; ++k) raw[k] = p[k];
  } else if (f.depth == Depth::k16u) {
    std::uint16_t v[4];
    std::memcpy(v, p, sizeof v);
    // 65535 / 257 is 255, so 16-bit samples land on the 8-bit scale, with fractions, and share the
    // code below.
    for (int k = 0; k < 4; ++k) raw[k] = v[k] / 257.0f;
  } else {
    std::memcpy(raw, p, sizeof raw);
  }
  const bool yuv = !f.IsRgb();
  if (f.depth == Depth::k32f) {
    // Floats are taken as working values already, with no offset and no clamping.
    s.a = raw[3];
    for (int k = 0; k < 3; ++k) s.c[k] = raw[k];
  } else {
    // 8-bit levels (the 16-bit samples over 257).
    s.a = raw[3] / 255;
    // Index 2 is luma in the V, U, Y order; the other two are chroma about 128.
    for (int k = 0; k < 3; ++k) s.c[k] = yuv ? FromStudio(raw[k], k == 2) : raw[k] / 255;
  }
  if (f.premultiplied) {
    // Back to straight colour: 0.25 stored at alpha 0.5 becomes 0.5. Where alpha is 0 the colour
    // can't be recovered, and 0 avoids dividing by it.
    for (float& c : s.c) c = s.a > 0 ? c / s.a : 0;
  }
  return s;
}

// The reverse of LoadPixel. Float formats are written unclamped, whereas integer ones are held to
// their range.
void StorePixel(const DeepFormat& f, const Sample& s, std::uint8_t* p) {
  float out[4];
  const float scale = f.premultiplied ? s.a : 1.0f;
  for (int k = 0; k < 3; ++k) out[k] = s.c[k] * scale;
  out[3] = s.a;
  if (f.depth == Depth::k32f) {
    std::memcpy(p, out, sizeof out);
    return;
  }
  const bool yuv = !f.IsRgb();
  float levels[4];
  for (int k = 0; k < 3; ++k) levels[k] = yuv ? ToStudio(out[k], k == 2) : out[k] * 255;
  levels[3] = out[3] * 255;
  if (f.depth == Depth::k8u) {
    // Held before the half is added, so the largest value is 255.5, which truncates to 255; the
    // other order could go past a byte.
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(Hold(levels[k], 255) + 0.5f);
    return;
  }
  std::uint16_t v[4];
  // Studio white, for example, is level 235 and is stored as 235 x 257 = 60395.
  for (int k = 0; k < 4; ++k) v[k] = static_cast<std::uint16_t>(Hold(levels[k] * 257, 65535) + 0.5f);
  std::memcpy(p, v, sizeof v);
}

// Gamma-coded RGB is the meeting point: the first step reaches it from any space and the second
// leaves it, so two YUV spaces also convert through it. Equal spaces return at once and lose
// nothing to rounding.
void ConvertSpace(Space from, Space to, Sample& s) {
  if (from == to) return;
  if (from == Space::kLinearRgb)
    for (float& c : s.c) c = FromLinear(c);
  else if (from != Space::kRgb)
    YuvToRgb(from, s);
  if (to == Space::kLinearRgb)
    for (float& c : s.c) c = ToLinear(c);
  else if (to != Space::kRgb)
    RgbToYuv(to, s);
}

namespace {

// One output coordinate's source taps and their weights.
struct Taps {
  // May be negative or run past the end near the edges; whoever uses the taps clamps the index.
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> count;
  std::vector<float> weights;  // `width` entries an output coordinate
  std::int32_t width = 0;
};

// Weights form a triangle about the output pixel's centre. From 4 to 2 samples, step and radius
// are 2; output 0 has its centre at 0.5 and first tap -1, with weights 0.25, 0.75, 0.75, 0.25, or
// 0.125, 0.375, 0.375, 0.125 once divided by their sum. `to` must be above 0, as it divides.
Taps MakeTaps(std::int32_t from, std::int32_t to) {
  Taps t;
  const double step = static_cast<double>(from) / to;
  // Enlarging keeps a radius of 1, which is linear interpolation. Shrinking widens it with the
  // step, so that no source sample is skipped.
  const double radius = std::max(1.0, step);
  t.width = static_cast<std::int32_t>(std::ceil(radius)) * 2 + 1;
  t.first.resize(to);
  t.count.resize(to);
  t.weights.assign(static_cast<std::size_t>(to) * t.width, 0.0f);
  for (std::int32_t i = 0; i < to; ++i) {
    // Pixel centres lie at half positions, so both pictures are aligned by their outer edges and
    // not by their first samples.
    const double centre = (i + 0.5) * step - 0.5;
    const std::int32_t lo = static_cast<std::int32_t>(std::floor(centre - radius)) + 1;
    double sum = 0;
    std::int32_t n = 0;
    float* w = &t.weights[static_cast<std::size_t>(i) * t.width];
    for (std::int32_t k = 0; k < t.width; ++k) {
      const double weight = 1 - std::fabs(lo + k - centre) / radius;
      w[k] = weight > 0 ? static_cast<float>(weight) : 0.0f;
      sum += w[k];
      if (w[k] > 0) n = k + 1;
    }
    // Weights that add up to 1 keep a flat area at its level, whatever the position of the centre.
    for (std::int32_t k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / sum);
    t.first[i] = lo;
    t.count[i] = n;
  }
  return t;
}

}  // namespace

std::int32_t DeepScaleConvert(const std::uint8_t* source, std::int32_t sourceRowBytes, std::int32_t sw,
                              std::int32_t sh, const DeepFormat& from, std::int32_t sourceField,
                              std::uint8_t* destination, std::int32_t destinationRowBytes, std::int32_t dw,
                              std::int32_t dh, const DeepFormat& to) {
  // Both strides are checked against a full row before a field doubles the step.
  if (sourceRowBytes == 0) sourceRowBytes = sw * from.BytesPerPixel();
  if (destinationRowBytes == 0) destinationRowBytes = dw * to.BytesPerPixel();
  if (sourceRowBytes < sw * from.BytesPerPixel() || destinationRowBytes < dw * to.BytesPerPixel())
    return IR_ErrBadArgument;
  // The rows of one field: every other row from the first or the second.
  std::ptrdiff_t rowStep = sourceRowBytes;
  if (sourceField != 0) {
    if (sourceField == 2) source += sourceRowBytes;
    // Of 5 rows, the first field has 3 and the second 2. A picture of one row has no second field,
    // hence the size error below.
    sh = sourceField == 2 ? sh / 2 : (sh + 1) / 2;
    rowStep *= 2;
    if (sh == 0) return IR_ErrSize;
  }
  // Captures by reference, so it sees the source start and row step already adjusted for the
  // field.
  auto at = [&](std::int32_t x, std::int32_t y) {
    return source + y * rowStep + static_cast<std::ptrdiff_t>(x) * from.BytesPerPixel();
  };
  // Colour conversion comes last, after any resampling, on straight colour.
  auto put = [&](std::int32_t x, std::int32_t y, Sample s) {
    ConvertSpace(from.space, to.space, s);
    StorePixel(to, s,
               destination + static_cast<std::ptrdiff_t>(y) * destinationRowBytes +
                   static_cast<std::ptrdiff_t>(x) * to.BytesPerPixel());
  };
  // `sh` is by now the height of the field. Copying pixel by pixel avoids multiplying and dividing
  // by alpha, so straight formats keep the colour of fully transparent pixels.
  if (sw == dw && sh == dh) {
    for (std::int32_t y = 0; y < dh; ++y)
      for (std::int32_t x = 0; x < dw; ++x) put(x, y, LoadPixel(from, at(x, y)));
    return IR_OK;
  }
  // Resampled in premultiplied colour of the source's space: rows first into
  // a picture `dw` wide, then columns.
  const Taps across = MakeTaps(sw, dw), down = MakeTaps(sh, dh);
  // As high as the source rows in use but already as wide as the output; the second pass reads
  // nothing else.
  std::vector<float> wide(static_cast<std::size_t>(dw) * sh * 4);
  // One decoded source row, reused for the next, so that a pixel isn't loaded again for every
  // output pixel it contributes to.
  std::vector<float> line(static_cast<std::size_t>(sw) * 4);
  for (std::int32_t y = 0; y < sh; ++y) {
    for (std::int32_t x = 0; x < sw; ++x) {
      const Sample s = LoadPixel(from, at(x, y));
      float* q = &line[static_cast<std::size_t>(x) * 4];
      for (int k = 0; k < 3; ++k) q[k] = s.c[k] * s.a;
      q[3] = s.a;
    }
    float* out = &wide[static_cast<std::size_t>(y) * dw * 4];
    for (std::int32_t x = 0; x < dw; ++x) {
      const float* w = &across.weights[static_cast<std::size_t>(x) * across.width];
      float acc[4] = {0, 0, 0, 0};
      for (std::int32_t k = 0; k < across.count[x]; ++k) {
        // Taps outside the row repeat its edge pixel; in the 4 to 2 example, tap -1 reads column
        // 0.
        const std::int32_t sx = std::clamp(across.first[x] + k, 0, sw - 1);
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * line[static_cast<std::size_t>(sx) * 4 + c];
      }
      std::memcpy(&out[static_cast<std::size_t>(x) * 4], acc, sizeof acc);
    }
  }
  for (std::int32_t y = 0; y < dh; ++y) {
    const float* w = &down.weights[static_cast<std::size_t>(y) * down.width];
    for (std::int32_t x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::int32_t k = 0; k < down.count[y]; ++k) {
        // The same clamping for rows, within the field when one was chosen.
        const std::int32_t sy = std::clamp(down.first[y] + k, 0, sh - 1);
        const float* q = &wide[(static_cast<std::size_t>(sy) * dw + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * q[c];
      }
      Sample s{};
      s.a = acc[3];
      // Back to straight colour for `put`. An opaque sample of 1 averaged equally with a
      // transparent pixel gives 0.5 at alpha 0.5, which divides back to 1, so transparent pixels
      // don't darken edges.
      for (int c = 0; c < 3; ++c) s.c[c] = s.a > 0 ? acc[c] / s.a : 0;
      put(x, y, s);
    }
  }
  return IR_OK;
}

}  // namespace stillmill

/*
 * Draws a soft line into plane 0 by blending over what is there. The ends are clipped to leave a
 * one-pixel border, turned into 16.16 fixed point and ordered along the longer axis. Each step
 * then shares its intensity between the two pixels nearest the line on the other axis.
 */
#include "analysis/scopes/DrawTrace.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace qd::ctrl {

namespace {

enum : int { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

int OutCode(float x, float y, float xmax, float ymax) {
  int code = 0;
  if (x < 1) code |= kLeft;
  if (x > xmax) code |= kRight;
  if (y < 1) code |= kTop;
  if (y > ymax) code |= kBottom;
  return code;
}

// Cohen-Sutherland clipping to 1 <= x <= xmax, 1 <= y <= ymax.
bool Clip(float& x0, float& y0, float& x1, float& y1, float xmax, float ymax) {
  int c0 = OutCode(x0, y0, xmax, ymax), c1 = OutCode(x1, y1, xmax, ymax);
  for (;;) {
    if ((c0 | c1) == 0) return true;
    if ((c0 & c1) != 0) return false;
    // Each pass moves one outside end onto a border and recomputes its code, until both are inside
    // or share an outside side. A side flagged for just one end means the ends differ on that
    // axis, so the division is never by zero.
    const int out = c0 ? c0 : c1;
    float x = 0, y = 0;
    if (out & kBottom) {
      x = x0 + (x1 - x0) * (ymax - y0) / (y1 - y0);
      y = ymax;
    } else if (out & kTop) {
      x = x0 + (x1 - x0) * (1 - y0) / (y1 - y0);
      y = 1;
    } else if (out & kRight) {
      y = y0 + (y1 - y0) * (xmax - x0) / (x1 - x0);
      x = xmax;
    } else {
      y = y0 + (y1 - y0) * (1 - x0) / (x1 - x0);
      x = 1;
    }
    if (out == c0) {
      x0 = x, y0 = y;
      c0 = OutCode(x0, y0, xmax, ymax);
    } else {
      x1 = x, y1 = y;
      c1 = OutCode(x1, y1, xmax, ymax);
    }
  }
}

// Moves the byte towards white without overflow for amounts up to 255: 100 with amount 127 gives
// 50 + 127 = 177.
inline void Blend(std::uint8_t* p, int amount) {
  if (amount <= 0) return;
  *p = static_cast<std::uint8_t>(((*p * (256 - amount)) >> 8) + amount);
}

}  // namespace

void DrawTrace(const bitmap_t& picture, float x0, float y0, float x1, float y1, int edge, int middle) {
  if (!picture.HasPixels() || picture.width < 3 || picture.height < 3) return;
  const float xmax = static_cast<float>(picture.width - 2), ymax = static_cast<float>(picture.height - 2);
  if (!Clip(x0, y0, x1, y1, xmax, ymax)) return;

  std::int64_t a0 = std::lrint(x0 * 65536.0f), b0 = std::lrint(y0 * 65536.0f);
  std::int64_t a1 = std::lrint(x1 * 65536.0f), b1 = std::lrint(y1 * 65536.0f);
  // Stepping along the longer axis leaves no gaps, as the other coordinate moves by at most one
  // pixel a step.
  const bool yMajor = std::llabs(b1 - b0) > std::llabs(a1 - a0);
  if (yMajor) std::swap(a0, b0), std::swap(a1, b1);  // walk along a, step b
  if (a1 < a0) std::swap(a0, a1), std::swap(b0, b1);
  const std::int64_t length = a1 - a0;
  std::int64_t slope = length ? ((b1 - b0) << 16) / length : 0;
  std::int64_t steps;
  if (length < 6553) {
    if (yMajor) return;
    // A point: one dot at its place.
    a0 = (a0 + a1) / 2;
    b0 = (b0 + b1) / 2;
    slope = 0;
    steps = 1;
  } else if (length < 65536) {
    // Shorter than a pixel: one pixel centred on its middle.
    const std::int64_t centre = (a0 + a1) / 2;
    b0 += (slope * (centre - a0)) >> 16;
    a0 = centre;
    steps = 1;
  } else {
    steps = (length >> 16) + 1;
  }

  const std::int64_t stride = picture.rowBytes[0];
  const std::int64_t bpp = picture.bytesPerPixel;
  const std::int64_t last = steps - 1;
  for (std::int64_t k = 0; k < steps; ++k) {
    const std::int64_t a = (a0 + (k << 16)) >> 16;
    const std::int64_t b = b0 + ((slope * (k << 16)) >> 16);
    const std::int64_t bp = b >> 16, frac = b & 0xFFFF;
    // Runs from edge at both ends to middle halfway: with 255, 127 and five steps, the values are
    // 255, 191, 127, 191, 255.
    const int intensity =
        last == 0 ? edge : static_cast<int>(middle + (edge - middle) * std::llabs(2 * k - last) / last);
    // A quarter of the way to the next pixel, an intensity of 200 splits into 150 and 50.
    const int near = static_cast<int>((intensity * (65536 - frac)) >> 16);
    const int far = static_cast<int>((intensity * frac) >> 16);
    std::int64_t x0p = a, y0p = bp, x1p = a, y1p = bp + 1;
    if (yMajor) x0p = bp, y0p = a, x1p = bp + 1, y1p = a;
    // The step is skipped unless both pixels lie inside the picture.
    if (x0p < 0 || y0p < 0 || x1p >= picture.width || y1p >= picture.height) continue;
    Blend(picture.planes[0] + y0p * stride + x0p * bpp, near);
    Blend(picture.planes[0] + y1p * stride + x1p * bpp, far);
  }
}

}  // namespace qd::ctrl

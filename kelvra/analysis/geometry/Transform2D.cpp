/*
 * Applies and inverts affine 2-D transforms on raw float arrays and on records with extra bytes.
 * The identity flag, not the matrix contents, decides whether points are merely copied, so code
 * that writes m directly must also set the flag. TransformRectBounds sends its corners through
 * TransformPointPairs, and Invert hands the matrix to Invert3x3 without touching the flag.
 */
#include "analysis/geometry/Transform2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qd::ui {

float MinOf4(float a, float b, float c, float d) { return std::min(std::min(a, b), std::min(c, d)); }
float MaxOf4(float a, float b, float c, float d) { return std::max(std::max(a, b), std::max(c, d)); }

void Transform2D::TransformPointPairs(float* dst, const float* src, std::uint32_t count) const {
  if (identity) {
    if (dst != src) std::memmove(dst, src, static_cast<std::size_t>(count) * 2 * sizeof(float));
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // Both coordinates are read before either is written, which is what lets dst be src.
    const float x = src[2 * i], y = src[2 * i + 1];
    dst[2 * i] = m[0] * x + m[3] * y + m[6];
    dst[2 * i + 1] = m[1] * x + m[4] * y + m[7];
  }
}

void Transform2D::Invert() { Invert3x3(m); }

void Invert3x3(float* a) {
  if (a[1] == 0 && a[2] == 0 && a[3] == 0 && a[5] == 0) {
    // Scale and translation only; a zero scale has no inverse.
    if (a[0] == 0 || a[4] == 0 || std::isnan(a[0]) || std::isnan(a[4])) return;
    // The scales are inverted first because the offsets below use the new values: x' = 2x + 10
    // gives a[0] = 0.5 and a[6] = -5.
    a[0] = 1 / a[0];
    a[4] = 1 / a[4];
    a[6] = -a[0] * a[6];
    a[7] = -a[4] * a[7];
    return;
  }
  const float d = a[0] * (a[8] * a[4] - a[7] * a[5]) - a[1] * (a[8] * a[3] - a[6] * a[5]) +
                  a[2] * (a[7] * a[3] - a[6] * a[4]);
  // Leaving before the first write keeps a singular matrix intact.
  if (d == 0 || std::isnan(d)) return;
  const float o[9] = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]};
  // The transposed cofactors, which become the inverse once divided by the determinant d.
  float r[9] = {o[8] * o[4] - o[7] * o[5],    -(o[8] * o[1] - o[7] * o[2]), o[5] * o[1] - o[4] * o[2],
                -(o[8] * o[3] - o[6] * o[5]), o[8] * o[0] - o[6] * o[2],    -(o[5] * o[0] - o[2] * o[3]),
                o[7] * o[3] - o[6] * o[4],    -(o[0] * o[7] - o[6] * o[1]), o[0] * o[4] - o[1] * o[3]};
  // A determinant of exactly 1, as for a quarter turn, needs no division.
  if (d != 1) {
    const float inv = 1 / d;
    for (float& v : r) v *= inv;
  }
  std::memcpy(a, r, sizeof r);
}

void Transform2D::SetUniformScale(float s) {
  for (float& v : m) v = 0;
  m[0] = m[4] = m[8] = s;
  identity = s == 1;
}

void Transform2D::TransformPoints(void* dst, const void* src, std::uint32_t count,
                                  std::uint32_t stride) const {
  if (identity) {
    if (dst != src) std::memmove(dst, src, static_cast<std::size_t>(count) * stride);
    return;
  }
  auto* d = static_cast<std::uint8_t*>(dst);
  const auto* s = static_cast<const std::uint8_t*>(src);
  for (std::uint32_t i = 0; i < count; ++i, d += stride, s += stride) {
    // Copying through a local array puts no alignment demand on the records and keeps the old x, y
    // while the output is written. The stride must be at least 8, or the tail size below would
    // wrap around.
    float p[2];
    std::memcpy(p, s, sizeof p);
    if (d != s) std::memmove(d + sizeof p, s + sizeof p, stride - sizeof p);
    const float q[2] = {m[0] * p[0] + m[3] * p[1] + m[6], m[1] * p[0] + m[4] * p[1] + m[7]};
    std::memcpy(d, q, sizeof q);
  }
}

void Transform2D::TransformRectBounds(float out[4], const float rect[4]) const {
  // All four corners are needed, since after a rotation any of them may hold an extreme.
  float c[8] = {rect[0], rect[1], rect[2], rect[1], rect[0], rect[3], rect[2], rect[3]};
  TransformPointPairs(c, c, 4);
  out[0] = MinOf4(c[0], c[2], c[4], c[6]);
  out[1] = MinOf4(c[1], c[3], c[5], c[7]);
  out[2] = MaxOf4(c[0], c[2], c[4], c[6]);
  out[3] = MaxOf4(c[1], c[3], c[5], c[7]);
}

}  // namespace qd::ui

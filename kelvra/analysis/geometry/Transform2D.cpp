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
    const float x = src[2 * i], y = src[2 * i + 1];
    dst[2 * i] = m[0] * x + m[3] * y + m[6];
    dst[2 * i + 1] = m[1] * x + m[4] * y + m[7];
  }
}

void Transform2D::Invert() {
  float* a = m;
  if (a[1] == 0 && a[2] == 0 && a[3] == 0 && a[5] == 0) {
    // Scale and translation only; a zero scale has no inverse.
    if (a[0] == 0 || a[4] == 0 || std::isnan(a[0]) || std::isnan(a[4])) return;
    a[0] = 1 / a[0];
    a[4] = 1 / a[4];
    a[6] = -a[0] * a[6];
    a[7] = -a[4] * a[7];
    return;
  }
  const float d = a[0] * (a[8] * a[4] - a[7] * a[5]) - a[1] * (a[8] * a[3] - a[6] * a[5]) +
                  a[2] * (a[7] * a[3] - a[6] * a[4]);
  if (d == 0 || std::isnan(d)) return;
  const float o[9] = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]};
  float r[9] = {o[8] * o[4] - o[7] * o[5],    -(o[8] * o[1] - o[7] * o[2]), o[5] * o[1] - o[4] * o[2],
                -(o[8] * o[3] - o[6] * o[5]), o[8] * o[0] - o[6] * o[2],    -(o[5] * o[0] - o[2] * o[3]),
                o[7] * o[3] - o[6] * o[4],    -(o[0] * o[7] - o[6] * o[1]), o[0] * o[4] - o[1] * o[3]};
  if (d != 1) {
    const float inv = 1 / d;
    for (float& v : r) v *= inv;
  }
  std::memcpy(a, r, sizeof r);
}

}  // namespace qd::ui

#pragma once

#include <cstdint>

namespace qd::ui {

float MinOf4(float a, float b, float c, float d);
float MaxOf4(float a, float b, float c, float d);

// A 2-D transform: a 3 x 3 matrix stored row by row, applied to row vectors
// (x, y, 1): x' = m0 x + m3 y + m6, y' = m1 x + m4 y + m7.
struct Transform2D {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool identity = true;

  // Transforms `count` (x, y) pairs; dst may be src.
  void TransformPointPairs(float* dst, const float* src, std::uint32_t count) const;
  // Inverts in place; a singular matrix (including a zero scale) stays as it is.
  void Invert();
};

}  // namespace qd::ui

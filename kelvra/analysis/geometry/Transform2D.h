#pragma once

#include <cstdint>

namespace qd::ui {

float MinOf4(float a, float b, float c, float d);
float MaxOf4(float a, float b, float c, float d);

// Inverts a 3 x 3 matrix (row by row) in place; one that only scales and
// translates is inverted directly. A singular matrix (including a zero scale)
// stays as it is.
void Invert3x3(float m[9]);

// A 2-D transform: a 3 x 3 matrix stored row by row, applied to row vectors
// (x, y, 1): x' = m0 x + m3 y + m6, y' = m1 x + m4 y + m7.
struct Transform2D {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool identity = true;

  // Transforms `count` (x, y) pairs; dst may be src.
  void TransformPointPairs(float* dst, const float* src, std::uint32_t count) const;
  // Inverts in place; a singular matrix (including a zero scale) stays as it is.
  void Invert();

  // s times the identity; the identity flag follows s == 1.
  void SetUniformScale(float s);
  // Records of `stride` bytes that start with x, y (floats): x, y are
  // transformed and the rest copied. dst may be src.
  void TransformPoints(void* dst, const void* src, std::uint32_t count, std::uint32_t stride) const;
  // The bounding box of the transformed corners of (x1, y1, x2, y2).
  void TransformRectBounds(float out[4], const float rect[4]) const;
};

}  // namespace qd::ui

/*
 * Builds 4x4 transforms for geometry and for colour, stored row by row and applied to row vectors
 * (v · M), so offsets sit in the last row. Each builder fills an operation matrix and hands it to
 * Apply, which either replaces M or appends the operation after those already in it. The order of
 * calls is therefore the order in which a vector meets the operations.
 */
#include "analysis/geometry/Matrix44.h"

#include <cmath>
#include <cstring>

#include "analysis/geometry/Transform2D.h"

namespace qd::math {
namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

Matrix44::Matrix44() { std::memcpy(m, kIdentity, sizeof m); }

void Matrix44::Copy(float* destination, const float* source) {
  std::memcpy(destination, source, 16 * sizeof(float));
}

void Matrix44::Multiply(const Matrix44& n) { Apply(n.m, false); }

void Matrix44::Assign(const Matrix44& n) { std::memcpy(m, n.m, sizeof m); }

// M = M · Op, one row of M at a time (Op's columns as four floats), or M = Op.
void Matrix44::Apply(const float op[16], bool replace) {
  if (replace) {
    std::memcpy(m, op, sizeof m);
    return;
  }
  // The product is built aside because each row of m is still being read while its result is
  // formed. It also lets op be m itself, as when a matrix is multiplied by itself.
  float r[16];
  for (int i = 0; i < 4; ++i) {
    const float* row = m + 4 * i;
    for (int j = 0; j < 4; ++j)
      r[4 * i + j] = row[0] * op[j] + row[1] * op[4 + j] + row[2] * op[8 + j] + row[3] * op[12 + j];
  }
  std::memcpy(m, r, sizeof m);
}

// Takes the sine and cosine rather than an angle, so HueRotate can pass exact ratios. A positive
// sine turns y towards z.
void Matrix44::RotateX(double s, double c, bool replace) {
  const float fs = static_cast<float>(s), fc = static_cast<float>(c);
  const float op[16] = {1, 0, 0, 0, 0, fc, fs, 0, 0, -fs, fc, 0, 0, 0, 0, 1};
  Apply(op, replace);
}

void Matrix44::RotateY(double s, double c, bool replace) {
  const float fs = static_cast<float>(s), fc = static_cast<float>(c);
  const float op[16] = {fc, 0, -fs, 0, 0, 1, 0, 0, fs, 0, fc, 0, 0, 0, 0, 1};
  Apply(op, replace);
}

void Matrix44::RotateZ(double s, double c, bool replace) {
  const float fs = static_cast<float>(s), fc = static_cast<float>(c);
  const float op[16] = {fc, fs, 0, 0, -fs, fc, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Apply(op, replace);
}

void Matrix44::Scale(float sx, float sy, float sz, bool replace) {
  const float op[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1};
  Apply(op, replace);
}

void Matrix44::Translate(float tx, float ty, float tz, bool replace) {
  const float op[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
  Apply(op, replace);
}

// fovY is the full vertical angle in radians. w becomes z, and after division by w depth runs from
// 0 at zn to 1 at zf: with zn = 1 and zf = 101, z = 101 gives 102.01 - 1.01 = 101, over w = 101.
// zn and zf must differ.
void Matrix44::PerspectiveFov(float fovY, float aspect, float zn, float zf, bool replace) {
  const float half = fovY / 2;
  const float ys = std::cos(half) / std::sin(half);
  const float xs = ys / aspect;
  const float op[16] = {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0};
  Apply(op, replace);
}

// Adds hx · x + hy · y to z and leaves x and y alone.
void Matrix44::ShearZ(float hx, float hy, bool replace) {
  const float op[16] = {1, 0, hx, 0, 0, 1, hy, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Apply(op, replace);
}

void Matrix44::Gain(float g, bool replace, float, float) { Scale(g, g, g, replace); }

void Matrix44::Contrast(float k, bool replace) {
  const float s = k + 1;
  // Keeps 0.5 fixed: k = 1 gives s = 2 and o = -0.5, so 0.75 becomes 1 and 0.5 stays. The offset
  // is multiplied by the fourth component, which must be 1 for this to hold.
  const float o = 0.5f - 0.5f * s;
  const float op[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, o, o, o, 1};
  Apply(op, replace);
}

void Matrix44::Saturation(float s, bool replace, float w0, float w2) {
  // The weights sum to 1, so greys and the weighted sum survive any s; s = 0 gives grey and s = 1
  // the identity.
  const float w[3] = {w0, 1 - w0 - w2, w2};
  float op[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) op[4 * i + j] = (1 - s) * w[i] + (i == j ? s : 0.0f);
  Apply(op, replace);
}

// The Cb and Cr columns each sum to 0, so grey has no chroma. No offsets are added: chroma is
// centred on 0. Neither w0 nor w2 may be 1, which would divide by zero.
void Matrix44::YCbCrMatrix(bool invert, bool replace, float w0, float w2, bool fullRange) {
  const float L = fullRange ? 1.0f : 219.0f / 255.0f;
  const float C = fullRange ? 1.0f : 224.0f / 255.0f;
  // Rows per input component (0, 1, 2); columns Y, Cb, Cr.
  float q[9] = {L * w0,
                -w0 * C / 2 / (1 - w2),
                C / 2 / (1 - w0) * (1 - w0),
                L * (1 - w0 - w2),
                C / 2 / (1 - w2) * (w0 + w2 - 1),
                C / 2 / (1 - w0) * (w0 + w2 - 1),
                L * w2,
                C / 2 / (1 - w2) * (1 - w2),
                -w2 * C / 2 / (1 - w0)};
  if (invert) qd::ui::Invert3x3(q);
  const float op[16] = {q[0], q[1], q[2], 0, q[3], q[4], q[5], 0, q[6], q[7], q[8], 0, 0, 0, 0, 1};
  Apply(op, replace);
}

void Matrix44::HueRotate(float angle, bool replace, float w0, float w2) {
  // The steps below read M back through TransformVector, so it must hold nothing but their own
  // rotations; the hue matrix is built separately and then appended.
  if (!replace) {
    Matrix44 h;
    h.HueRotate(angle, true, w0, w2);
    Multiply(h);
    return;
  }
  // Turn the grey axis onto z (Haeberli's method).
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  // These two turns take (1, 1, 1) to (1, 0, √2) and then to (0, 0, √3).
  RotateX(1 / r2, 1 / r2, true);
  RotateY(-1 / r3, r2 / r3, false);
  // Shear so that planes of equal luma are horizontal.
  const float luma[4] = {w0, 1 - w0 - w2, w2, 0};
  float l[4];
  TransformVector(luma, l);
  // l[2] is the sum of the weights over √3, so it is not zero. After the shear z is proportional
  // to luma, which the turn about z then leaves unchanged.
  const float zsx = l[0] / l[2], zsy = l[1] / l[2];
  ShearZ(zsx, zsy, false);
  RotateZ(std::sin(angle), std::cos(angle), false);
  // Undoes the shear and both turns in reverse order.
  ShearZ(-zsx, -zsy, false);
  RotateY(1 / r3, r2 / r3, false);
  RotateX(-1 / r2, 1 / r2, false);
}

// in and out must not overlap, since all of in is read again for each output.
void Matrix44::TransformVector(const float in[4], float out[4]) const {
  for (int j = 0; j < 4; ++j) out[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + in[3] * m[12 + j];
}

}  // namespace qd::math

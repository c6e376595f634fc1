#pragma once

namespace qd::math {

// A 4 x 4 float matrix, row-major, applied to row vectors (v' = v · M), so
// the translation sits in the last row: the layout Direct3D 9 transforms
// take. Every operation but Multiply and Assign builds an operation matrix Op
// and either replaces the matrix by it (`replace`) or multiplies it on the
// right (M = M · Op: Op acts after what M already does). Colour operations
// take the luma weights of components 0 and 2 (w0, w2); component 1 weighs
// 1 - w0 - w2.
class Matrix44 {
 public:
  float m[16];

  // The identity.
  Matrix44();

  // Copies a 4 x 4 float matrix (64 bytes).
  static void Copy(float* destination, const float* source);

  void Multiply(const Matrix44& n);  // M = M · N
  void Assign(const Matrix44& n);    // M = N

  // Rotations, from the sine and cosine of the angle.
  void RotateX(double s, double c, bool replace);
  void RotateY(double s, double c, bool replace);
  void RotateZ(double s, double c, bool replace);
  void Scale(float sx, float sy, float sz, bool replace);
  void Translate(float tx, float ty, float tz, bool replace);
  // The left-handed perspective of Direct3D: field of view fovY (radians).
  void PerspectiveFov(float fovY, float aspect, float zn, float zf, bool replace);
  // z' = x · hx + y · hy + z.
  void ShearZ(float hx, float hy, bool replace);

  // Colour matrices (rows and columns 0..2 are colour components).
  void Gain(float g, bool replace, float w0, float w2);  // the weights are not used
  // Scales about 0.5 by k + 1.
  void Contrast(float k, bool replace);
  // Mixes each component with the luma: s = 0 gives grey, 1 leaves colours.
  void Saturation(float s, bool replace, float w0, float w2);
  // Colour to Y, Cb, Cr (studio range unless `fullRange`, no offsets), or
  // back with `invert`.
  void YCbCrMatrix(bool invert, bool replace, float w0, float w2, bool fullRange);
  // Turns colours about the grey axis by `angle` radians, keeping the luma.
  void HueRotate(float angle, bool replace, float w0, float w2);

  // out = (x, y, z, w) · M.
  void TransformVector(const float in[4], float out[4]) const;

  float At(int row, int column) const { return m[4 * row + column]; }

 private:
  void Apply(const float op[16], bool replace);
};

}  // namespace qd::math

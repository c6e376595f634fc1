/*
 * Tests Matrix44 in two ways and then the remaining parts of Transform2D. The first test builds
 * matrices by short operation chains and checks one transformed vector for each, plus the elements
 * of a perspective matrix. The second sends the parameters of colour matrices to a Python script
 * and compares all 16 elements with the numbers it prints. That test needs python3 and a writable
 * temporary directory, and finds the script through KELVRA_SOURCE_DIR or from the current
 * directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/geometry/Matrix44.h"
#include "analysis/geometry/Transform2D.h"

namespace {

using qd::math::Matrix44;

// The vector must hold four components, since TransformVector reads that many through the pointer.
std::vector<float> Apply(const Matrix44& m, std::vector<float> v) {
  float out[4];
  m.TransformVector(v.data(), out);
  return {out[0], out[1], out[2], out[3]};
}

// Component 1 gets the rest: 1 - 0.299 - 0.114 = 0.587.
constexpr float kW0 = 0.299f, kW2 = 0.114f;

TEST(Matrix44Test, OperationCases) {
  struct Case {
    const char* name;
    std::function<void(Matrix44&)> build;
    std::vector<float> in, out;
    float tolerance;
  };
  // About 0.2392 + 0.1761 + 0.0114 = 0.4267, the value each component should take at saturation 0.
  const float luma = kW0 * 0.8f + (1 - kW0 - kW2) * 0.3f + kW2 * 0.1f;
  // The first two cases pin down the order of multiplication: scaling first takes (1, 1) through
  // (2, 2) to (5, 6), while translating first takes it through (4, 5) to (8, 10). A tolerance of 0
  // asks for an exact result.
  const Case cases[] = {
      {"translate after scale",
       [](Matrix44& m) { m.Scale(2, 2, 1, true), m.Translate(3, 4, 0, false); },
       {1, 1, 0, 1},
       {5, 6, 0, 1},
       0},
      {"scale after translate",
       [](Matrix44& m) { m.Translate(3, 4, 0, true), m.Scale(2, 2, 1, false); },
       {1, 1, 0, 1},
       {8, 10, 0, 1},
       0},
      {"contrast 0 is the identity",
       [](Matrix44& m) { m.Contrast(0, true); },
       {0.25f, 0.6f, 0.9f, 1},
       {0.25f, 0.6f, 0.9f, 1},
       0},
      {"contrast 1 low",
       [](Matrix44& m) { m.Contrast(1, true); },
       {0.25f, 0.75f, 0.5f, 1},
       {0, 1, 0.5f, 1},
       0},
      {"saturation 0 gives the luma",
       [](Matrix44& m) { m.Saturation(0, true, kW0, kW2); },
       {0.8f, 0.3f, 0.1f, 1},
       {luma, luma, luma, 1},
       1e-6f},
      {"saturation 1 is the identity",
       [](Matrix44& m) { m.Saturation(1, true, kW0, kW2); },
       {0.8f, 0.3f, 0.1f, 1},
       {0.8f, 0.3f, 0.1f, 1},
       0},
      {"hue 0 is the identity",
       [](Matrix44& m) { m.HueRotate(0, true, kW0, kW2); },
       {0.8f, 0.3f, 0.1f, 1},
       {0.8f, 0.3f, 0.1f, 1},
       2e-6f},
      {"hue keeps grey",
       [](Matrix44& m) { m.HueRotate(2.1f, true, kW0, kW2); },
       {0.4f, 0.4f, 0.4f, 1},
       {0.4f, 0.4f, 0.4f, 1},
       2e-6f},
      {"hue multiplies on the right",
       [](Matrix44& m) { m.Gain(0.5f, true, 0, 0), m.HueRotate(1.3f, false, kW0, kW2); },
       {0.6f, 0.6f, 0.6f, 1},
       {0.3f, 0.3f, 0.3f, 1},
       2e-6f},
      {"gain",
       [](Matrix44& m) { m.Gain(2, true, kW0, kW2); },
       {0.1f, 0.2f, 0.3f, 1},
       {0.2f, 0.4f, 0.6f, 1},
       0},
      {"shear z", [](Matrix44& m) { m.ShearZ(2, 3, true); }, {1, 1, 1, 1}, {1, 1, 6, 1}, 0},
      {"rotate z a quarter", [](Matrix44& m) { m.RotateZ(1, 0, true); }, {1, 0, 0, 1}, {0, 1, 0, 1}, 0},
      {"rotate x a quarter", [](Matrix44& m) { m.RotateX(1, 0, true); }, {0, 1, 0, 1}, {0, 0, 1, 1}, 0},
      {"rotate y a quarter", [](Matrix44& m) { m.RotateY(1, 0, true); }, {0, 0, 1, 1}, {1, 0, 0, 1}, 0},
      {"ycbcr full-range white",
       [](Matrix44& m) { m.YCbCrMatrix(false, true, kW0, kW2, true); },
       {1, 1, 1, 1},
       {1, 0, 0, 1},
       2e-6f},
      {"ycbcr round trip",
       [](Matrix44& m) {
         m.YCbCrMatrix(false, true, kW0, kW2, false);
         Matrix44 back;
         back.YCbCrMatrix(true, true, kW0, kW2, false);
         // Multiplying on the right makes the way back act after the way forward, so the product
         // should be close to the identity.
         m.Multiply(back);
       },
       {0.8f, 0.3f, 0.1f, 1},
       {0.8f, 0.3f, 0.1f, 1},
       2e-6f},
  };
  for (const Case& c : cases) {
    Matrix44 m;
    m.Scale(9, 9, 9, true);  // every case starts from something other than the identity
    // The first operation of each case replaces the matrix, so a factor of 9 in the result would
    // show that replacing failed.
    c.build(m);
    const auto out = Apply(m, c.in);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.out[k], c.tolerance) << c.name << " component " << k;
  }
  Matrix44 p;
  // The scales are 1 / tan(π / 8) = 2.4142137. Element (2, 3) copies z into w, so z = 1 gives
  // depth 0 and z = 100 gives 100 / 100 = 1 after the division by w.
  p.PerspectiveFov(static_cast<float>(M_PI / 4), 1, 1, 100, true);
  EXPECT_FLOAT_EQ(p.At(0, 0), 2.4142137f);
  EXPECT_FLOAT_EQ(p.At(1, 1), 2.4142137f);
  EXPECT_FLOAT_EQ(p.At(2, 2), 100.0f / 99.0f);
  EXPECT_EQ(p.At(2, 3), 1.0f);
  EXPECT_FLOAT_EQ(p.At(3, 2), -100.0f / 99.0f);
  EXPECT_EQ(p.At(3, 3), 0.0f);
}

TEST(Matrix44Test, ColourMatricesMatchNumpyFloat32) {
  struct Case {
    std::string name;
    // The name decides what p1 and p2 mean: the saturation, contrast or angle in p1; for ycbcr,
    // invert and full range as flags; for video, the angle and then the saturation.
    float w0, w2, p1, p2;
  };
  const std::vector<Case> cases = {
      {"saturation", kW0, kW2, 0.0f, 0},   {"saturation", 0.2126f, 0.0722f, 1.6f, 0},
      {"contrast", 0, 0, -0.4f, 0},        {"contrast", 0, 0, 0.9f, 0},
      {"ycbcr", kW0, kW2, 0, 0},           {"ycbcr", kW0, kW2, 1, 0},
      {"ycbcr", 0.2126f, 0.0722f, 1, 1},   {"hue", kW0, kW2, 0.7f, 0},
      {"hue", 0.2126f, 0.0722f, -2.9f, 0}, {"video", kW0, kW2, -0.5f, 1.3f},
  };
  std::ostringstream input;
  std::vector<Matrix44> ours;
  for (const Case& c : cases) {
    // One line for each case, in the order the results are read back. The stream writes six
    // significant digits, enough for the short decimals above; a longer value would reach the
    // script rounded.
    input << c.name << " " << c.w0 << " " << c.w2 << " " << c.p1 << " " << c.p2 << "\n";
    Matrix44 m;
    if (c.name == "saturation") m.Saturation(c.p1, true, c.w0, c.w2);
    if (c.name == "contrast") m.Contrast(c.p1, true);
    if (c.name == "ycbcr") m.YCbCrMatrix(c.p1 != 0, true, c.w0, c.w2, c.p2 != 0);
    if (c.name == "hue") m.HueRotate(c.p1, true, c.w0, c.w2);
    if (c.name == "video") {
      // Only the conversion back to colour replaces the matrix; the later steps multiply on the
      // right, in the order they act. The contrast of 0.2 and gain of 1.1 are not in the input
      // line, so changing them here means changing the script too.
      m.YCbCrMatrix(true, true, c.w0, c.w2, false);
      m.HueRotate(c.p1, false, c.w0, c.w2);
      m.Saturation(c.p2, false, c.w0, c.w2);
      m.Contrast(0.2f, false);
      m.Gain(1.1f, false, c.w0, c.w2);
    }
    ours.push_back(m);
  }
  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/colour_matrices.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // script opens it.
  std::ofstream(path) << input.str();
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  const std::string command = "/usr/bin/python3 " + std::string(source ? source : ".") +
                              "/kelvra/analysis/geometry/tests/colour_matrices.py < " + path;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (int k = 0; k < 16; ++k) {
      float expected = 0;
      // A missing number ends the test, because every later element would be compared with the
      // wrong one.
      ASSERT_EQ(std::fscanf(p, "%f", &expected), 1) << cases[i].name;
      // The tolerance is absolute up to a magnitude of 1 and relative above it: an expected 2
      // allows 8e-6.
      EXPECT_NEAR(ours[i].m[k], expected, 4e-6f * std::max(1.0f, std::fabs(expected)))
          << cases[i].name << " " << i << " element " << k;
    }
  }
  // The script must also exit with status 0, even if all its numbers matched.
  EXPECT_EQ(pclose(p), 0);
}

TEST(Transform2DTest, UniformScalePointsAndBounds) {
  qd::ui::Transform2D t;
  t.SetUniformScale(1);
  EXPECT_TRUE(t.identity);
  t.SetUniformScale(2);
  EXPECT_FALSE(t.identity);
  EXPECT_EQ(t.m[8], 2.0f);
  // Records of x, y and a colour: the colour is copied, also in place.
  struct Point {
    float x, y;
    std::uint32_t colour;
  } pts[2] = {{1, 2, 0xAABBCCDD}, {-3, 4, 0x11223344}}, out[2];
  // Each record is 12 bytes: 8 for x and y, which are doubled, and 4 of colour, which must come
  // through unchanged.
  t.TransformPoints(out, pts, 2, sizeof(Point));
  EXPECT_EQ(out[1].x, -6.0f);
  EXPECT_EQ(out[1].y, 8.0f);
  EXPECT_EQ(out[1].colour, 0x11223344u);
  t.TransformPoints(pts, pts, 2, sizeof(Point));
  EXPECT_EQ(pts[0].x, 2.0f);
  EXPECT_EQ(pts[0].colour, 0xAABBCCDDu);
  qd::ui::Transform2D rotate;  // a quarter turn: x' = -y, y' = x
  const float m[9] = {0, 1, 0, -1, 0, 0, 10, 0, 1};
  std::copy(m, m + 9, rotate.m);
  rotate.identity = false;
  // With the offset of 10 in x, the corners land on (8, 1), (8, 5), (7, 1) and (7, 5), so the box
  // runs from (7, 1) to (8, 5).
  const float rect[4] = {1, 2, 5, 3};
  float bounds[4];
  rotate.TransformRectBounds(bounds, rect);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{7, 1, 8, 5}));
  qd::ui::Transform2D same;
  same.TransformPoints(pts, pts, 2, sizeof(Point));  // identity: nothing moves
  // Still the -6 left by the doubling in place above.
  EXPECT_EQ(pts[1].x, -6.0f);
}

}  // namespace

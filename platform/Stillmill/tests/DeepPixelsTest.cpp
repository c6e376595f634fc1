// The deep 4:4:4:4 codes: conversions against the formulas of the README,
// worked out here in doubles, and the field routines on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Stillmill/FieldRoutines.h"
#include "Stillmill/ImageRenderer.h"

namespace {

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

std::vector<float> Floats(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// Every 8-bit level in each channel, through each deep code and back, and
// the deep samples themselves.
TEST(DeepPixels, EveryLevelGoesThereAndBackAndLandsOnTheFormula) {
  constexpr int kW = 256;
  std::vector<std::uint8_t> bgra(kW * 4), vuya(kW * 4);
  for (int x = 0; x < kW; ++x) {
    bgra[x * 4 + 0] = static_cast<std::uint8_t>(x);
    bgra[x * 4 + 1] = static_cast<std::uint8_t>(255 - x);
    bgra[x * 4 + 2] = static_cast<std::uint8_t>((x * 7) % 256);
    bgra[x * 4 + 3] = static_cast<std::uint8_t>(x == 0 ? 1 : x);
    // Studio levels only: full-range values would leave the float range.
    vuya[x * 4 + 0] = static_cast<std::uint8_t>(16 + x * 224 / 255);
    vuya[x * 4 + 1] = static_cast<std::uint8_t>(240 - x * 224 / 255);
    vuya[x * 4 + 2] = static_cast<std::uint8_t>(16 + x * 219 / 255);
    vuya[x * 4 + 3] = static_cast<std::uint8_t>(x);
  }
  struct Case {
    std::uint32_t eightBit, deep;
    int bytesPerPixel;
  } const cases[] = {
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_16u, 8},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_32f, 16},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRP_32f_Linear, 16},
      {IR_PixelFormat_VUYA_601, IR_PixelFormat_VUYA_16u_601, 8},
      {IR_PixelFormat_VUYA_601, IR_PixelFormat_VUYA_32f_601, 16},
      {IR_PixelFormat_VUYA_709, IR_PixelFormat_VUYA_32f_709, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deep);
    const std::vector<std::uint8_t>& in = c.eightBit == IR_PixelFormat_BGRA_8u ? bgra : vuya;
    std::vector<std::uint8_t> deep(kW * c.bytesPerPixel), back(kW * 4);
    ASSERT_EQ(IR_ScaleConvert(in.data(), 0, kW, 1, c.eightBit, 0, deep.data(), 0, kW, 1, c.deep, 0, 4),
              IR_OK);
    ASSERT_EQ(IR_ScaleConvert(deep.data(), 0, kW, 1, c.deep, 0, back.data(), 0, kW, 1, c.eightBit, 0, 4),
              IR_OK);
    EXPECT_EQ(back, in);
    for (int x = 0; x < kW; ++x) {
      for (int k = 0; k < 4; ++k) {
        const double level = in[x * 4 + k];
        double expected = 0;
        if (c.bytesPerPixel == 8) {
          std::uint16_t v;
          std::memcpy(&v, &deep[(x * 4 + k) * 2], 2);
          EXPECT_EQ(v, in[x * 4 + k] * 257);
          continue;
        }
        const float v = Floats(deep)[x * 4 + k];
        if (k == 3)
          expected = level / 255;
        else if (c.deep == IR_PixelFormat_BGRA_32f)
          expected = level / 255;
        else if (c.deep == IR_PixelFormat_BGRP_32f_Linear)
          expected = Linear(level / 255) * in[x * 4 + 3] / 255;
        else
          expected = k == 2 ? (level - 16) / 219 : (level - 128) / 224;
        EXPECT_NEAR(v, expected, 2e-6) << "x " << x << " channel " << k;
      }
    }
  }
  // YUV and RGB meet through the matrix: 601 white and a saturated red.
  const std::uint8_t white[4] = {128, 128, 235, 255};
  float rgb[4];
  ASSERT_EQ(IR_ScaleConvert(white, 0, 1, 1, IR_PixelFormat_VUYA_601, 0, rgb, 0, 1, 1, IR_PixelFormat_BGRA_32f,
                            0, 4),
            IR_OK);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgb[k], 1.0f, 1e-6);
  const float red[4] = {0, 0, 1, 1};
  float yuv[4];
  ASSERT_EQ(IR_ScaleConvert(red, 0, 1, 1, IR_PixelFormat_BGRA_32f, 0, yuv, 0, 1, 1,
                            IR_PixelFormat_VUYA_32f_709, 0, 4),
            IR_OK);
  EXPECT_NEAR(yuv[2], 0.2126, 1e-6);
  EXPECT_NEAR(yuv[0], 0.5, 1e-6);
  EXPECT_NEAR(yuv[1], -0.2126 / (2 * (1 - 0.0722)), 1e-6);
  // A code without a deep reading next to a deep one is refused.
  EXPECT_EQ(
      IR_ScaleConvert(red, 0, 1, 1, IR_PixelFormat_BGRA_32f, 0, yuv, 0, 2, 1, IR_PixelFormat_YUY2_601, 0, 4),
      IR_ErrUnsupported);
}

// Fields of deep pictures: one field scaled to the whole height, and the
// other field's lines made the mean of the kept ones.
TEST(DeepPixels, FieldsOfDeepPictures) {
  constexpr int kW = 3, kH = 5;
  std::vector<float> picture(kW * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int i = 0; i < kW * 4; ++i) picture[y * kW * 4 + i] = static_cast<float>(y) / 8 + i * 0.01f;
  // The lower field (lines 1 and 3) copied line for line into a picture of
  // two lines.
  std::vector<float> field(kW * 2 * 4);
  ASSERT_EQ(IR_ScaleConvert(picture.data(), 0, kW, kH, IR_PixelFormat_BGRA_32f, 2, field.data(), 0, kW, 2,
                            IR_PixelFormat_BGRA_32f, 0, 4),
            IR_OK);
  for (int i = 0; i < kW * 4; ++i) {
    EXPECT_FLOAT_EQ(field[i], picture[1 * kW * 4 + i]);
    EXPECT_FLOAT_EQ(field[kW * 4 + i], picture[3 * kW * 4 + i]);
  }
  std::vector<float> rebuilt = picture;
  ASSERT_EQ(IR_Deinterlace(rebuilt.data(), 0, IR_PixelFormat_BGRA_32f, kW, kH, 0, 4), IR_OK);
  for (int i = 0; i < kW * 4; ++i) {
    EXPECT_FLOAT_EQ(rebuilt[1 * kW * 4 + i], (picture[i] + picture[2 * kW * 4 + i]) / 2);
    EXPECT_FLOAT_EQ(rebuilt[2 * kW * 4 + i], picture[2 * kW * 4 + i]);
  }
  std::vector<std::uint16_t> deep16(kW * kH * 4);
  for (std::size_t i = 0; i < deep16.size(); ++i) deep16[i] = static_cast<std::uint16_t>(i * 1001);
  std::vector<std::uint16_t> out16 = deep16;
  ASSERT_EQ(IR_Deinterlace(out16.data(), 0, IR_PixelFormat_VUYA_16u_601, kW, kH, 1, 4), IR_OK);
  for (int i = 0; i < kW * 4; ++i) {
    EXPECT_EQ(out16[i], deep16[kW * 4 + i]);  // the top line takes its one neighbour
    EXPECT_EQ(out16[2 * kW * 4 + i], (deep16[kW * 4 + i] + deep16[3 * kW * 4 + i] + 1) / 2);
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Stillmill/CompositeOver.h"
#include "Stillmill/ImageRenderer.h"
#include "Stillmill/UnPremultiply.h"

namespace {

TEST(AlphaRoutines, UnPremultiplyCases) {
  // B, G, R, A: a half-covered pixel, a pixel of alpha 0 (the matte, never
  // a division), a colour above its alpha (held to 255).
  const std::vector<std::uint8_t> in = {50, 100, 0, 128, 9, 9, 9, 0, 200, 10, 10, 100};
  std::vector<std::uint8_t> out(in.size());
  const std::uint32_t black = 0;
  ASSERT_EQ(IR_UnPremultiplyAgainstMatteColor(in.data(), 12, out.data(), 12, IR_PixelFormat_BGRA_8u, 3, 1,
                                              &black, 4, 4),
            IR_OK);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{100, 199, 0, 128, 0, 0, 0, 0, 255, 26, 26, 100}));
  // Against a matte (first channel in bits 16 to 23): m + (c - m) 255 / A.
  const std::uint32_t matte = (40u << 16) | (60u << 8) | 80u;
  ASSERT_EQ(IR_UnPremultiplyAgainstMatteColor(in.data(), 12, out.data(), 12, IR_PixelFormat_BGRA_8u, 3, 1,
                                              &matte, 4, 4),
            IR_OK);
  EXPECT_EQ(out[0], 60);  // 40 + 10 x 255 / 128
  EXPECT_EQ(out[4], 40);
  EXPECT_EQ(out[5], 60);
  EXPECT_EQ(out[6], 80);
  // In place through IR_Convert from the premultiplied code.
  std::vector<std::uint8_t> picture = in;
  ASSERT_EQ(IR_Convert(picture.data(), 12, IR_PixelFormat_BGRA_8u | IR_PixelFormatFlag_Premultiplied,
                       picture.data(), 12, IR_PixelFormat_BGRA_8u, 3, 1, 0),
            IR_OK);
  EXPECT_EQ(picture[1], 199);
  EXPECT_EQ(IR_UnPremultiplyAgainstMatteColor(in.data(), 12, out.data(), 12, IR_PixelFormat_YUY2_601, 3, 1,
                                              &black, 4, 4),
            IR_ErrUnsupported);
  EXPECT_EQ(IR_UnPremultiplyAgainstMatteColor(in.data(), 8, out.data(), 12, IR_PixelFormat_BGRA_8u, 3, 1,
                                              &black, 4, 4),
            IR_ErrBadArgument);
}

TEST(AlphaRoutines, CompositeOverCases) {
  // Lower: opaque grey, half-transparent red, transparent.
  std::vector<std::uint8_t> lower = {100, 100, 100, 255, 0, 0, 255, 128, 7, 7, 7, 0};
  // Top: opaque white, opaque blue, transparent green.
  const std::vector<std::uint8_t> top = {255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 0};
  ASSERT_EQ(IR_CompositeOver(top.data(), 12, lower.data(), 12, IR_PixelFormat_BGRA_8u, 3, 1, 0.5f), IR_OK);
  // Over opaque grey at 50 %: halfway. Over half-transparent red: alpha
  // 0.5 + 0.502 x 0.5, colour weighted by both. Transparent top: lower stays.
  EXPECT_EQ(std::vector<std::uint8_t>(lower.begin(), lower.begin() + 4),
            (std::vector<std::uint8_t>{178, 178, 178, 255}));
  EXPECT_EQ(lower[4 + 3], 192);
  EXPECT_EQ(lower[4 + 0], 170);  // 255 x 0.5 / 0.751
  EXPECT_EQ(lower[4 + 2], 85);   // 255 x 0.502 x 0.5 / 0.751
  EXPECT_EQ(std::vector<std::uint8_t>(lower.begin() + 8, lower.end()),
            (std::vector<std::uint8_t>{7, 7, 7, 0}));
  EXPECT_EQ(IR_CompositeOver(top.data(), 12, lower.data(), 12, IR_PixelFormat_BGRA_8u, 3, 1, 1.5f),
            IR_ErrBadArgument);
  EXPECT_EQ(IR_CompositeOver(top.data(), 12, lower.data(), 12, IR_PixelFormat_I420_601, 3, 1, 1.0f),
            IR_ErrUnsupported);
}

}  // namespace

/*
 * Checks scaling and halving on pictures small enough to work out by hand, plus flat pictures for
 * the larger size changes. ScaleTo changes the record it is given, while the halving functions
 * write into a second record and set its size. The expected values fix the rounding as well as the
 * averaging: fractions are cut off.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picture/BitmapScale.h"
#include "picture/PictureHalving.h"
#include "picture/PixelFormat.h"

namespace {

using namespace qd::bitmap;

bitmap_t Picture(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
  bitmap_t b;
  b.width = width;
  b.height = height;
  b.fourcc = fourcc;
  b.bytesPerPixel = bpp;
  b.SetStride(16);
  b.Allocate();
  return b;
}

// Addresses plane 0 in storage order and ignores the bottom-up flag.
std::uint8_t* At(const bitmap_t& b, std::uint32_t x, std::uint32_t y) {
  return b.planes[0] + static_cast<std::size_t>(y) * b.rowBytes[0] + x * b.bytesPerPixel;
}

TEST(BitmapScaleTest, SizesAndSteps) {
  struct Case {
    std::uint32_t fourcc;
    std::uint16_t bpp;
    std::uint32_t w, h, w2, h2;
  } cases[] = {
      {fmt::X8R8G8B8, 4, 720, 576, 720, 576},  // unchanged
      {fmt::YUY2, 2, 720, 576, 360, 288},      // exact factors 2 and 2
      {fmt::YUY2, 2, 720, 576, 256, 144},      // area step to 512 x 576, then 2 by 4
      {fmt::L8, 1, 2, 3, 5, 7},                // enlarging both ways
      {fmt::YUY2, 2, 100, 10, 51, 10},         // 4:2:2 widths are kept even
  };
  for (const Case& c : cases) {
    bitmap_t b = Picture(c.fourcc, c.w, c.h, c.bpp);
    std::memset(b.planes[0], 77, static_cast<std::size_t>(b.rowBytes[0]) * c.h);
    ScaleTo(b, c.w2, c.h2);
    // Two-byte pixels here are 4:2:2 pairs, so the mask drops the lowest bit of the width: 51
    // becomes 50.
    EXPECT_EQ(b.width, c.w2 & (c.bpp == 2 ? ~1u : ~0u)) << c.w2;
    EXPECT_EQ(b.height, c.h2);
    // A flat picture stays flat whatever the steps.
    for (std::uint32_t y = 0; y < b.height; ++y)
      for (std::uint32_t x = 0; x < b.width * b.bytesPerPixel; ++x)
        ASSERT_EQ(b.planes[0][y * b.rowBytes[0] + x], 77) << x << "," << y;
  }
  bitmap_t b = Picture(fmt::L8, 4, 4, 1);
  ScaleTo(b, 0, 2);  // refused
  EXPECT_EQ(b.width, 4u);
}

TEST(BitmapScaleTest, EnlargingInterpolatesBetweenCopiedEnds) {
  // In 16.16 the step 2/5 is 26214/65536, slightly too small, so 200 x 0.4 falls just short of 80
  // and is cut to 79; the next pixel gives 159 in the same way.
  bitmap_t b = Picture(fmt::L8, 2, 1, 1);
  b.planes[0][0] = 0;
  b.planes[0][1] = 200;
  ScaleTo(b, 5, 1);
  std::vector<int> row(b.planes[0], b.planes[0] + 5);
  // step 2/5 in 16.16: pixels 1..3 sit at 0.4, 0.8, 1.2 (the last beyond the end clamps).
  EXPECT_EQ(row, (std::vector<int>{0, 79, 159, 200, 200}));
}

TEST(BitmapScaleTest, ShrinkingAveragesAreas) {
  bitmap_t b = Picture(fmt::L8, 4, 2, 1);
  const std::uint8_t px[8] = {0, 100, 200, 40, 10, 110, 210, 50};
  for (int i = 0; i < 8; ++i) At(b, i % 4, i / 4)[0] = px[i];
  ScaleTo(b, 2, 1);
  EXPECT_EQ(At(b, 0, 0)[0], 55);   // (0 + 100 + 10 + 110) / 4
  EXPECT_EQ(At(b, 1, 0)[0], 125);  // (200 + 40 + 210 + 50) / 4
  // The middle pixel is split between both results: (0 x 256 + 90 x 128) / 384 = 30 and (90 x 128
  // + 180 x 256) / 384 = 150.
  bitmap_t c = Picture(fmt::L8, 3, 1, 1);
  c.planes[0][0] = 0, c.planes[0][1] = 90, c.planes[0][2] = 180;
  ScaleTo(c, 2, 1);  // 1.5 pixels each: weights 256, 128 and 128, 256
  EXPECT_EQ(c.planes[0][0], 30);
  EXPECT_EQ(c.planes[0][1], 150);
}

TEST(PictureHalvingTest, LayoutsAverageAlike) {
  // The same picture as YUY2 and as uyvy halves to the same luma and chroma.
  const std::uint8_t yuy2[8] = {10, 100, 20, 200, 30, 110, 41, 210};
  const std::uint8_t uyvy[8] = {100, 10, 200, 20, 110, 30, 210, 41};
  // Luma averages neighbouring pixels, (30 + 41) / 2 cut to 35, while chroma averages neighbouring
  // pairs, (100 + 110) / 2 = 105.
  bitmap_t a = Picture(fmt::YUY2, 4, 1, 2), b = Picture(fmt::UYVY, 4, 1, 2);
  std::memcpy(a.planes[0], yuy2, 8);
  std::memcpy(b.planes[0], uyvy, 8);
  bitmap_t ha = Picture(fmt::YUY2, 2, 1, 2), hb = Picture(fmt::UYVY, 2, 1, 2);
  HalveWidth(&ha, &a);
  HalveWidth(&hb, &b);
  EXPECT_EQ(std::vector<int>(ha.planes[0], ha.planes[0] + 4), (std::vector<int>{15, 105, 35, 205}));
  EXPECT_EQ(std::vector<int>(hb.planes[0], hb.planes[0] + 4), (std::vector<int>{105, 15, 205, 35}));

  bitmap_t grey = Picture(fmt::L8, 2, 2, 1);
  const std::uint8_t g[4] = {1, 2, 3, 7};
  for (int i = 0; i < 4; ++i) At(grey, i % 2, i / 2)[0] = g[i];
  grey.flags |= bitmap_t::kBottomUp;
  bitmap_t half = Picture(fmt::L8, 1, 1, 1);
  // A value that differs from the expected 3 shows whether the pixel was written at all.
  half.planes[0][0] = 0xEE;
  HalveBoth(&half, &grey);
  EXPECT_EQ(half.planes[0][0], 3);  // (1 + 2 + 3 + 7) / 4
  EXPECT_TRUE(half.flags & bitmap_t::kBottomUp);
  // The target was allocated one pixel wide, but its 16-byte stride has room for the two pixels
  // written now.
  HalveHeight(&half, &grey);
  EXPECT_EQ(half.width, 2u);
  EXPECT_EQ(half.planes[0][1], 4);  // (2 + 7) / 2

  // One pixel wide: width 0 and nothing written.
  bitmap_t thin = Picture(fmt::L8, 1, 1, 1), out = Picture(fmt::L8, 1, 1, 1);
  out.planes[0][0] = 0xEE;
  HalveWidth(&out, &thin);
  EXPECT_EQ(out.width, 0u);
  EXPECT_EQ(out.planes[0][0], 0xEE);
}

}  // namespace

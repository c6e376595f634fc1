/*
 * Runs a table of formats, rectangles and pixel aspect ratios through RectIsValidForPixelFormat
 * and compares each answer with the expected one.
 */
#include <gtest/gtest.h>

#include "Pictline/RectValidity.h"

namespace {

TEST(RectValidityTest, RectsFramesCanBeMadeOver) {
  using namespace yulmediatypes;
  const PixelAspectRatio square = kPixelAspectRatio_Square;
  // The rows probe one rule at a time. Rectangles must start at 0 and not be empty, and a side of
  // 16385 is too long. 4:2:2 refuses the odd width 721 but takes the odd height 487, while 4:2:0
  // refuses that height too.
  struct Case {
    PixelFormat format;
    YW::Rect rect;
    PixelAspectRatio aspect;
    bool valid;
  } cases[] = {
      {kPixelFormat_VUYA_4444_8u, {0, 0, 1920, 1080}, square, true},
      {kPixelFormat_VUYA_4444_8u, {0, 0, 721, 487}, square, true},
      {kPixelFormat_VUYA_4444_8u, {1, 0, 10, 10}, square, false},
      {kPixelFormat_VUYA_4444_8u, {0, 0, 0, 10}, square, false},
      {kPixelFormat_VUYA_4444_8u, {0, 0, 16385, 10}, square, false},
      {kPixelFormat_VUYA_4444_8u, {0, 0, 10, 10}, PixelAspectRatio{0, 1}, false},
      {kPixelFormat_VUYA_4444_8u, {0, 0, 10, 10}, PixelAspectRatio{-10, 11}, false},
      {kPixelFormat_UYVY_422_8u_601, {0, 0, 721, 480}, square, false},
      {kPixelFormat_UYVY_422_8u_601, {0, 0, 720, 487}, square, true},
      {kPixelFormat_YUV_420_Planar_8u_601, {0, 0, 720, 487}, square, false},
      {kPixelFormat_YUV_420_Planar_8u_601, {0, 0, 720, 480}, square, true},
      {kPixelFormat_DV_525, {0, 0, 720, 480}, PixelAspectRatio{10, 11}, true},
      {kPixelFormat_DV_525, {0, 0, 720, 576}, PixelAspectRatio{10, 11}, false},
      {kPixelFormat_Invalid, {0, 0, 10, 10}, square, false},
  };
  // The failure message gives only the size, so rows that share one, such as 10 x 10, must be told
  // apart by hand.
  for (const Case& c : cases)
    EXPECT_EQ(PQ::RectIsValidForPixelFormat(c.format, c.rect, c.aspect), c.valid)
        << c.rect.right << " x " << c.rect.bottom;
}

}  // namespace

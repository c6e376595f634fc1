#include <gtest/gtest.h>

#include "Pictline/VideoFrames.h"

namespace {

TEST(VideoFrames, BgraFramesOfASizeTheyCanHave) {
  KWB::InterfaceRef<YW::IVideoFrame> frame;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 18, 18,
                                 yulmediatypes::kPixelAspectRatio_Square),
            0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetWidth(), 18);
  EXPECT_EQ(frame->GetHeight(), 18);
  EXPECT_EQ(frame->GetPixelFormat(), YW::kPixelFormat_BGRA_4444_8u);
  EXPECT_EQ(frame->GetPixelAspectRatio(), yulmediatypes::kPixelAspectRatio_Square);
  YW::IVideoFramePixels* pixels = frame->GetPixelAccess();
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->GetRowBytes(), 80);  // 72 bytes rounded up to 16
  EXPECT_EQ(pixels->GetPixels()[80 * 17 + 71], 0);
  struct {
    yulmediatypes::PixelFormat format;
    std::int32_t width, height, result;
  } refused[] = {
      {{0x32595559, 0}, 18, 18, -1},
      {YW::kPixelFormat_BGRA_4444_8u, 0, 18, -2},
      {YW::kPixelFormat_BGRA_4444_8u, 18, -1, -2},
      {YW::kPixelFormat_BGRA_4444_8u, 16385, 1, -2},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(
        PQ::CreateVideoFrame(frame, r.format, r.width, r.height, yulmediatypes::kPixelAspectRatio_Square),
        r.result);
    EXPECT_FALSE(frame);
  }
}

}  // namespace

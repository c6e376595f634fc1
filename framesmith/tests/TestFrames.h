#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/RenderParams.h"

namespace framesmith_test {

inline YW::VideoFrameRef MakeFrame(
    yulmediatypes::PixelFormat format, std::int32_t width, std::int32_t height,
    yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square) {
  YW::VideoFrameRef frame;
  EXPECT_EQ(PQ::CreateVideoFrame(frame, format, width, height, aspect), 0);
  return frame;
}

inline std::uint8_t* Row(const YW::VideoFrameRef& frame, std::int32_t y) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  return buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
}

// Every pixel of an 8-bit 4:4:4:4 frame set to `pixel`.
inline void Fill(const YW::VideoFrameRef& frame, const std::uint8_t (&pixel)[4]) {
  for (std::int32_t y = 0; y < frame->GetHeight(); ++y) {
    std::uint8_t* row = Row(frame, y);
    for (std::int32_t x = 0; x < frame->GetWidth(); ++x)
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = pixel[c];
  }
}

// A 1280 x 720 BGRA request of a 1920 x 1080 sequence, square pixels.
inline QV::RenderParams Request() {
  QV::RenderParams p;
  p.width = 1280;
  p.height = 720;
  p.pixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_High;
  p.sequenceWidth = 1920;
  p.sequenceHeight = 1080;
  p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  return p;
}

}  // namespace framesmith_test

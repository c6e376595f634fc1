#include <gtest/gtest.h>

#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/tests/TestFrames.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using QV::RenderParams;
using namespace yulmediatypes;

// A 4:4:4:4 8-bit frame whose even lines hold `upper` and odd lines `lower`.
YW::VideoFrameRef Striped(PixelFormat format, std::int32_t width, std::int32_t height, std::uint8_t upper,
                          std::uint8_t lower) {
  YW::VideoFrameRef frame = MakeFrame(format, width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = Row(frame, y);
    for (std::int32_t x = 0; x < width * 4; ++x) row[x] = (x % 4 == 3) ? 255 : (y % 2 == 0 ? upper : lower);
  }
  return frame;
}

// A YUY2 frame (grey levels only) whose even lines have luma `upper` and odd
// lines `lower`.
YW::VideoFrameRef StripedYuy2(std::int32_t width, std::int32_t height, std::uint8_t upper,
                              std::uint8_t lower) {
  YW::VideoFrameRef frame = MakeFrame(kPixelFormat_YUY2_422_8u_601, width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = Row(frame, y);
    for (std::int32_t x = 0; x < width; ++x) {
      row[x * 2] = y % 2 == 0 ? upper : lower;
      row[x * 2 + 1] = 128;
    }
  }
  return frame;
}

TEST(CutlistFields, DeinterlaceFrameTakesOneField) {
  struct Case {
    const char* name;
    std::uint32_t outputHeight;
    bool lower;
    PixelFormat output;
  } const cases[] = {
      {"half height: one field scaled", 540, false, kPixelFormat_BGRA_4444_8u},
      {"quarter height, lower field", 270, true, kPixelFormat_BGRA_4444_8u},
      {"other height: deinterlaced in place", 480, false, kPixelFormat_VUYA_4444_8u},
      {"other height, lower field", 480, true, kPixelFormat_VUYA_4444_8u},
  };
  // Luma 200 on the upper field, 40 on the lower.
  YW::VideoFrameRef source = StripedYuy2(192, 1080, 200, 40);
  source->SetFieldType(kFieldType_UpperFirst);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderParams p = Request();
    p.width = 192;
    p.height = c.outputHeight;
    p.sequenceWidth = 192;
    p.sequenceHeight = 1080;
    YW::VideoFrameRef out = QV::DeinterlaceFrame(source, 0, c.lower, p, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetFieldType(), kFieldType_Progressive);
    EXPECT_EQ(out->GetPixelFormat(), c.output);
    const std::uint8_t luma = c.lower ? 40 : 200;
    for (std::int32_t y = 0; y < out->GetHeight(); y += 7) {
      const std::uint8_t* px = Row(out, y) + 96 * 4;
      if (c.output == kPixelFormat_VUYA_4444_8u) {
        // The scaler's filter reaches the last lines of the field: within 3.
        ASSERT_NEAR(px[2], luma, 3) << "line " << y;
      } else {
        // Studio luma to full-range grey.
        ASSERT_NEAR(px[1], (luma - 16) * 255.0 / 219.0, 2) << "line " << y;
      }
    }
  }
}

TEST(CutlistFields, ReadOnlySourceIsNeverWritten) {
  RenderParams p = Request();
  p.width = 64;
  p.height = 9;
  YW::VideoFrameRef source = Striped(kPixelFormat_BGRA_4444_8u, 64, 9, 200, 40);
  source->SetReadOnly(true);
  for (bool forceNew : {false, true}) {
    YW::VideoFrameRef out = QV::DeinterlaceFrame(source, 0, true, p, forceNew);
    ASSERT_TRUE(out);
    EXPECT_NE(out.Get(), source.Get());
    EXPECT_EQ(Row(source, 0)[0], 200);
    for (std::int32_t y = 0; y < 9; ++y) EXPECT_EQ(Row(out, y)[5], 40) << "line " << y;
  }
  // A writable source keeps both fields until the other is interpolated.
  YW::VideoFrameRef own = Striped(kPixelFormat_BGRA_4444_8u, 64, 9, 200, 40);
  YW::VideoFrameRef out = QV::DeinterlaceFrame(own, 0, false, p, false);
  for (std::int32_t y = 0; y < 9; ++y) EXPECT_EQ(Row(out, y)[5], 200) << "line " << y;
  EXPECT_EQ(Row(own, 1)[5], 40);
}

// Interlacing two frames equals weaving their lines: the lower field (odd
// lines) from the first, the upper from the second, on odd and even heights
// and across the parity change.
TEST(CutlistFields, InterlaceFramesWeaves) {
  for (std::int32_t height : {8, 7, 1}) {
    SCOPED_TRACE(height);
    RenderParams p = Request();
    p.width = 48;
    p.height = static_cast<std::uint32_t>(height);
    p.sequenceWidth = 48;
    p.sequenceHeight = static_cast<std::uint32_t>(height);
    YW::VideoFrameRef a = Striped(kPixelFormat_BGRA_4444_8u, 48, height, 10, 20);
    YW::VideoFrameRef b = Striped(kPixelFormat_BGRA_4444_8u, 48, height, 100, 110);
    const YW::TickTimeRange range{0, 50};
    // Same fields as the target: a's lower field, b's upper field.
    YW::VideoFrameRef woven = QV::InterlaceFrames(range, p, a, {0, 50}, b, {0, 50});
    ASSERT_TRUE(woven);
    for (std::int32_t y = 0; y < height; ++y)
      EXPECT_EQ(Row(woven, y)[47 * 4], y % 2 ? 20 : 100) << "line " << y;
    // a's upper field moved down into the lower lines, b's lower field up.
    YW::VideoFrameRef moved = QV::InterlaceFrames(range, p, a, {0, 40}, b, {10, 50});
    ASSERT_TRUE(moved);
    for (std::int32_t y = 0; y < height; ++y) {
      const int expected = height == 1 ? 0 : (y % 2 ? 10 : 110);
      EXPECT_EQ(Row(moved, y)[0], expected) << "line " << y;
    }
  }
}

TEST(CutlistFields, InterlaceOneFrameAtOneInstantDeinterlaces) {
  RenderParams p = Request();
  p.width = 16;
  p.height = 6;
  YW::VideoFrameRef a = Striped(kPixelFormat_BGRA_4444_8u, 16, 6, 10, 30);
  YW::VideoFrameRef out = QV::InterlaceFrames({20, 20}, p, a, {20, 20}, a, {20, 20});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetFieldType(), kFieldType_Progressive);
  // The lower field kept, the upper lines between them.
  EXPECT_EQ(Row(out, 0)[0], 30);
  EXPECT_EQ(Row(out, 2)[0], 30);
  // Over a range, the same frame woven with itself.
  YW::VideoFrameRef self = QV::InterlaceFrames({20, 30}, p, a, {20, 30}, a, {20, 30});
  EXPECT_EQ(Row(self, 0)[0], 10);
  EXPECT_EQ(Row(self, 1)[0], 30);
  EXPECT_THROW(QV::InterlaceFrames({0, 1}, p, {}, {}, a, {}), KWB::NullInterfaceException);
}

// A whole-frame source whose field changes parity goes through a field-sized
// frame; on odd heights nothing is read or written past either buffer (the
// sanitizer build shows it).
TEST(CutlistFields, CopyFieldToFieldAcrossParityOnOddHeights) {
  for (std::int32_t height : {9, 8}) {
    SCOPED_TRACE(height);
    RenderParams p = Request();
    p.width = 32;
    p.height = static_cast<std::uint32_t>(height);
    YW::VideoFrameRef source = StripedYuy2(32, height, 180, 60);
    for (bool sourceLower : {false, true}) {
      YW::VideoFrameRef destination = MakeFrame(kPixelFormat_VUYA_4444_8u, 32, height);
      QV::CopyFieldToField(source, sourceLower, destination, !sourceLower, p);
      for (std::int32_t y = sourceLower ? 0 : 1; y < height; y += 2) {
        EXPECT_NEAR(Row(destination, y)[16 * 4 + 2], sourceLower ? 60 : 180, 1) << "line " << y;
      }
      for (std::int32_t y = sourceLower ? 1 : 0; y < height; y += 2) {
        EXPECT_EQ(Row(destination, y)[16 * 4 + 2], 0) << "line " << y;
      }
    }
  }
}

}  // namespace

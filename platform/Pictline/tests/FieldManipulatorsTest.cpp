// Field swaps, the vertical filter and field-aware copies over the formats
// they take, odd heights and planar 4:2:0 included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"

namespace {

using PQ::VideoFrameManipulators;
using namespace yulmediatypes;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed creation
// is recorded but the test runs on, so callers should pass only formats and sizes that
// CreateVideoFrame accepts.
YW::VideoFrameRef Make(PixelFormat format, std::int32_t w, std::int32_t h) {
  YW::VideoFrameRef f;
  EXPECT_EQ(PQ::CreateVideoFrame(f, format, w, h, kPixelAspectRatio_Square), 0);
  return f;
}
struct Plane {
  std::uint8_t* base;
  std::int32_t rowBytes;
};
// The interface references end with this function, so the returned pointer is good only as long as
// `f` or another holder keeps the frame alive.
Plane PlaneOf(const YW::VideoFrameRef& f, std::int32_t plane) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(f.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(f.Get(), YW::kIID_IVideoFrameLayout);
  return {buffer->GetPlane(plane), layout->GetPlaneRowBytes(plane)};
}

// Every byte of row y of plane p set to 10 y + p (so rows and planes can
// be told apart; as 16-bit or float samples the values are odd but fixed).
void TagRows(const YW::VideoFrameRef& f, std::int32_t planes, std::int32_t rowBytesUsed) {
  for (std::int32_t p = 0; p < planes; ++p) {
    const Plane plane = PlaneOf(f, p);
    // Chroma planes have half the rows, rounded up: a picture of 7 lines has 4 chroma rows.
    const std::int32_t rows = p == 0 ? f->GetHeight() : (f->GetHeight() + 1) / 2;
    // Only the used bytes are written, not the padding. The tag must fit in a byte, which holds up
    // to row 25: 10 * 25 + 2 = 252.
    for (std::int32_t y = 0; y < rows; ++y)
      std::memset(plane.base + y * plane.rowBytes, 10 * y + p, p == 0 ? rowBytesUsed : rowBytesUsed / 2);
  }
}

TEST(FieldManipulatorsTest, SwapFieldsExchangesLinePairsInEveryPlane) {
  struct Case {
    PixelFormat format;
    std::int32_t planes;
    std::int32_t bytesPerPixel;
  } cases[] = {{kPixelFormat_VUYA_4444_8u, 1, 4},
               {kPixelFormat_BGRA_4444_16u, 1, 8},
               {kPixelFormat_VUYA_4444_32f, 1, 16},
               {kPixelFormat_UYVY_422_8u_601, 1, 2},
               {kPixelFormat_YUV_420_Planar_8u_601, 3, 1}};
  for (const Case& c : cases) {
    // 7 lines: the last one has no partner and stays.
    const YW::VideoFrameRef source = Make(c.format, 8, 7);
    // For the planar format this is 8 bytes of luma, which TagRows halves to 4 for the chroma
    // planes.
    TagRows(source, c.planes, 8 * c.bytesPerPixel);
    const YW::VideoFrameRef swapped = Make(c.format, 8, 7);
    ASSERT_EQ(VideoFrameManipulators::SwapFields(*source, *swapped), 0);
    for (std::int32_t p = 0; p < c.planes; ++p) {
      const std::int32_t rows = p == 0 ? 7 : 4;
      for (std::int32_t y = 0; y < rows; ++y) {
        // Flipping the lowest bit pairs rows 0 and 1, 2 and 3, and so on. Luma row 6 would pair
        // with 7, which does not exist, so it keeps its own tag 60. The 4 chroma rows all have
        // partners.
        const std::int32_t from = (y ^ 1) < rows ? (y ^ 1) : y;
        EXPECT_EQ(PlaneOf(swapped, p).base[y * PlaneOf(swapped, p).rowBytes], 10 * from + p)
            << c.format.fourCC << " plane " << p << " row " << y;
      }
    }
  }
  // Both frames must have the same format; the sizes match here, so the format alone is the reason
  // for refusal.
  const YW::VideoFrameRef other = Make(kPixelFormat_BGRA_4444_8u, 8, 7);
  EXPECT_EQ(VideoFrameManipulators::SwapFields(*Make(kPixelFormat_VUYA_4444_8u, 8, 7), *other),
            PQ::kResult_Unsupported);
  // DV frames hold compressed data, not rows of pixels that could be exchanged, so they are
  // refused even when both sides match.
  EXPECT_EQ(VideoFrameManipulators::SwapFields(*Make(kPixelFormat_DV_525, 720, 480),
                                               *Make(kPixelFormat_DV_525, 720, 480)),
            PQ::kResult_Unsupported);
}

TEST(FieldManipulatorsTest, VerticalConvolveAtEachDepth) {
  // Rows of 0, 100, 0, 100, 0: inner rows average to 50, the edge rows
  // (their own value repeated beyond the edge) to 25.
  const YW::VideoFrameRef eight = Make(kPixelFormat_VUYA_4444_8u, 4, 5);
  const YW::VideoFrameRef sixteen = Make(kPixelFormat_VUYA_4444_16u, 4, 5);
  const YW::VideoFrameRef real = Make(kPixelFormat_VUYA_4444_32f, 4, 5);
  for (std::int32_t y = 0; y < 5; ++y) {
    const bool high = y % 2 == 1;
    // 4 pixels of 4 channels make 16 samples a row; the same index serves all three depths because
    // each pointer is cast to its sample type first.
    for (std::int32_t i = 0; i < 16; ++i) {
      PlaneOf(eight, 0).base[y * PlaneOf(eight, 0).rowBytes + i] = high ? 100 : 0;
      reinterpret_cast<std::uint16_t*>(PlaneOf(sixteen, 0).base + y * PlaneOf(sixteen, 0).rowBytes)[i] =
          high ? 1000 : 0;
      reinterpret_cast<float*>(PlaneOf(real, 0).base + y * PlaneOf(real, 0).rowBytes)[i] = high ? 1.0f : 0.0f;
    }
  }
  const YW::VideoFrameRef a = Make(kPixelFormat_VUYA_4444_8u, 4, 5),
                          b = Make(kPixelFormat_VUYA_4444_16u, 4, 5),
                          c = Make(kPixelFormat_VUYA_4444_32f, 4, 5);
  ASSERT_EQ(VideoFrameManipulators::VerticalConvolve(*eight, *a), 0);
  ASSERT_EQ(VideoFrameManipulators::VerticalConvolve(*sixteen, *b), 0);
  ASSERT_EQ(VideoFrameManipulators::VerticalConvolve(*real, *c), 0);
  // These values fit weights of a quarter, a half and a quarter. Row 1 gives (0 + 2 * 100 + 0) / 4
  // = 50 and row 2 gives (100 + 0 + 100) / 4 = 50. Row 0 stands in for the row above it, giving (0
  // + 0 + 100) / 4 = 25.
  const int want8[5] = {25, 50, 50, 50, 25};
  for (std::int32_t y = 0; y < 5; ++y) {
    EXPECT_EQ(PlaneOf(a, 0).base[y * PlaneOf(a, 0).rowBytes + 3], want8[y]) << y;
    // The 16-bit source peaks at 1000 instead of 100, so the edge rows come to 250 and the inner
    // ones to 500.
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(PlaneOf(b, 0).base + y * PlaneOf(b, 0).rowBytes)[3],
              want8[y] * 10)
        << y;
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(PlaneOf(c, 0).base + y * PlaneOf(c, 0).rowBytes)[3],
                    static_cast<float>(want8[y]) / 100.0f)
        << y;
  }
  // Only into another frame.
  EXPECT_EQ(VideoFrameManipulators::VerticalConvolve(*a, *a), PQ::kResult_Unsupported);
}

TEST(FieldManipulatorsTest, CopyFrameWithFieldsKeepsFieldsApartForInterlacedDestinations) {
  // Upper lines 40, lower lines 200, into a frame half as wide of the same
  // height: field to field, no line of one field reaches the other.
  const YW::VideoFrameRef source = Make(kPixelFormat_VUYA_4444_8u, 32, 16);
  for (std::int32_t y = 0; y < 16; ++y)
    std::memset(PlaneOf(source, 0).base + y * PlaneOf(source, 0).rowBytes, y % 2 == 0 ? 40 : 200, 32 * 4);
  const YW::VideoFrameRef interlaced = Make(kPixelFormat_VUYA_4444_8u, 16, 16);
  // The field type of the destination decides how the copy works, so it must be set before the
  // call.
  interlaced->SetFieldType(kFieldType_UpperFirst);
  // The field argument is 1, yet the loop below expects both fields to arrive: an interlaced
  // destination loses neither.
  ASSERT_EQ(VideoFrameManipulators::CopyFrameWithFields(*source, *interlaced, kRenderQuality_High, 1), 0);
  for (std::int32_t y = 0; y < 16; ++y)
    EXPECT_EQ(PlaneOf(interlaced, 0).base[y * PlaneOf(interlaced, 0).rowBytes + 20], y % 2 == 0 ? 40 : 200)
        << y;
  // A progressive destination takes the lower field alone.
  const YW::VideoFrameRef progressive = Make(kPixelFormat_VUYA_4444_8u, 16, 16);
  // Same source, but with 2 and a destination left progressive, all 16 rows must come from the
  // lines of 200; a single 40 mixed in would pull a row below that.
  ASSERT_EQ(VideoFrameManipulators::CopyFrameWithFields(*source, *progressive, kRenderQuality_High, 2), 0);
  for (std::int32_t y = 0; y < 16; ++y)
    EXPECT_EQ(PlaneOf(progressive, 0).base[y * PlaneOf(progressive, 0).rowBytes], 200);
  // A field argument of 3 is refused, although the same two frames were accepted just above.
  EXPECT_EQ(VideoFrameManipulators::CopyFrameWithFields(*source, *progressive, kRenderQuality_High, 3),
            PQ::kResult_Unsupported);
  // Set last, because the earlier copies had to write to this frame. The refusal has its own code,
  // distinct from that for an unsupported request.
  progressive->SetReadOnly(true);
  EXPECT_EQ(VideoFrameManipulators::CopyFrameWithFields(*source, *progressive, kRenderQuality_High, 0),
            PQ::kResult_NotWritable);
}

}  // namespace

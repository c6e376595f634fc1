/*
 * Checks the operations that change or copy pixels: removing pulldown, copying rectangles with
 * conversion, working on alpha, and deinterlacing. Small frames are filled through Row, passed to
 * an operation, and read back byte by byte at positions worked out from the format. The pulldown
 * test instead takes its material from ffmpeg and compares whole frames. Refused requests are
 * checked by their result codes, so a change of code counts as a failure too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/Pulldown.h"

namespace {

using PQ::VideoFrameManipulators;
using yulmediatypes::kPixelAspectRatio_Square;

YW::VideoFrameRef Make(yulmediatypes::PixelFormat format, std::int32_t w, std::int32_t h) {
  YW::VideoFrameRef f;
  EXPECT_EQ(PQ::CreateVideoFrame(f, format, w, h, kPixelAspectRatio_Square), 0);
  return f;
}
// Steps by the frame's own row bytes, which may include padding. The pointer stays good only while
// somebody holds the frame.
std::uint8_t* Row(const YW::VideoFrameRef& f, std::int32_t y) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(f.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(f.Get(), YW::kIID_IVideoFrameLayout);
  return buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
}

// A 24-frame film clip through ffmpeg's 2:3 pulldown gives 30 video frames;
// the pulldown map with the merge of straddling frames must give back each
// film frame bit for bit.
TEST(VideoFrameManipulators, PulldownRemovalGivesBackEveryFilmFrame) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const int w = 64, h = 48;
  const std::string film = kelvra::testkit::TempPath("film.bgra"),
                    video = kelvra::testkit::TempPath("video.bgra");
  // 1.001 seconds at 24000/1001 frames a second is exactly 24 frames.
  const std::string source = "-f lavfi -i testsrc2=size=64x48:rate=24000/1001:duration=1.001 ";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -v error -y " + source + "-f rawvideo -pix_fmt bgra " +
                                          kelvra::testkit::Quote(film)));
  // The pattern spreads film frames over 2 and 3 fields in turn. Four film frames become 10
  // fields, or 5 video frames, so 24 become 30.
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -v error -y " + source +
                                          "-vf format=bgra,telecine=first_field=top:pattern=23 -f rawvideo "
                                          "-pix_fmt bgra " +
                                          kelvra::testkit::Quote(video)));
  const std::vector<std::uint8_t> filmBytes = kelvra::testkit::ReadBytes(film);
  const std::vector<std::uint8_t> videoBytes = kelvra::testkit::ReadBytes(video);
  const std::size_t frameBytes = static_cast<std::size_t>(w * h * 4);
  // Checked before anything is indexed: a short file would make the loops below read past the end
  // of the vectors.
  ASSERT_EQ(filmBytes.size(), 24 * frameBytes);
  ASSERT_EQ(videoBytes.size(), 30 * frameBytes);
  auto videoFrame = [&](std::int64_t n) {
    YW::VideoFrameRef f = Make(YW::kPixelFormat_BGRA_4444_8u, w, h);
    f->SetFieldType(yulmediatypes::kFieldType_UpperFirst);
    // The file has no padding between rows, but a frame may have, so rows are copied one at a
    // time.
    for (int y = 0; y < h; ++y) std::memcpy(Row(f, y), &videoBytes[n * frameBytes + y * w * 4], w * 4);
    return f;
  };
  const yulmediatypes::TickTime filmFrame = yulmediatypes::kFrameRate_23976.GetTicksPerFrame();
  const yulmediatypes::TickTime videoTicks = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  int merged = 0;
  for (std::int64_t n = 0; n < 24; ++n) {
    bool split = false;
    const yulmediatypes::TickTime t = yulmediatypes::MapPulldownFrameTo2997Frame(
        n * filmFrame, yulmediatypes::kFrameRate_VideoNTSC, yulmediatypes::kPulldownCadence_AA, &split);
    // `t` is a time in ticks; dividing by the length of a video frame gives the number of the
    // frame to fetch.
    const std::int64_t v = t / videoTicks;
    YW::VideoFrameRef picture = videoFrame(v);
    if (split) {
      // With film frames A to D, the video frames hold AA, BB, BC, CD and DD. C is split over
      // frames 2 and 3, so frame 3 is the picture and gets its missing field from frame 2. A split
      // picture therefore always needs the frame before it.
      ASSERT_EQ(VideoFrameManipulators::MergePulldownFrames(*picture, *videoFrame(v - 1)), 0);
      ++merged;
    }
    std::string wrong;
    // Gathers the numbers of all differing rows, since a pattern such as every second row points
    // to a wrong field.
    for (int y = 0; y < h; ++y)
      if (std::memcmp(Row(picture, y), &filmBytes[n * frameBytes + y * w * 4], w * 4) != 0)
        wrong += " " + std::to_string(y);
    EXPECT_TRUE(wrong.empty()) << "film frame " << n << " (video frame " << v << ") differs in rows" << wrong;
  }
  // One film frame in four is split, which makes 24 / 4 = 6 merges.
  EXPECT_EQ(merged, 6);
}

TEST(VideoFrameManipulators, CopyRectConvertsIntoAPartOfTheDestination) {
  // Studio white YUY2 into the middle of a black BGRA frame.
  YW::VideoFrameRef yuv = Make(YW::kPixelFormat_YUY2_422_8u_601, 4, 2);
  // YUY2 alternates luma and chroma bytes: the even ones get 235 for white, the odd ones 128 for
  // no colour.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 8; ++i) Row(yuv, y)[i] = i % 2 == 0 ? 235 : 128;
  YW::VideoFrameRef bgra = Make(YW::kPixelFormat_BGRA_4444_8u, 8, 4);
  // The target rectangle is 4 x 2 like the source, so nothing is scaled. It covers columns 2 to 5
  // of rows 1 and 2, which are bytes 8 to 23 of each row.
  ASSERT_EQ(VideoFrameManipulators::CopyRect(*yuv, yuv->GetBounds(), *bgra, {2, 1, 6, 3},
                                             yulmediatypes::kRenderQuality_Full, 0),
            0);
  EXPECT_EQ(Row(bgra, 0)[8], 0);
  EXPECT_EQ(Row(bgra, 1)[4], 0);
  EXPECT_EQ(Row(bgra, 1)[8], 255);
  // Byte 23 is the alpha of column 5, the last one covered: a source without alpha arrives opaque.
  EXPECT_EQ(Row(bgra, 2)[23], 255);
  EXPECT_EQ(Row(bgra, 2)[24], 0);
  EXPECT_EQ(bgra->GetModificationCount(), 1u);

  // Rectangles of deep formats copy as they are.
  YW::VideoFrameRef deep = Make(YW::kPixelFormat_BGRA_4444_32f, 3, 3),
                    deep2 = Make(YW::kPixelFormat_BGRA_4444_32f, 2, 2);
  const float one = 0.5f;
  // At 16 bytes a pixel this is the first sample of column 1 in row 1, the corner of the rectangle
  // copied below, so it must land at the very start of `deep2`.
  std::memcpy(Row(deep, 1) + 16, &one, 4);
  ASSERT_EQ(VideoFrameManipulators::CopyRect(*deep, {1, 1, 3, 3}, *deep2, deep2->GetBounds(),
                                             yulmediatypes::kRenderQuality_Full, 0),
            0);
  EXPECT_EQ(std::memcmp(Row(deep2, 0), &one, 4), 0);
  // A format the renderer has no code for copies only when nothing changes.
  YW::VideoFrameRef argb = Make(YW::kPixelFormat_ARGB_4444_16u, 3, 3);

  struct {
    YW::VideoFrameRef from;
    YW::Rect fromRect;
    YW::VideoFrameRef to;
    YW::Rect toRect;
    std::int32_t result;
  } refused[] = {
      {yuv, {1, 0, 3, 2}, bgra, {0, 0, 2, 2}, PQ::kResult_Unsupported},  // 4:2:2 from an odd column
      {yuv, {0, 0, 4, 3}, bgra, {0, 0, 4, 3}, PQ::kResult_BadSize},      // outside the source
      {argb, argb->GetBounds(), bgra, bgra->GetBounds(), PQ::kResult_Unsupported},
      {Make(YW::kPixelFormat_YUV_420_Planar_8u_601, 4, 4),
       {0, 0, 2, 2},
       bgra,
       {0, 0, 2, 2},
       PQ::kResult_Unsupported},
  };
  for (const auto& r : refused)
    EXPECT_EQ(VideoFrameManipulators::CopyRect(*r.from, r.fromRect, *r.to, r.toRect,
                                               yulmediatypes::kRenderQuality_Full, 0),
              r.result);
#ifdef NDEBUG
  // Done last because the mark cannot be taken back. Only for release builds: in debug builds,
  // changing a cached frame ends the program.
  bgra->SetCached(true);
  EXPECT_EQ(VideoFrameManipulators::CopyFrame(*yuv, *bgra, yulmediatypes::kRenderQuality_Full),
            PQ::kResult_NotWritable);
#endif
}

TEST(VideoFrameManipulators, AlphaIsMadeOpaqueInvertedAndBounded) {
  YW::VideoFrameRef bgra = Make(YW::kPixelFormat_BGRA_4444_8u, 5, 4),
                    argb = Make(YW::kPixelFormat_ARGB_4444_8u, 5, 4);
  YW::Rect bounds;
  // New frames are zeroed, so no pixel has any alpha yet and the bounds are empty.
  ASSERT_EQ(VideoFrameManipulators::CalculateAlphaBounds(*bgra, &bounds), 0);
  EXPECT_TRUE(bounds.IsEmpty());
  Row(bgra, 1)[4 * 2 + 3] = 9;
  Row(bgra, 2)[4 * 3 + 3] = 1;
  Row(argb, 3)[4 * 4] = 7;
  ASSERT_EQ(VideoFrameManipulators::CalculateAlphaBounds(*bgra, &bounds), 0);
  // Alpha was set at column 2 of row 1 and column 3 of row 2. Right and bottom lie one past the
  // last pixel, hence 4 and 3; an alpha of 1 is enough to count.
  EXPECT_EQ(bounds, (YW::Rect{2, 1, 4, 3}));
  ASSERT_EQ(VideoFrameManipulators::CalculateAlphaBounds(*argb, &bounds), 0);
  // ARGB keeps alpha in the first byte of a pixel, so byte 16 of row 3 belongs to column 4.
  EXPECT_EQ(bounds, (YW::Rect{4, 3, 5, 4}));
  ASSERT_EQ(VideoFrameManipulators::InvertAlpha(*bgra), 0);
  // Inverting takes the value from 255: 9 becomes 246, and the untouched zeros become 255.
  EXPECT_EQ(Row(bgra, 1)[4 * 2 + 3], 246);
  EXPECT_EQ(Row(bgra, 0)[3], 255);
  EXPECT_EQ(Row(bgra, 0)[0], 0);  // colour untouched
  ASSERT_EQ(VideoFrameManipulators::OpaqueAlpha(*argb), 0);
  EXPECT_EQ(Row(argb, 0)[0], 255);
  EXPECT_EQ(Row(argb, 0)[3], 0);

  YW::VideoFrameRef deep = Make(YW::kPixelFormat_BGRA_4444_32f, 2, 1);
  ASSERT_EQ(VideoFrameManipulators::OpaqueAlpha(*deep), 0);
  float a = 0;
  // Alpha is the fourth float of the pixel, 12 bytes in; opaque is 1.0 here rather than 255.
  std::memcpy(&a, Row(deep, 0) + 12, 4);
  EXPECT_EQ(a, 1.0f);
  YW::VideoFrameRef yuv = Make(YW::kPixelFormat_YUY2_422_8u_601, 4, 2);
  EXPECT_EQ(VideoFrameManipulators::OpaqueAlpha(*yuv), 0);  // no alpha: nothing to do
  ASSERT_EQ(VideoFrameManipulators::CalculateAlphaBounds(*yuv, &bounds), 0);
  // A format without alpha counts as covered everywhere, so the bounds are the whole frame, not
  // empty.
  EXPECT_EQ(bounds, yuv->GetBounds());
}

TEST(VideoFrameManipulators, DeinterlacingKeepsOneFieldAndLeavesSharedFramesAlone) {
  YW::VideoFrameRef frame = Make(YW::kPixelFormat_BGRA_4444_8u, 1, 4);
  const std::uint8_t rows[4] = {10, 200, 30, 200};
  for (int y = 0; y < 4; ++y) Row(frame, y)[0] = rows[y];
  frame->SetFieldType(yulmediatypes::kFieldType_UpperFirst);
  // This second reference is what forces the deinterlacer to work on a copy and put it in `frame`.
  YW::VideoFrameRef held = frame;  // somebody else still shows it
  ASSERT_EQ(VideoFrameManipulators::DeinterlaceVideoFrame(frame), 0);
  EXPECT_NE(frame.Get(), held.Get());
  EXPECT_EQ(Row(held, 1)[0], 200);
  const std::uint8_t expected[4] = {10, 20, 30, 30};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(frame, y)[0], expected[y]) << "row " << y;
  // The mark must change along with the pixels, or later code would still treat the frame as
  // interlaced.
  EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_Progressive);
  YW::VideoFrameRef deep = Make(YW::kPixelFormat_BGRA_4444_16u, 2, 2);
  EXPECT_EQ(VideoFrameManipulators::DeinterlaceVideoFrame(deep, 2), PQ::kResult_Unsupported);
}

}  // namespace

/*
 * Runs pulldown removal against ffmpeg's telecine filter: film frames are telecined to video by
 * ffmpeg, served by a fake media source, and rendered back at the film rate. Each rendered frame
 * must equal the original film frame byte for byte, which works because both come from the same
 * generator and no scaling or format change lies between.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/tests/TelecineFrames.h"
#include "framesmith/tests/TestSegments.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::MediaClip;
using framesmith_test::Row;
using namespace yulmediatypes;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

std::vector<std::uint8_t> Frames(const std::string& name, const std::string& filters) {
  return framesmith_test::FfmpegFilmFrames(name, filters);
}

TEST(PulldownFfmpeg, TelecinedFilmComesBackFrameForFrame) {
  const std::vector<std::uint8_t> film = Frames("film", "");
  // Film frames A B C D fill 2, 3, 2 and 3 fields, giving the video frames AA BB BC CD DD. C never
  // has a video frame of its own and must be put together from two.
  const std::vector<std::uint8_t> video = Frames("telecined", ",telecine=pattern=23");
  ASSERT_EQ(film.size(), 24 * kFrameBytes);
  ASSERT_EQ(video.size(), 30 * kFrameBytes) << "2:3 pulldown makes five video frames of four film frames";

  MediaClip clip;
  clip.stream->rect = {0, 0, kWidth, kHeight};
  clip.stream->field = kFieldType_UpperFirst;
  clip.source->bounds = {0, 0, kWidth, kHeight};
  clip.source->rate = kFrameRate_VideoNTSC;
  clip.source->cadence = kPulldownCadence_AA;
  clip.source->read = [&](TickTime time, const JQ::FrameFormat&, YW::VideoFrameRef& frame) {
    const std::int64_t index = ToFrame64(time, kFrameRate_VideoNTSC);
    // Reads outside the 30 video frames fail, so a wrong time mapping shows up as a render error
    // and not as a read past the buffer.
    if (index < 0 || index >= 30) return -1;
    frame = MakeFrame(kPixelFormat_BGRA_4444_8u, kWidth, kHeight);
    frame->SetFieldType(kFieldType_UpperFirst);
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(Row(frame, y),
                  video.data() + static_cast<std::size_t>(index) * kFrameBytes + y * kWidth * 4, kWidth * 4);
    }
    return 0;
  };
  JQ::ImportedVideoSegmentOptions options;
  options.removePulldown = true;
  QV::RenderFrameRequest::Setup setup;
  // The request runs at the film rate while the source runs at the NTSC video rate; this
  // difference is what pulldown removal has to bridge.
  setup.frameRate = kFrameRate_23976;
  setup.sourceRect = {0, 0, kWidth, kHeight};
  setup.outputRect = {0, 0, kWidth, kHeight};
  setup.requestedFormats = {kPixelFormat_BGRA_4444_8u};
  setup.renderFlags = 0;
  const QV::RenderFrameRequest request(std::move(setup));
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    YW::VideoFrameRef out;
    ASSERT_EQ(
        QV::RenderMediaFrame(request, *clip.Node(options), {0, 0, kWidth, kHeight}, kPixelFormat_BGRA_4444_8u,
                             n * kFrameRate_23976.GetTicksPerFrame(), kFieldType_UpperFirst, out),
        0);
    // Counting rows helps to read a failure: one wrong field spoils at most half of the 240 rows.
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      if (std::memcmp(Row(out, y), film.data() + static_cast<std::size_t>(n) * kFrameBytes + y * kWidth * 4,
                      kWidth * 4) != 0) {
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "rows unlike film frame " << n;
  }
}

}  // namespace

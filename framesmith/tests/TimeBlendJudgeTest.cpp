// Frame blending on 1080p clips ffmpeg made, against ffmpeg's framerate
// and tblend filters and a numpy model of field blending.
#include <gtest/gtest.h>

#include <memory>

#include "framesmith/Inc/TimeBlend.h"
#include "framesmith/tests/SourceTestKit.h"

namespace framesmith_test {
namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
// Bytes in one frame of four full-size 8-bit planes: 1920 x 1080 x 4 = 8294400.
constexpr std::size_t kVuyaFrame = std::size_t{kWidth} * kHeight * 4;
const yulmediatypes::FrameRate k50{50, 1};
const yulmediatypes::FrameRate k60{60, 1};

// Runs the 50 fps scrolling clip through an ffmpeg filter chain and returns the path of the
// result. Raw video has no header, so pixel format, size and rate must come before -i and match
// the clip's own.
std::string Filtered(const std::string& name, const std::string& filters) {
  return MakeClip(name, "-f rawvideo -pix_fmt yuva444p -s 1920x1080 -r 50 -i " +
                            kelvra::testkit::Quote(ScrollingClip50()) + " -vf " + filters);
}

struct Fixture {
  std::shared_ptr<std::vector<std::uint8_t>> bytes =
      std::make_shared<std::vector<std::uint8_t>>(kelvra::testkit::ReadBytes(ScrollingClip50()));
  QV::RenderableSourceRef Blend(double speed) const {
    // The leaf's callback captures this copy of the shared pointer, so the clip's bytes live as
    // long as the source, even past the fixture.
    auto held = bytes;
    return QV::RenderableSourceTimeBlend::Create(
        TestLeafSource::Create(k50, 0,
                               [held](std::int64_t i) { return LoadYuva444p(*held, kWidth, kHeight, i); }),
        {}, speed);
  }
};

YW::VideoFrameRef RenderAt(QV::IRenderableSource& source, const YW::TickTimeRange& times,
                           const QV::RenderParams& params) {
  YW::VideoFrameRef frame;
  // The call's own result is dropped; the tests assert on the returned frame instead.
  source.Render(times, params, frame);
  return frame;
}

TEST(TimeBlendJudgeTest, FiftyAskedAtSixtyIsWithinOneLevelOfFramerate) {
  // interp_start=0 and interp_end=255 let framerate interpolate across the whole gap between two
  // frames, and scene=100 puts its scene-change threshold at the maximum.
  const std::vector<std::uint8_t> reference = kelvra::testkit::ReadBytes(
      Filtered("framerate60.yuv", "framerate=fps=60:interp_start=0:interp_end=255:scene=100"));
  const Fixture fixture;
  QV::RenderableSourceRef blend = fixture.Blend(1.0);
  const QV::RenderParams params = VuyaRequest(kWidth, kHeight, k60, yulmediatypes::kRenderQuality_FullLinear);
  // framerate takes no alpha: its frames are yuv444p, our Y, U and V
  // planes. Six input frames span five fiftieths: six sixtieths have both
  // neighbours.
  const std::size_t colour = kVuyaFrame / 4 * 3;
  // Output n lies at n x 50/60 input frames: n = 1 is 5/6 of the way from input 0 to input 1, and
  // n = 5 is at 4 1/6, between inputs 4 and 5.
  for (std::int32_t n = 0; n < 6; ++n) {
    const TickTime t = n * k60.GetTicksPerFrame();
    const YW::VideoFrameRef frame = RenderAt(*blend, {t, t}, params);
    ASSERT_TRUE(frame);
    std::vector<std::uint8_t> ours = Planar(frame);
    // Cuts off the alpha plane at the end, so that both sides of the comparison have the same
    // length.
    ours.resize(colour);
    EXPECT_LE(MaxDifference(ours, ClipFrame(reference, colour, n)), 1) << "frame " << n;
  }
}

TEST(TimeBlendJudgeTest, DoubleSpeedWindowIsWithinOneLevelOfTblendAverage) {
  const std::vector<std::uint8_t> reference =
      kelvra::testkit::ReadBytes(Filtered("tblend.yuv", "tblend=all_mode=average"));
  const Fixture fixture;
  QV::RenderableSourceRef blend = fixture.Blend(2.0);
  const QV::RenderParams params = VuyaRequest(kWidth, kHeight, k50, yulmediatypes::kRenderQuality_High);
  // For k = 2 the request is at media frame 4, so inputs 4 and 5 are averaged. The odd tblend
  // frames average pairs such as 1 and 2, which no output at double speed covers, so they are
  // skipped.
  for (std::int32_t k = 0; k < 3; ++k) {
    // Media time of output frame k at double speed: input frames 2k, 2k + 1,
    // which tblend averages into its frame 2k.
    const TickTime t = 2 * k * k50.GetTicksPerFrame();
    const YW::VideoFrameRef frame = RenderAt(*blend, {t, t}, params);
    ASSERT_TRUE(frame);
    // The average of two 8-bit values can end in a half, which the two sides may round
    // differently; hence the one level.
    EXPECT_LE(MaxDifference(Planar(frame), ClipFrame(reference, kVuyaFrame, 2 * k)), 1) << "frame " << k;
  }
}

TEST(TimeBlendJudgeTest, InterlacedRequestsMatchTheNumpyFieldModel) {
  const Fixture fixture;
  QV::RenderableSourceRef blend = fixture.Blend(1.0);
  // 60i, upper field first: the fields at n / 60 and n / 60 + 1 / 120.
  const yulmediatypes::FrameRate k120{120, 1};
  const QV::RenderParams params = VuyaRequest(kWidth, kHeight, k60, yulmediatypes::kRenderQuality_Full);
  std::string list;
  // The last field, at 4/60 + 1/120 s, is 3.75 input frames in, so the model reads no further than
  // input frame 4.
  for (std::int32_t n = 1; n < 5; ++n) {
    const TickTime t = n * k60.GetTicksPerFrame();
    const YW::VideoFrameRef frame = RenderAt(*blend, {t, t + k120.GetTicksPerFrame()}, params);
    ASSERT_TRUE(frame);
    const std::vector<std::uint8_t> ours = Planar(frame);
    const std::string path = kelvra::testkit::TempPath("field" + std::to_string(n) + ".yuv");
    ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(ours.begin(), ours.end())));
    // The script splits each line on white space into number and path, so the path must not
    // contain any.
    list += std::to_string(n) + " " + path + "\n";
  }
  int status = 0;
  // The script finds the clip's path on the first line of its input and one output frame on each
  // later line. Fractions keep t * 50 exact, so int() picks the right input frame: for n = 1 the
  // upper field is at 5/6, weight 5/6 on frame 1, and the lower at 5/4, weight 1/4 on frame 2.
  // Adding 0.5 before floor rounds halves up, where numpy's own rounding goes to even.
  const std::string verdict = RunPythonJudge("fields", R"(import sys, numpy as np
from fractions import Fraction as F
w, h = 1920, 1080
lines = open(sys.argv[1]).read().split('\n')
frames = np.fromfile(lines[0], np.uint8).reshape(-1, 4, h, w).astype(np.float64)
worst = 0
for line in lines[1:]:
    if not line: continue
    n, path = line.split()
    ours = np.fromfile(path, np.uint8).reshape(4, h, w).astype(np.float64)
    want = np.zeros((4, h, w))
    for field, t in ((0, F(int(n), 60)), (1, F(int(n), 60) + F(1, 120))):
        a = int(t * 50)
        wgt = float(t * 50 - a)
        mix = frames[a] * (1 - wgt) + frames[a + 1] * wgt
        want[:, field::2] = np.floor(mix[:, field::2] + 0.5)
    worst = max(worst, int(np.abs(want - ours).max()))
print(worst)
)",
                                             ScrollingClip50() + "\n" + list, &status);
  // Needed beside the next check: atoi turns empty or garbled output into 0, which would pass as a
  // perfect match.
  EXPECT_EQ(status, 0);
  EXPECT_LE(std::atoi(verdict.c_str()), 1) << verdict;
}

}  // namespace
}  // namespace framesmith_test

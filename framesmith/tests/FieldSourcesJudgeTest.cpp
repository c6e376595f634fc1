// The per-frame sources on 1080p clips ffmpeg made, judged by ffmpeg's own
// filters (and numpy for the flicker filter).
#include <gtest/gtest.h>

#include <memory>

#include "framesmith/Inc/FieldSources.h"
#include "framesmith/tests/SourceTestKit.h"

namespace framesmith_test {
namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
// One 8-bit byte per sample in four full-size planes: 1920 * 1080 * 4 = 8,294,400 bytes. It is the
// stride from frame to frame in the raw yuva444p clips.
constexpr std::size_t kVuyaFrame = std::size_t{kWidth} * kHeight * 4;
const yulmediatypes::FrameRate k25{25, 1};
const yulmediatypes::FrameRate k50{50, 1};
const TickTime kFrame25 = k25.GetTicksPerFrame();
// Half a frame period. A range whose second time lies this much after the first asks for an
// interlaced frame, upper field first; two equal times ask for a progressive one.
const TickTime kField25 = kFrame25 / 2;

// Raw video has no header, so ffmpeg must be told format and size before the input. The trailing
// space matters because more options are appended directly.
const char* const kRaw1080 = "-f rawvideo -pix_fmt yuva444p -s 1920x1080 ";

// The scrolling clip woven into 25i, upper field first.
std::string Interlaced25() {
  // Each output frame takes its upper lines from one 50p frame and its lower lines from the next,
  // so 25i frame k holds 50p frames 2k and 2k + 1. The tests below rely on that mapping.
  return MakeClip("i25.yuv", std::string(kRaw1080) + "-r 50 -i " + kelvra::testkit::Quote(ScrollingClip50()) +
                                 " -vf tinterlace=interleave_top");
}
// The rate and format describe the input, not the result. A clip of another size or pixel layout
// needs its own format string, or ffmpeg cuts the raw bytes into frames at the wrong places.
std::string Filtered(const std::string& name, const std::string& input, const std::string& rate,
                     const std::string& filters, const std::string& format = kRaw1080) {
  return MakeClip(name, format + "-r " + rate + " -i " + kelvra::testkit::Quote(input) + " -vf " + filters);
}

// Shares the bytes of a whole clip, so copying a Clip or making several makers from it does not
// copy the video.
struct Clip {
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  TestLeafSource::Maker Vuya(
      std::int32_t width = kWidth, std::int32_t height = kHeight,
      yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square) const {
    // The maker keeps its own reference to the bytes. This lets calls such as Read(path).Vuya()
    // work, where the Clip itself is gone before the first frame is made.
    auto held = bytes;
    return [held, width, height, aspect](std::int64_t index) {
      return LoadYuva444p(*held, width, height, index, aspect);
    };
  }
};
Clip Read(const std::string& path) {
  return Clip{std::make_shared<std::vector<std::uint8_t>>(kelvra::testkit::ReadBytes(path))};
}

YW::VideoFrameRef RenderAt(QV::IRenderableSource& source, const YW::TickTimeRange& times,
                           const QV::RenderParams& params) {
  // Starts empty, so a source that hands back no frame gives an empty reference; callers check it
  // before reading pixels.
  YW::VideoFrameRef frame;
  source.Render(times, params, frame);
  return frame;
}

TEST(FieldSourcesJudgeTest, DeinterlacedLumaIsNearerThe50pFramesThanYadifAndBwdif) {
  const std::string interlaced = Interlaced25();
  ASSERT_FALSE(interlaced.empty());
  const Clip original = Read(ScrollingClip50());
  // Raw input carries no field order, hence setfield=tff. Mode 0 gives one output frame per input
  // frame and deint=all filters frames whatever their marking, so output k lines up with
  // interlaced frame k.
  const Clip yadif = Read(Filtered("yadif.yuv", interlaced, "25", "setfield=tff,yadif=mode=0:deint=all"));
  const Clip bwdif = Read(Filtered("bwdif.yuv", interlaced, "25", "setfield=tff,bwdif=mode=0:deint=all"));
  QV::RenderableSourceRef source =
      QV::RenderableSourceDeinterlace::Create(TestLeafSource::Create(k25, 1, Read(interlaced).Vuya()));
  const QV::RenderParams params = VuyaRequest(kWidth, kHeight, k25);
  // Only the first plane is scored: 1920 * 1080 = 2,073,600 samples.
  const std::size_t luma = std::size_t{kWidth} * kHeight;
  for (std::int32_t k = 0; k < 3; ++k) {
    const YW::VideoFrameRef frame = RenderAt(*source, {k * kFrame25, k * kFrame25}, params);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_Progressive);
    const std::vector<std::uint8_t> ours = Planar(frame);
    // The upper field of 25i frame k was taken from 50p frame 2k, so that frame is the full
    // picture to be rebuilt. For k = 2 this is frame 4.
    const std::vector<std::uint8_t> truth = ClipFrame(*original.bytes, kVuyaFrame, 2 * k);
    const double psnr = Psnr(ours, truth, luma);
    EXPECT_GE(psnr, Psnr(ClipFrame(*yadif.bytes, kVuyaFrame, k), truth, luma)) << "frame " << k;
    EXPECT_GE(psnr, Psnr(ClipFrame(*bwdif.bytes, kVuyaFrame, k), truth, luma)) << "frame " << k;
  }
}

TEST(FieldSourcesJudgeTest, FieldReverseMovesTheLinesAsIlSwapsThem) {
  const std::string interlaced = Interlaced25();
  // il exchanges neighbouring lines in the luma, chroma and alpha planes. All three switches are
  // needed because the comparison covers all four planes.
  const Clip swapped = Read(Filtered("il.yuv", interlaced, "25", "il=ls=1:cs=1:as=1"));
  QV::RenderableSourceRef source =
      QV::RenderableSourceFieldReverse::Create(TestLeafSource::Create(k25, 2, Read(interlaced).Vuya()));
  QV::RenderParams params = VuyaRequest(kWidth, kHeight, k25);
  for (std::int32_t k = 0; k < 3; ++k) {
    // The input is declared lower field first (2) while these rising times ask for upper first,
    // which is the case where the lines have to move.
    const YW::VideoFrameRef frame = RenderAt(*source, {k * kFrame25, k * kFrame25 + kField25}, params);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_UpperFirst);
    EXPECT_EQ(Planar(frame), ClipFrame(*swapped.bytes, kVuyaFrame, k)) << "frame " << k;
  }
}

// 25p frames woven in pairs, and 50p frames asked as 25i through the time
// mix, both give tinterlace's frames of the same pictures.
TEST(FieldSourcesJudgeTest, WovenFramesEqualTinterlaceByteForByte) {
  const std::string progressive = ScrollingClip50();
  const Clip woven = Read(Interlaced25());
  const Clip frames = Read(progressive);
  struct Case {
    const char* name;
    QV::RenderableSourceRef source;
  } cases[] = {
      {"interlace consecutive over 25p",
       QV::RenderableSourceInterlaceConsecutive::Create(TestLeafSource::Create(k25, 0, frames.Vuya()))},
      {"time mix over 50p",
       QV::RenderableSourceTimeMix::Create(TestLeafSource::Create(k50, 0, frames.Vuya()))},
  };
  // Both sources must arrive at clip frames 2k and 2k + 1 for output frame k. The first reads the
  // clip as 25p and doubles the times; the second reads it as 50p, where the two field times of
  // one 25i frame already fall on consecutive frames.
  QV::RenderParams params = VuyaRequest(kWidth, kHeight, k25);
  // 1 is upper field first, in agreement with the rising times requested below.
  params.fieldType = 1;
  for (Case& c : cases) {
    for (std::int32_t k = 0; k < 3; ++k) {
      const YW::VideoFrameRef frame = RenderAt(*c.source, {k * kFrame25, k * kFrame25 + kField25}, params);
      ASSERT_TRUE(frame) << c.name;
      EXPECT_EQ(Planar(frame), ClipFrame(*woven.bytes, kVuyaFrame, k)) << c.name << ", frame " << k;
    }
  }
}

TEST(FieldSourcesJudgeTest, FlickerFilterMatchesTheNumpyModel) {
  const Clip frames = Read(ScrollingClip50());
  QV::RenderableSourceRef source =
      QV::RenderableSourceRemoveFlicker::Create(TestLeafSource::Create(k50, 0, frames.Vuya()));
  // The clip is progressive and both times are equal, so this shows that the filter also runs
  // without any interlacing.
  const YW::VideoFrameRef frame = RenderAt(*source, {0, 0}, VuyaRequest(kWidth, kHeight, k50));
  ASSERT_TRUE(frame);
  const std::vector<std::uint8_t> ours = Planar(frame);
  const std::vector<std::uint8_t> input = ClipFrame(*frames.bytes, kVuyaFrame, 0);
  // The judge receives these two paths as text and splits it on whitespace, so neither path may
  // contain a space.
  const std::string inputPath = kelvra::testkit::TempPath("flicker.src");
  const std::string outputPath = kelvra::testkit::TempPath("flicker.out");
  ASSERT_TRUE(kelvra::testkit::WriteFile(inputPath, std::string(input.begin(), input.end())));
  ASSERT_TRUE(kelvra::testkit::WriteFile(outputPath, std::string(ours.begin(), ours.end())));
  int status = 0;
  const std::string verdict = RunPythonJudge("flicker", R"(import sys, numpy as np
w, h = 1920, 1080
src_path, out_path = open(sys.argv[1]).read().split()
src = np.fromfile(src_path, np.uint8).reshape(4, h, w).astype(np.uint32)
ours = np.fromfile(out_path, np.uint8).reshape(4, h, w)
up = np.concatenate([src[:, :1], src[:, :-1]], axis=1)
down = np.concatenate([src[:, 1:], src[:, -1:]], axis=1)
want = ((up + 2 * src + down + 2) >> 2).astype(np.uint8)
print('same' if np.array_equal(want, ours) else 'differ %d' % np.count_nonzero(want != ours))
)",
                                             inputPath + "\n" + outputPath, &status);
  // Checked beside the verdict so that a script that failed to run is told apart from differing
  // pixels.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(verdict, "same\n");
}

TEST(FieldSourcesJudgeTest, PulldownRemovalGivesBackTheFilmFramesBitForBit) {
  const std::string raw420 = "-f rawvideo -pix_fmt yuv420p -s 1920x1080 ";
  // The picture scrolls, so neighbouring film frames differ and a field taken from the wrong one
  // changes the bytes. Eight film frames become ten video frames, two full cycles of the cadence.
  const std::string film = MakeClip(
      "film.yuv",
      "-f lavfi -i testsrc2=size=1920x1080:rate=24000/1001 -vf scroll=h=0.0013:v=0.0021,format=yuv420p "
      "-frames:v 8");
  // Pattern 23 spreads film frames A B C D over two, three, two and three fields, giving video
  // frames AA, BB, BC, CD, DD. C is the one frame that has to be joined from two video frames.
  const Clip telecined = Read(Filtered("telecine.yuv", film, "24000/1001", "telecine=pattern=23", raw420));
  const Clip frames = Read(film);
  // 4:2:0 stores two quarter-size chroma planes after the luma: 1920 * 1080 * 3 / 2 = 3,110,400
  // bytes.
  const std::size_t frameBytes = std::size_t{kWidth} * kHeight * 3 / 2;
  auto held = telecined.bytes;
  QV::RenderableSourceRef source = QV::RenderableSourcePulldownRemoval::Create(
      TestLeafSource::Create(
          yulmediatypes::kFrameRate_VideoNTSC, 1,
          [held](std::int64_t index) { return LoadYuv420p(*held, kWidth, kHeight, index); }),
      yulmediatypes::kPulldownCadence_AA);
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  // Four film frames come from five video frames, so the reported rate is 4/5 of the input's.
  EXPECT_EQ(source->GetFrameRate(rate), yulmediatypes::kFrameRate_23976);
  QV::RenderParams params = VuyaRequest(kWidth, kHeight, yulmediatypes::kFrameRate_23976);
  // Asking for the input's own 4:2:0 layout avoids a chroma conversion, which would rule out a
  // bit-exact comparison.
  params.pixelFormat = yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601;
  for (std::int32_t k = 0; k < 8; ++k) {
    const TickTime t = k * yulmediatypes::kFrameRate_23976.GetTicksPerFrame();
    const YW::VideoFrameRef frame = RenderAt(*source, {t, t}, params);
    ASSERT_TRUE(frame) << "film frame " << k;
    EXPECT_EQ(Planar(frame), ClipFrame(*frames.bytes, frameBytes, k)) << "film frame " << k;
  }
}

// 1080i brought to 720p from the field nearest the request, and 720 x 480
// at 10/11 brought to 1080p, against ffmpeg's scale with the flags the
// image renderer uses from quality 3 (area shrinking, bicubic growing).
TEST(FieldSourcesJudgeTest, ScalerIsWithinOneLevelOfFfmpegScale) {
  const std::string interlaced = Interlaced25();
  // field=top keeps the 540 upper lines, which are then scaled to 720. That is the field the
  // source should choose, since each request falls on the time of the upper field.
  const Clip top720 = Read(Filtered("top720.yuv", interlaced, "25", "field=top,scale=1280:720:flags=area"));
  QV::RenderableSourceRef fields =
      QV::RenderableSourceScaler::Create(TestLeafSource::Create(k25, 1, Read(interlaced).Vuya()));
  QV::RenderParams to720 = VuyaRequest(1280, 720, k25);
  // The sequence stays 1080 lines high while the frame asked for is smaller; both service values
  // carry the ratio, 2/3.
  to720.sequenceWidth = kWidth;
  to720.sequenceHeight = kHeight;
  to720.serviceValue1 = to720.serviceValue2 = 720.0 / 1080.0;
  for (std::int32_t k = 0; k < 3; ++k) {
    const YW::TickTimeRange at{k * kFrame25, k * kFrame25};
    YW::TickTimeRange reported;
    fields->GetFieldTimes(at, to720, reported);
    // Below full height a single field serves the request, so the time comes back as one instant
    // and not as the input's pair of field times.
    EXPECT_EQ(reported, at);
    const YW::VideoFrameRef frame = RenderAt(*fields, at, to720);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_Progressive);
    // One level of slack per sample allows for rounding differences between the two scalers.
    EXPECT_LE(MaxDifference(Planar(frame), ClipFrame(*top720.bytes, std::size_t{1280} * 720 * 4, k)), 1);
  }

  const std::string ntsc = MakeClip("ntsc.yuv",
                                    "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -vf format=yuva444p "
                                    "-frames:v 2");
  // scale fills 1920 x 1080 whatever the pixel aspect, so a match also shows that the 10/11 input
  // is stretched over the whole frame without bars.
  const Clip grown = Read(Filtered("ntsc1080.yuv", ntsc, "30000/1001", "scale=1920:1080:flags=bicubic",
                                   "-f rawvideo -pix_fmt yuva444p -s 720x480 "));
  QV::RenderableSourceRef wide = QV::RenderableSourceScaler::Create(
      TestLeafSource::Create(yulmediatypes::kFrameRate_VideoNTSC, 0,
                             Read(ntsc).Vuya(720, 480, yulmediatypes::PixelAspectRatio{10, 11})));
  const QV::RenderParams to1080 = VuyaRequest(kWidth, kHeight, yulmediatypes::kFrameRate_VideoNTSC);
  const YW::VideoFrameRef frame = RenderAt(*wide, {0, 0}, to1080);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetWidth(), kWidth);
  EXPECT_LE(MaxDifference(Planar(frame), ClipFrame(*grown.bytes, kVuyaFrame, 0)), 1);
}

}  // namespace
}  // namespace framesmith_test

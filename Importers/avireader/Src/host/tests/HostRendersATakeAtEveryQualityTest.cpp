// A PAL DV take drawn through the render graph at every render quality, in
// the take's own field order and as a progressive player asks for it, in
// the take's own pixel shape and into square pixels. The first take's
// picture is the same on every row, so that the deinterlacing a
// progressive request of an interlaced take gets from quality 3 up leaves
// it as ffmpeg decodes it: every frame must be that decode. The second is
// smooth, so that ffmpeg's scale of its decode judges the square frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "Stackroot/ProjectModel.h"
#include "TakeFrames.h"
#include "framesmith/Inc/ClipVideoSegments.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;

// A request of frame `n` at `quality`, progressive or in the take's order.
QV::RenderParams RequestAt(std::int64_t n, std::int32_t quality, bool progressive) {
  QV::RenderParams p = avitest::Request(n);
  p.quality = static_cast<yulmediatypes::RenderQuality>(quality);
  if (progressive) {
    const yulmediatypes::TickTime t = n * yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
    p.fieldType = 0;
    p.setFieldTimes({t, t});
  }
  return p;
}

// A 1 s PAL DV take (lower field first) of the picture ffmpeg's `geq`
// draws from `expression`; its path or empty.
std::string MakeTake(const std::string& name, const std::string& expression) {
  const std::string take = kelvra::testkit::TempPath(name + ".avi");
  const bool made = kelvra::testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=size=720x576:rate=25:duration=1,geq=" + expression +
      "\" -vf setfield=bff -c:v dvvideo -pix_fmt yuv420p -f avi " + Quote(take));
  return made ? take : std::string();
}

// The clip's timeline as a player of it draws it; empty when it cannot be
// made.
YW::RenderableCutlistRef TimelineOf(const HostClip& clip) {
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  QV::ClipVideoSegments::Create(segments,
                                JQ::MasterClipFactory::CreateMasterClip({avitest::MediaOf(clip)}, 101));
  return segments ? segments->GetRenderableCutlist() : YW::RenderableCutlistRef();
}

TEST(HostRendersATakeAtEveryQuality, EveryFrameIsTheFilesFrame) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-render-quality");
  // Vertical bands that move from frame to frame.
  const std::string take =
      MakeTake("render_quality_bands", "r='mod(2*X+8*N,256)':g='255-X/3':b='128+100*sin(X/20+N)'");
  ASSERT_FALSE(take.empty());
  const std::string decoded = take + ".bgra";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(take) +
                                          " -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  ASSERT_EQ(pictures.size(), 25 * avitest::kFrameBytes);
  {
    HostClip clip(take);
    ASSERT_EQ(clip.Result(), 0);
    QV::framesmith::Initialize();
    const YW::RenderableCutlistRef cutlist = TimelineOf(clip);
    ASSERT_TRUE(cutlist);
    for (const bool progressive : {false, true})
      for (std::int32_t quality = 1; quality <= 5; ++quality)
        for (const std::int64_t n : {3, 17}) {
          SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "lower field first")
                                          << ", quality " << quality << ", frame " << n);
          const std::vector<std::uint8_t> shown =
              avitest::Pixels(avitest::RenderAt(cutlist, RequestAt(n, quality, progressive)));
          ASSERT_EQ(shown.size(), avitest::kFrameBytes);
          const double own = kelvra::testkit::Psnr(shown.data(), pictures.data() + n * avitest::kFrameBytes,
                                                   avitest::kFrameBytes);
          EXPECT_GE(own, 40.0);
          EXPECT_LT(kelvra::testkit::Psnr(shown.data(), pictures.data() + (n + 1) * avitest::kFrameBytes,
                                          avitest::kFrameBytes),
                    own - 3.0);
        }
    QV::framesmith::Shutdown();
  }
}

// Into square pixels of the take's size the take is 787 pixels wide (720 x
// 59 / 54), centred: ffmpeg's scale of the decode to that width with the
// quality's filter, its two nearest whole-pixel crops averaged for the
// half pixel. A frame without
// a placement of its own is centred, and the take's fields are scaled
// field by field into an interlaced frame.
TEST(HostRendersATakeAtEveryQuality, IntoSquarePixelsIsTheScaledFrame) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-render-square");
  const std::string take = MakeTake(
      "render_square_waves", "r='128+100*sin(X/15+N/3)':g='128+100*sin(Y/20)':b='128+100*cos((X+Y)/25)'");
  ASSERT_FALSE(take.empty());
  // The scaling filter of each quality: fast bilinear below 3, bicubic
  // (growing) from 3.
  std::vector<std::uint8_t> pictures[2];
  for (const int high : {0, 1}) {
    const std::string scaled = take + (high ? ".bicubic.bgra" : ".bilinear.bgra");
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -i " + Quote(take) +
        " -filter_complex \"scale=787:576:flags=" + (high ? "bicubic" : "fast_bilinear") +
        ",format=gbrp,split[a][b];[a]crop=720:576:33:0[x];[b]crop=720:576:34:0[y];[x][y]blend=all_mode="
        "average\" -f rawvideo -pix_fmt bgra " +
        Quote(scaled)));
    pictures[high] = kelvra::testkit::ReadBytes(scaled);
    ASSERT_EQ(pictures[high].size(), 25 * avitest::kFrameBytes);
  }
  {
    HostClip clip(take);
    ASSERT_EQ(clip.Result(), 0);
    QV::framesmith::Initialize();
    const YW::RenderableCutlistRef cutlist = TimelineOf(clip);
    ASSERT_TRUE(cutlist);
    for (const bool progressive : {false, true})
      for (std::int32_t quality = 1; quality <= 5; ++quality) {
        const std::int64_t n = 7;
        SCOPED_TRACE(testing::Message()
                     << (progressive ? "progressive" : "lower field first") << ", quality " << quality);
        QV::RenderParams p = RequestAt(n, quality, progressive);
        p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::PixelAspectRatio(1, 1);
        const std::vector<std::uint8_t> shown = avitest::Pixels(avitest::RenderAt(cutlist, p));
        ASSERT_EQ(shown.size(), avitest::kFrameBytes);
        const std::uint8_t* judge = pictures[quality >= 3 ? 1 : 0].data();
        const double own =
            kelvra::testkit::Psnr(shown.data(), judge + n * avitest::kFrameBytes, avitest::kFrameBytes);
        EXPECT_GE(own, 40.0);
        EXPECT_LT(
            kelvra::testkit::Psnr(shown.data(), judge + (n + 1) * avitest::kFrameBytes, avitest::kFrameBytes),
            own - 3.0);
      }
    QV::framesmith::Shutdown();
  }
}

}  // namespace

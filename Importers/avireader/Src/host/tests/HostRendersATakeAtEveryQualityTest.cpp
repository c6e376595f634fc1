// A PAL DV take drawn through the render graph at every render quality, in
// the take's own field order and as a progressive player asks for it. The
// take's picture is the same on every row, so that the deinterlacing a
// progressive request of an interlaced take gets from quality 3 up leaves
// it as ffmpeg decodes it: every frame must be that decode.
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

TEST(HostRendersATakeAtEveryQuality, EveryFrameIsTheFilesFrame) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-render-quality");
  // Vertical bands that move from frame to frame.
  const std::string take = kelvra::testkit::TempPath("render_quality_bands.avi");
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=size=720x576:rate=25:duration=1,"
      "geq=r='mod(2*X+8*N,256)':g='255-X/3':b='128+100*sin(X/20+N)'\" -vf setfield=bff -c:v dvvideo "
      "-pix_fmt yuv420p -f avi " +
      Quote(take)));
  const std::string decoded = take + ".bgra";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(take) +
                                          " -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  ASSERT_EQ(pictures.size(), 25 * avitest::kFrameBytes);
  {
    HostClip clip(take);
    ASSERT_EQ(clip.Result(), 0);
    QV::framesmith::Initialize();
    KWB::InterfaceRef<JQ::IVideoSegments> segments;
    QV::ClipVideoSegments::Create(segments,
                                  JQ::MasterClipFactory::CreateMasterClip({avitest::MediaOf(clip)}, 101));
    ASSERT_TRUE(segments);
    const YW::RenderableCutlistRef cutlist = segments->GetRenderableCutlist();
    ASSERT_TRUE(cutlist);
    const yulmediatypes::TickTime frame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
    for (const bool progressive : {false, true})
      for (std::int32_t quality = 1; quality <= 5; ++quality)
        for (const std::int64_t n : {3, 17}) {
          SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "lower field first")
                                          << ", quality " << quality << ", frame " << n);
          QV::RenderParams p = avitest::Request(n);
          p.quality = static_cast<yulmediatypes::RenderQuality>(quality);
          if (progressive) {
            p.fieldType = 0;
            p.setFieldTimes({n * frame, n * frame});
          }
          const std::vector<std::uint8_t> shown = avitest::Pixels(avitest::RenderAt(cutlist, p));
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

}  // namespace

// A take of the program's recorder opened as the program opens a clip,
// then drawn as a player draws it: the media of the file becomes a master clip, the clip's video a
// one-segment timeline (a clip node over the media node reading the
// importer's frames), and each frame is what the render graph makes of
// that timeline. The pictures are judged against ffmpeg's decode of the
// file; two takes never share a node or a frame hash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "Pictline/FrameLayout.h"
#include "Stackroot/Media.h"
#include "Stackroot/ProjectModel.h"
#include "Tapewell/VideoFrame.h"
#include "WriterTestSupport.h"
#include "framesmith/Inc/ClipVideoSegments.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/DebugDatabase.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using yulmediatypes::TickTime;

constexpr int kWidth = 720, kHeight = 576;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

// A PAL DV take of 1 s as the program's recorder writes it (its type-2 AVI
// writer, over ffmpeg's DV of its moving test pattern); its path or empty.
std::string RecordTake(const std::string& name) {
  const writertest::DvFixture dv = writertest::MakeDvFixture({name, false, 1.0, true, "", ""});
  if (!dv.ok()) return {};
  writertest::RecordingCallback cb(name.c_str());
  qd::mediaio::DVAVIType2Writer writer(u"", 0, false, false, false);
  writer.SetCallback(&cb);
  for (const auto& f : dv.frames)
    if (writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false) < 0) return {};
  return writer.Close() < 0 ? std::string() : cb.Path();
}

// A PAL DV AVI of ffmpeg's test pattern `pattern`, 1 s; its path or empty.
std::string MakeTake(const std::string& name, const std::string& pattern) {
  const std::string avi = kelvra::testkit::TempPath(name + ".avi");
  const bool made = kelvra::testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i " + pattern +
      "=size=720x576:rate=25:duration=1 -vf setfield=bff -c:v dvvideo -pix_fmt yuv420p -f avi " + Quote(avi));
  return made ? avi : std::string();
}

// The video of `clip` as the player host is given it.
KWB::InterfaceRef<JQ::IVideoSegments> SegmentsOf(const HostClip& clip) {
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
  if (JQ::Deprecated::MediaFactory::CreateFileMedia(clip.Info(), YW::BinaryData(), JQ::DependencyMap(),
                                                    yulmediatypes::kFrameRate_VideoPAL, false, false, -1, 0,
                                                    media) < 0)
    return {};
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  QV::ClipVideoSegments::Create(segments, JQ::MasterClipFactory::CreateMasterClip({media}, 101));
  return segments;
}

// A whole-frame request of the take's own size for frame `n`, as a player
// of the take asks for it: BGRA at full quality, lower field first as the
// take.
QV::RenderParams Request(std::int64_t n) {
  QV::RenderParams p;
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_DVPAL;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_Full;
  p.frameRate = yulmediatypes::kFrameRate_VideoPAL;
  p.fieldType = 2;
  // The render scale: the frame at its own size.
  p.serviceValue1 = p.serviceValue2 = 1.0f;
  const TickTime t = n * yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  const TickTime half = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame() / 2;
  p.setFieldTimes({t + half, t});
  return p;
}

// The frame's rows as packed BGRA bytes.
std::vector<std::uint8_t> Pixels(const YW::VideoFrameRef& frame) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout || frame->GetWidth() != kWidth || frame->GetHeight() != kHeight ||
      frame->GetPixelFormat() != yulmediatypes::kPixelFormat_BGRA_4444_8u)
    return {};
  std::vector<std::uint8_t> out;
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
    out.insert(out.end(), row, row + kWidth * 4);
  }
  return out;
}

// The two ways a media node reads: its source chain over the importer's
// frame fetch, and (with the chain switched off) the stream drawing each
// frame itself.
class HostRendersATake : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { yulcore::debug::DebugDatabase::SetBool("DisableNewMediaNodeRenderer", GetParam()); }
  void TearDown() override { yulcore::debug::DebugDatabase::Clear(); }
};

TEST_P(HostRendersATake, EveryFrameThroughTheClipsTimelineIsTheFilesFrame) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm",
                                         GetParam() ? "avi-render-draw" : "avi-render-graph");
  const std::string bars = RecordTake(GetParam() ? "render_graph_take_draws" : "render_graph_take");
  const std::string other = MakeTake("render_graph_other", "smptehdbars");
  ASSERT_FALSE(bars.empty());
  ASSERT_FALSE(other.empty());
  const std::string decoded = bars + ".bgra";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(bars) +
                                          " -map 0:v -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  ASSERT_EQ(pictures.size(), 25 * kFrameBytes);
  {
    HostClip clip(bars), second(other);
    ASSERT_EQ(clip.Result(), 0);
    ASSERT_EQ(second.Result(), 0);
    QV::framesmith::Initialize();
    const auto segments = SegmentsOf(clip), otherSegments = SegmentsOf(second);
    ASSERT_TRUE(segments);
    ASSERT_TRUE(otherSegments);
    const JQ::FrameRect bounds = segments->GetBounds();
    EXPECT_EQ(bounds.right - bounds.left, kWidth);
    EXPECT_EQ(bounds.bottom - bounds.top, kHeight);
    const YW::RenderableCutlistRef cutlist = segments->GetRenderableCutlist();
    ASSERT_TRUE(cutlist);
    for (const std::int64_t n : {0, 1, 12, 24}) {
      SCOPED_TRACE(n);
      const QV::RenderParams p = Request(n);
      QV::RenderableNodeProducerRef producer;
      YW::TickTimeRange times{};
      ASSERT_GE(QV::GetProducerForNode(cutlist, p, producer, times), 0);
      ASSERT_TRUE(producer);
      const YW::VideoFrameRef frame = QV::RenderProducerFrameCached(
          producer, p, times, {yulmediatypes::kPixelFormat_BGRA_4444_8u}, false);
      ASSERT_TRUE(frame);
      const std::vector<std::uint8_t> shown = Pixels(frame);
      ASSERT_EQ(shown.size(), kFrameBytes);
      // The host decodes the DV; ffmpeg's decode of the same frame is the
      // judge, and a neighbouring frame of the moving pattern must not do.
      const double own = kelvra::testkit::Psnr(shown.data(), pictures.data() + n * kFrameBytes, kFrameBytes);
      EXPECT_GE(own, 40.0);
      const std::int64_t neighbour = n == 24 ? 23 : n + 1;
      EXPECT_LT(kelvra::testkit::Psnr(shown.data(), pictures.data() + neighbour * kFrameBytes, kFrameBytes),
                own - 3.0);
      // Another take's frame of the same time and request has another key.
      EXPECT_NE(QV::NodeFrameHash(cutlist, p), QV::NodeFrameHash(otherSegments->GetRenderableCutlist(), p));
    }
    QV::framesmith::Shutdown();
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, HostRendersATake, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("StreamDraws") : std::string("SourceChain");
                         });

}  // namespace

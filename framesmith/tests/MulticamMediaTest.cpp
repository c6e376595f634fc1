// A multicam source's cameras as media: three 1080p cameras, each a medium
// on a camera track. A clip of the source shows its selected camera through
// one media node; a multicam track shows the grid of all cameras. Both read
// ahead exactly the camera frames their render reads, once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/testing/PatternVideoStream.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Stackroot/testing/SequenceModel.h"
#include "TestFrames.h"
#include "base/ManualExecutor.h"
#include "framesmith/Inc/ClipNodeBuilder.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/GraphPrefetch.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"
#include "testing/TempFiles.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Packed;
using framesmith_test::Row;
using JQ::testing::PatternVideoStream;
using yulmediatypes::TickTime;

constexpr int kWidth = 1920, kHeight = 1080;
const TickTime kFrame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
constexpr TickTime kLength = 10 * yulmediatypes::kTicksPerSecond;

// Camera `n`'s picture: gradients that differ from camera to camera, with a
// little texture.
YW::VideoFrameRef CameraPicture(unsigned n) {
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = Row(frame, y);
    for (int x = 0; x < kWidth; ++x) {
      row[4 * x + 0] = static_cast<std::uint8_t>(x * 200 / kWidth + 30 * n + ((x ^ y) & 3));
      row[4 * x + 1] = static_cast<std::uint8_t>(y * 220 / kHeight + ((x + n) % 5));
      row[4 * x + 2] = static_cast<std::uint8_t>(((x + y) * 100 / kWidth + 70 * n) & 0xFF);
      row[4 * x + 3] = 255;
    }
  }
  frame->SetReadOnly(true);
  return frame;
}

// Three cameras, each a medium over a stream that keeps its frames in the
// shared frame cache and counts what it reads past it; the source selects
// `selected`.
struct Cameras {
  std::vector<KWB::InterfaceRef<PatternVideoStream>> streams;
  std::vector<KWB::InterfaceRef<stackroot_testing::Media>> media;
  JQ::testing::SequenceRef tracks{new JQ::testing::Sequence};
  JQ::testing::MulticamSourceRef source;

  explicit Cameras(std::uint32_t selected) {
    tracks->width = kWidth;
    tracks->height = kHeight;
    for (unsigned n = 0; n < 3; ++n) {
      KWB::InterfaceRef<PatternVideoStream> stream(new PatternVideoStream);
      stream->frames.push_back(CameraPicture(n));
      stream->framesInSharedCache = true;
      KWB::InterfaceRef<stackroot_testing::Media> medium(new stackroot_testing::Media({}));
      medium->video =
          KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get()));
      tracks->AddTrack()->AddSourceClip(0, kLength, "camera" + std::to_string(n),
                                        JQ::UnknownRef(static_cast<JQ::Deprecated::IMedia*>(medium.Get())),
                                        0);
      streams.push_back(stream);
      media.push_back(medium);
    }
    source = JQ::testing::MulticamSourceRef(new JQ::testing::MulticamSource(tracks));
    source->selected = selected;
  }
  ~Cameras() { tracks->tracks.clear(); }
  JQ::UnknownRef AsSource() const { return JQ::UnknownRef(static_cast<JQ::IMulticamSource*>(source.Get())); }
  std::vector<std::size_t> Reads() const {
    std::vector<std::size_t> reads;
    for (const auto& stream : streams) reads.push_back(stream->fetchTimes.size());
    return reads;
  }
};

QV::RenderParams Request(int width, int height) {
  QV::RenderParams p;
  p.width = static_cast<std::uint32_t>(width);
  p.height = static_cast<std::uint32_t>(height);
  p.sequenceWidth = kWidth;
  p.sequenceHeight = kHeight;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_High;
  p.frameRate = yulmediatypes::kFrameRate_VideoPAL;
  p.serviceValue1 = p.serviceValue2 = static_cast<double>(width) / kWidth;
  p.setFieldTimes({3 * kFrame, 3 * kFrame});
  return p;
}

YW::RenderableCutlistRef CutlistOf(const YW::RenderableNodeRef& node) {
  QV::MutableCutlistRef cutlist;
  QV::CreateMutableCutlist(cutlist);
  cutlist->AddSegment(0, kLength, 0, node);
  cutlist->Finalize();
  return QV::AsCutlist(cutlist);
}

// A timeline of one clip of the cameras' source: its media node alone.
YW::RenderableCutlistRef ClipOf(const Cameras& cameras) {
  JQ::testing::Sequence program;
  const JQ::testing::ClipItemRef item =
      program.AddTrack()->AddSourceClip(0, kLength, "multicam", cameras.AsSource(), 0);
  YW::RenderableNodeRef node;
  QV::CreateMediaNodeForSequenceClip(node, item->clip);
  if (!node || node->GetNodeType().str() != "RenderableNodeMediaImpl") return {};
  return CutlistOf(node);
}

YW::VideoFrameRef Render(const YW::RenderableCutlistRef& cutlist, const QV::RenderParams& p) {
  QV::RenderableNodeProducerRef producer;
  YW::TickTimeRange times{};
  if (QV::GetProducerForNode(cutlist, p, producer, times) < 0) return {};
  return QV::RenderProducerFrameCached(producer, p, times, {p.pixelFormat}, false);
}

// The read-ahead of a request, run as the render queue runs it: each
// prefetcher begun, the video-source prefetcher's reads run, then each
// asked for its frame. Answers the keys read ahead.
std::vector<com::GUID> ReadAhead(const YW::RenderableCutlistRef& cutlist, const QV::RenderParams& p,
                                 base::ScopedManualExecutor& reads) {
  std::vector<QV::RenderableNodePrefetchPtr> roots;
  QV::AppendCutlistPrefetchers(cutlist, p, roots);
  std::vector<com::GUID> keys;
  for (const auto& root : roots) {
    EXPECT_EQ(root->BeginPrefetch(), 0);
    if (const auto media = std::dynamic_pointer_cast<QV::MediaNodePrefetcher>(root))
      keys.push_back(media->GetPrefetchKey());
  }
  reads.RunAll();
  for (const auto& root : roots) {
    YW::VideoFrameRef frame;
    EXPECT_EQ(root->FetchFrame(frame), 0);
    EXPECT_TRUE(frame);
  }
  return keys;
}

// What ffmpeg makes of the cameras' pictures with `filter` (inputs [0],
// [1], [2]), as packed BGRA.
std::string Judged(const Cameras& cameras, const std::string& filter) {
  std::string command = "ffmpeg -v error -y";
  for (std::size_t n = 0; n < 3; ++n) {
    const std::string path = kelvra::testkit::TempPath("camera" + std::to_string(n) + ".bgra");
    kelvra::testkit::WriteFile(path, Packed(cameras.streams[n]->frames[0]));
    command += " -f rawvideo -pix_fmt bgra -s 1920x1080 -i " + kelvra::testkit::Quote(path);
  }
  const std::string out = kelvra::testkit::TempPath("judged.bgra");
  command += " -filter_complex \"" + filter + ",format=bgra\" -f rawvideo -pix_fmt bgra " +
             kelvra::testkit::Quote(out);
  int status = -1;
  kelvra::testkit::RunTool(command, &status);
  EXPECT_EQ(status, 0) << command;
  return kelvra::testkit::ReadFile(out);
}

// The largest difference of the colour channels, leaving out what `skip`
// says (x, y) is.
template <class Skip>
int WorstDifference(const std::string& ours, const std::string& judged, int width, Skip skip) {
  int worst = 0;
  for (std::size_t at = 0; at < ours.size(); ++at) {
    if (at % 4 == 3) continue;
    const int pixel = static_cast<int>(at / 4);
    if (skip(pixel % width, pixel / width)) continue;
    worst = std::max(worst,
                     std::abs(static_cast<std::uint8_t>(ours[at]) - static_cast<std::uint8_t>(judged[at])));
  }
  return worst;
}

class MulticamMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    PQ::SharedVideoFrameCache::PurgeUnused();
    QV::StartVideoSourcePrefetcher();
  }
  void TearDown() override {
    QV::StaticImageFactory::Register(nullptr);
    QV::StopVideoSourcePrefetcher();
    reads_.RunAll();
    PQ::SharedVideoFrameCache::PurgeUnused();
  }
  base::ScopedManualExecutor reads_;
};

// A clip of the multicam source: one media node that shows the selected
// camera scaled to the request, as ffmpeg scales it; its read-ahead reads
// that camera's frame once and no other camera's, and its render finds it.
TEST_F(MulticamMedia, AClipShowsItsSelectedCameraReadAheadOnce) {
  const Cameras cameras(1);
  const YW::RenderableCutlistRef cutlist = ClipOf(cameras);
  ASSERT_TRUE(cutlist);
  const QV::RenderParams p = Request(960, 540);

  const std::vector<com::GUID> keys = ReadAhead(cutlist, p, reads_);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(cameras.Reads(), (std::vector<std::size_t>{0, 1, 0}));
  EXPECT_TRUE(PQ::SharedVideoFrameCache::RetrieveFromCache(keys[0]));

  const YW::VideoFrameRef frame = Render(cutlist, p);
  ASSERT_TRUE(frame);
  EXPECT_EQ(cameras.Reads(), (std::vector<std::size_t>{0, 1, 0})) << "the render finds the frame read ahead";
  ASSERT_EQ(frame->GetWidth(), 960);
  ASSERT_EQ(frame->GetHeight(), 540);
  const std::string judged = Judged(cameras, "[1]scale=960:540:flags=area");
  const std::string ours = Packed(frame);
  ASSERT_EQ(ours.size(), judged.size());
  EXPECT_LE(WorstDifference(ours, judged, 960, [](int, int) { return false; }), 1);
}

// The offline and pending stills in a colour of their own.
KWB::InterfaceRef<YW::IVideoFrame> GreyStill(std::int32_t) {
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 64, 36);
  framesmith_test::Fill(frame, {128, 128, 128, 255});
  return frame;
}

// A camera track the source lacks (3 of 3): the clip shows black, not the
// offline still, and reads nothing ahead.
TEST_F(MulticamMedia, ACameraTheSourceLacksShowsBlack) {
  QV::StaticImageFactory::Register(&GreyStill);
  const Cameras cameras(3);
  const YW::RenderableCutlistRef cutlist = ClipOf(cameras);
  ASSERT_TRUE(cutlist);
  const QV::RenderParams p = Request(960, 540);
  EXPECT_TRUE(ReadAhead(cutlist, p, reads_).empty());
  const YW::VideoFrameRef frame = Render(cutlist, p);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->GetWidth(), 960);
  const YW::VideoFrameRef black = QV::GetBlackFrame(p);
  ASSERT_TRUE(black);
  EXPECT_TRUE(Packed(frame) == Packed(black)) << "black, not the offline still";
  EXPECT_EQ(cameras.Reads(), (std::vector<std::size_t>{0, 0, 0}));
}

// A multicam track over a clip of the source: the grid of the three
// cameras, each read ahead once through its own media node and found by
// the render, as ffmpeg's scale and xstack lay them out; whether the
// track records is part of the frame's key.
TEST_F(MulticamMedia, AMulticamTrackShowsEveryCameraReadAheadOnce) {
  const Cameras cameras(1);
  JQ::testing::SequenceRef program(new JQ::testing::Sequence);
  program->width = kWidth;
  program->height = kHeight;
  const JQ::testing::TrackRef track = program->AddTrack();
  track->AddSourceClip(0, kLength, "multicam", cameras.AsSource(), 0);
  const JQ::UnknownRef trackRef(static_cast<JQ::ITrack*>(track.Get()));
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  YW::RenderableCutlistRef base, grid, recording;
  ASSERT_EQ(
      factory->CreateMulticamCutlist(base, program->AsUnknown(), trackRef, {{0, 1}}, false, false, grid), 0);
  ASSERT_EQ(
      factory->CreateMulticamCutlist(base, program->AsUnknown(), trackRef, {{0, 1}}, false, true, recording),
      0);
  const QV::RenderParams p = Request(kWidth, kHeight);
  EXPECT_NE(QV::NodeFrameHash(grid, p), QV::NodeFrameHash(recording, p));

  const std::vector<com::GUID> keys = ReadAhead(grid, p, reads_);
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(cameras.Reads(), (std::vector<std::size_t>{1, 1, 1}));
  const YW::VideoFrameRef frame = Render(grid, p);
  ASSERT_TRUE(frame);
  EXPECT_EQ(cameras.Reads(), (std::vector<std::size_t>{1, 1, 1}))
      << "the render finds every frame read ahead";
  ASSERT_EQ(frame->GetWidth(), kWidth);
  ASSERT_EQ(frame->GetHeight(), kHeight);
  const std::string judged =
      Judged(cameras,
             "[0]scale=960:540:flags=area[a];[1]scale=960:540:flags=area[b];[2]scale=960:540:flags=area[c];"
             "[a][b][c]xstack=inputs=3:layout=0_0|w0_0|0_h0:fill=black");
  const std::string ours = Packed(frame);
  ASSERT_EQ(ours.size(), judged.size());
  // The selected cell is framed; the rest is the cameras' pictures.
  EXPECT_LE(WorstDifference(ours, judged, kWidth,
                            [](int x, int y) {
                              return x >= 960 && y < 540 && (x < 964 || x >= 1916 || y < 4 || y >= 536);
                            }),
            1);
  PQ::SharedVideoFrameCache::PurgeUnused();
  EXPECT_EQ(QV::MediaNodePrefetcher::InFlightFrameCount(), 0u);
}

}  // namespace

// A take of the program's recorder opened as the program opens a clip,
// then drawn as a player draws it: the media of the file becomes a master clip, the clip's video a
// one-segment timeline (a clip node over the media node reading the
// importer's frames), and each frame is what the render graph makes of
// that timeline. The pictures are judged against ffmpeg's decode of the
// file; two takes never share a node or a frame hash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "Pictline/FrameLayout.h"
#include "Stackroot/Media.h"
#include "Stackroot/ProjectModel.h"
#include "Stackroot/testing/TestingCounted.h"
#include "TakeFrames.h"
#include "Tapewell/CutlistFactory.h"
#include "Tapewell/Source.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/ClipVideoSegments.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/MediaImporterNodeProducer.h"
#include "ingesthub/API/QV/Inc/MediaDocuments.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/DebugDatabase.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using yulmediatypes::TickTime;

using avitest::kFrameBytes;
using avitest::kHeight;
using avitest::kWidth;
using avitest::MakeTake;
using avitest::Pixels;
using avitest::RenderAt;
using avitest::Request;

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
      const YW::VideoFrameRef frame = RenderAt(cutlist, p);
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

// The importer's video stream of a take as an importer's media stream: its
// properties are the stream's, a frame's id is the stream's frame-cache
// key, and each read is drawn by the stream on a thread of its own, as an
// importer answers on its thread. Only the tests need this face: no media
// importer of the program reads DV.
class TakeMediaStream final : public ingesthub::IMediaStream,
                              public ingesthub::IMediaSource,
                              public ingesthub::IVideoMediaSource,
                              public ingesthub::IMediaSourceProperties,
                              public ingesthub::IVideoMediaSourceProperties {
 public:
  explicit TakeMediaStream(KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source)
      : source_(std::move(source)) {}

  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    if (iid == ingesthub::kIID_IMediaStream || iid == KWB::kIID_KWBUnknown)
      return static_cast<ingesthub::IMediaStream*>(this);
    if (iid == ingesthub::kIID_IMediaSource) return static_cast<ingesthub::IMediaSource*>(this);
    if (iid == ingesthub::kIID_IVideoMediaSource) return static_cast<ingesthub::IVideoMediaSource*>(this);
    if (iid == ingesthub::kIID_IMediaSourceProperties)
      return static_cast<ingesthub::IMediaSourceProperties*>(this);
    if (iid == ingesthub::kIID_IVideoMediaSourceProperties)
      return static_cast<ingesthub::IVideoMediaSourceProperties*>(this);
    return nullptr;
  }

  // The stream.
  com::GUID GetMediaType() override { return YW::kMediaType_Video; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<ingesthub::IMediaSourceProperties*>(this));
  }
  ingesthub::MediaProperty<std::uint32_t> GetSourceCount() override {
    return {1, ingesthub::MediaPropertyState::Known, true};
  }
  KWB::InterfaceRef<ingesthub::IMediaSource> GetMediaSource(std::uint32_t index) override {
    return index == 0
               ? KWB::InterfaceRef<ingesthub::IMediaSource>(static_cast<ingesthub::IMediaSource*>(this))
               : KWB::InterfaceRef<ingesthub::IMediaSource>();
  }
  std::int32_t Open(std::int32_t, ingesthub::MediaOpenHandler, std::int64_t*) override { return 0; }

  // Its one source.
  ingesthub::MediaProperty<std::int32_t> GetReservedValue1() override { return {}; }
  ingesthub::MediaProperty<std::int32_t> GetReservedValue2() override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetStreamProperties() override { return GetProperties(); }
  std::int32_t GetFrameID(ingesthub::MediaRationalTime position, ingesthub::MediaFrameSize size,
                          yulmediatypes::PixelAspectRatio aspect, yulcore::utility::Guid* id) override {
    *id = source_->GetFrameIdentifier(TimeOf(position), Format(size, aspect), YW::BinaryData());
    return 0;
  }
  std::int32_t ReadFrame(ingesthub::MediaRationalTime position, ingesthub::MediaFrameSize size,
                         yulmediatypes::PixelAspectRatio aspect, FrameReadHandler handler,
                         const yulcore::utility::Guid&, std::int64_t* operation) override {
    const std::int64_t id = ++operations_;
    *operation = id;
    ++reads;
    std::lock_guard<std::mutex> hold(lock_);
    threads_.emplace_back([this, id, position, size, aspect, handler = std::move(handler)] {
      YW::VideoFrameRef frame;
      std::int32_t result = PQ::CreateVideoFrame(frame, yulmediatypes::kPixelFormat_BGRA_4444_8u, size.width,
                                                 size.height, aspect);
      if (result >= 0)
        result = source_->GetFrame(TimeOf(position), YW::BinaryData(), 0, 0, frame,
                                   yulmediatypes::kRenderQuality_Full, 0, false, false, false, false, 1.0);
      yulcore::utility::Guid key;
      GetFrameID(position, size, aspect, &key);
      handler(id,
              result >= 0 ? KWB::InterfaceRef<YW::IVideoFrame>(frame.Get())
                          : KWB::InterfaceRef<YW::IVideoFrame>(),
              key, result);
    });
    return 0;
  }
  std::int32_t CancelRead(std::int64_t) override { return 0; }

  // Its properties.
  ingesthub::MediaProperty<TickTime> GetDuration() override {
    const auto kind = ImporterFrame::testing::Face<YW::ISource>(
        KWB::InterfaceRef<KWB::KWBUnknown>(source_.Get()), YW::kIID_ISource);
    return {kind ? kind->GetDuration() : 0, ingesthub::MediaPropertyState::Known, static_cast<bool>(kind)};
  }
  ingesthub::MediaProperty<std::int64_t> GetFrameCount() override { return {}; }
  ingesthub::MediaProperty<yulmediatypes::FrameRate> GetFrameRate() override {
    return {source_->GetFrameRate(), ingesthub::MediaPropertyState::Known, true};
  }
  ingesthub::MediaProperty<ingesthub::MediaFrameSize> GetFrameSize() override {
    const JQ::FrameRect bounds = source_->GetFrameBounds();
    return {
        {bounds.right - bounds.left, bounds.bottom - bounds.top}, ingesthub::MediaPropertyState::Known, true};
  }
  ingesthub::MediaProperty<ingesthub::MediaFrameSize> GetSecondFrameSize() override { return {}; }
  ingesthub::MediaProperty<yulmediatypes::PixelAspectRatio> GetPixelAspectRatio() override {
    return {source_->GetPixelAspectRatio(), ingesthub::MediaPropertyState::Known, true};
  }
  ingesthub::MediaProperty<std::int32_t> GetAlphaTypeCode() override { return {}; }
  ingesthub::MediaProperty<std::int32_t> GetFieldTypeCode() override { return {}; }

  // Waits for every read's thread; the test calls it before the stream goes.
  void JoinReads() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> hold(lock_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }

  std::atomic<int> reads{0};

 private:
  ~TakeMediaStream() { JoinReads(); }
  static TickTime TimeOf(ingesthub::MediaRationalTime t) {
    return t.scale > 0 ? t.value * yulmediatypes::kTicksPerSecond / t.scale : 0;
  }
  static JQ::FrameFormat Format(ingesthub::MediaFrameSize size, yulmediatypes::PixelAspectRatio aspect) {
    JQ::FrameFormat format;
    format.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
    format.rect = {0, 0, size.width, size.height};
    format.pixelAspectRatio = aspect;
    format.renderQuality = yulmediatypes::kRenderQuality_Full;
    return format;
  }

  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source_;
  std::atomic<std::int64_t> operations_{0};
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

// The take's video reached through the cutlist factory's importer
// cutlist: the media importer node's prefetcher reads each frame
// asynchronously into the shared frame cache, and its producer shows what
// was filed there. Each frame is the stream's own frame, byte for byte, and
// ffmpeg's decode of the file.
TEST(HostRendersATakeThroughAMediaImporterNode, PrefetchedFramesAreTheFilesFrames) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-render-importer");
  const std::string take = RecordTake("render_importer_take");
  ASSERT_FALSE(take.empty());
  const std::string decoded = take + ".bgra";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(take) +
                                          " -map 0:v -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  ASSERT_EQ(pictures.size(), 25 * kFrameBytes);
  {
    HostClip clip(take);
    ASSERT_EQ(clip.Result(), 0);
    QV::framesmith::Initialize();
    const auto source = clip.VideoSource(yulmediatypes::kFrameRate_VideoPAL);
    ASSERT_TRUE(source);
    const KWB::InterfaceRef<TakeMediaStream> stream(new TakeMediaStream(source));
    YW::RenderableCutlistFactoryRef factory;
    QV::CreateCutlistFactory(factory);
    YW::RenderableCutlistRef cutlist;
    ASSERT_EQ(factory->CreateMediaImporterCutlist(
                  YW::UnknownRef(static_cast<ingesthub::IMediaStream*>(stream.Get())), cutlist),
              0);
    // One segment over the stream's second.
    ASSERT_EQ(cutlist->GetSegmentCount(), 1u);
    TickTime start = -1, end = -1, sourceStart = -1;
    com::GUID nodeID;
    ASSERT_EQ(cutlist->GetSegment(0, start, end, sourceStart, nodeID), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, yulmediatypes::kTicksPerSecond);

    // A frame nobody read ahead is not there: the producer reads nothing.
    EXPECT_FALSE(RenderAt(cutlist, Request(5)));
    EXPECT_EQ(stream->reads.load(), 0);
    for (const std::int64_t n : {0, 1, 12, 24}) {
      SCOPED_TRACE(n);
      const QV::RenderParams p = Request(n);
      std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> prefetchers;
      QV::PrefetchNodeAtTime(cutlist, p, prefetchers);
      ASSERT_EQ(prefetchers.size(), 1u);
      const auto prefetcher = ImporterFrame::testing::Face<QV::MediaImporterNodePrefetcher>(
          prefetchers[0], QV::kIID_IMediaImporterNodePrefetch);
      ASSERT_TRUE(prefetcher);
      ASSERT_GE(prefetcher->StartPrefetch(), 0);
      YW::VideoFrameRef filed;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (prefetcher->GetPrefetchedFrame(filed) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(filed) << "the read never filed its frame";

      const YW::VideoFrameRef frame = RenderAt(cutlist, p);
      ASSERT_TRUE(frame);
      const std::vector<std::uint8_t> shown = Pixels(frame);
      ASSERT_EQ(shown.size(), kFrameBytes);
      // The synchronous road: the stream drawing the same frame itself.
      const TickTime t = n * yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
      std::vector<std::uint8_t> drawn = ImporterFrame::testing::FetchFrameBytes(
          *source, yulmediatypes::kPixelFormat_BGRA_4444_8u, kWidth, kHeight, t);
      ASSERT_EQ(drawn.size(), kFrameBytes);
      EXPECT_TRUE(shown == drawn);
      const double own = kelvra::testkit::Psnr(shown.data(), pictures.data() + n * kFrameBytes, kFrameBytes);
      EXPECT_GE(own, 40.0);
      const std::int64_t neighbour = n == 24 ? 23 : n + 1;
      EXPECT_LT(kelvra::testkit::Psnr(shown.data(), pictures.data() + neighbour * kFrameBytes, kFrameBytes),
                own - 3.0);
    }
    EXPECT_EQ(stream->reads.load(), 4);
    stream->JoinReads();
    QV::framesmith::Shutdown();
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace

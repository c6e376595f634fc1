// Media nodes made for a medium of an opened file: what they show for the
// medium's states, their identity, and the two ways they read its frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "PreviewStreams.h"
#include "Stackroot/testing/PatternVideoStream.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Stackroot/testing/SequenceModel.h"
#include "TestFrames.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "framesmith/Inc/ClipNodeAssembly.h"
#include "framesmith/Inc/ClipNodeBuilder.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/GraphPrefetch.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "yulcore/DebugDatabase.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Packed;
using JQ::testing::PatternVideoStream;
using yulmediatypes::TickTime;

constexpr std::int32_t kWidth = 64, kHeight = 48;
const TickTime kFrame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();

// Frame n of the stream is filled with (n, 2n, 3n, 255).
KWB::InterfaceRef<PatternVideoStream> Stream(std::uint32_t kind = 0) {
  KWB::InterfaceRef<PatternVideoStream> stream(new PatternVideoStream);
  stream->sourceKind = kind;
  for (std::uint8_t n = 0; n < 10; ++n) {
    YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, kWidth, kHeight);
    const std::uint8_t pixel[4] = {n, static_cast<std::uint8_t>(2 * n), static_cast<std::uint8_t>(3 * n),
                                   255};
    framesmith_test::Fill(frame, pixel);
    stream->frames.push_back(frame);
  }
  return stream;
}

struct Medium {
  KWB::InterfaceRef<stackroot_testing::MediaInfo> info;
  KWB::InterfaceRef<stackroot_testing::Media> media;
};

Medium MakeMedium(const std::u16string& path, const KWB::InterfaceRef<KWB::KWBUnknown>& video) {
  Medium m;
  m.info = KWB::InterfaceRef<stackroot_testing::MediaInfo>(new stackroot_testing::MediaInfo({}));
  m.info->path = path;
  const std::uint8_t key[] = {1, 2, 3};
  m.info->sourceKey = YW::BinaryData(key, sizeof key);
  m.media = KWB::InterfaceRef<stackroot_testing::Media>(
      new stackroot_testing::Media(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(m.info.Get())));
  m.media->video = video;
  return m;
}

YW::RenderableNodeRef NodeOf(const Medium& m) {
  YW::RenderableNodeRef node;
  QV::CreateMediaNodeForMedia(node, KWB::InterfaceRef<JQ::Deprecated::IMedia>(m.media.Get()), false, -1, {},
                              yulmediatypes::kPixelAspectRatio_Square, false);
  return node;
}

QV::RenderParams Request(std::int64_t n) {
  QV::RenderParams p;
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_High;
  p.frameRate = yulmediatypes::kFrameRate_VideoPAL;
  p.serviceValue1 = p.serviceValue2 = 1.0;
  p.setFieldTimes({n * kFrame, n * kFrame});
  return p;
}

// The node's frame for the request, as the render service gets it.
YW::VideoFrameRef Render(const YW::RenderableNodeRef& node, const QV::RenderParams& p) {
  QV::MutableCutlistRef cutlist;
  QV::CreateMutableCutlist(cutlist);
  cutlist->AddSegment(0, 100 * kFrame, 0, node);
  cutlist->Finalize();
  QV::RenderableNodeProducerRef producer;
  YW::TickTimeRange times{};
  if (QV::GetProducerForNode(QV::AsCutlist(cutlist), p, producer, times) < 0 || !producer) return {};
  return QV::RenderProducerFrameCached(producer, p, times, {p.pixelFormat}, false);
}

std::string StillImage(std::int32_t id) {
  const YW::VideoFrameRef still = QV::StaticImageFactory::LoadImage(
      id, kWidth, kHeight, yulmediatypes::kPixelFormat_BGRA_4444_8u, yulmediatypes::kPixelAspectRatio_Square,
      yulmediatypes::kRenderQuality_High);
  return still ? Packed(still) : std::string();
}

// The video of a timeline holding the cutlist, as a player renders it.
class Timeline final : public stackroot_testing::Fake<JQ::IVideoSegments> {
 public:
  explicit Timeline(YW::RenderableCutlistRef cutlist) : cutlist_(std::move(cutlist)) {}
  yulmediatypes::FieldType GetFieldType() override { return yulmediatypes::kFieldType_Progressive; }
  JQ::FrameRect GetBounds() override { return {0, 0, kWidth, kHeight}; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override {
    return yulmediatypes::kPixelAspectRatio_Square;
  }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return cutlist_; }

 protected:
  void* Answer(const com::GUID& iid) override {
    return iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown
               ? static_cast<JQ::IVideoSegments*>(this)
               : nullptr;
  }

 private:
  YW::RenderableCutlistRef cutlist_;
};

class MediaNodeForMedia : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { yulcore::debug::DebugDatabase::SetBool("DisableNewMediaNodeRenderer", GetParam()); }
  void TearDown() override { yulcore::debug::DebugDatabase::Clear(); }
};

// Through the source chain and, with it switched off, the stream drawing
// the frame: each request shows the stream's frame of its time.
TEST_P(MediaNodeForMedia, ShowsTheStreamsFrameOfEachTime) {
  const auto stream = Stream();
  const Medium m = MakeMedium(u"/takes/a.avi", KWB::InterfaceRef<KWB::KWBUnknown>(
                                                   static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
  const YW::RenderableNodeRef node = NodeOf(m);
  for (const std::int64_t n : {0, 3, 7}) {
    SCOPED_TRACE(n);
    const YW::VideoFrameRef frame = Render(node, Request(n));
    ASSERT_TRUE(frame);
    const std::string bytes = Packed(frame);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), n);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[2]), 3 * n);
    EXPECT_EQ(bytes, Packed(stream->frames[static_cast<std::size_t>(n)]));
  }
}

TEST_P(MediaNodeForMedia, APreviewShowsTheStreamWholeAndScaledToTheRequest) {
  const auto stream = Stream();
  const Medium m = MakeMedium(u"/takes/a.avi", KWB::InterfaceRef<KWB::KWBUnknown>(
                                                   static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
  const KWB::InterfaceRef<JQ::Deprecated::IMedia> media(m.media.Get());
  const KWB::InterfaceRef<framesmith_test::PreviewStream> preview(
      new framesmith_test::PreviewStream(10 * kFrame, media));
  YW::RenderableNodeRef node, again;
  QV::CreatePreviewNode(node, YW::UnknownRef(static_cast<JQ::IPreviewStream*>(preview.Get())), -1);
  QV::CreatePreviewNode(again, YW::UnknownRef(static_cast<JQ::IPreviewStream*>(preview.Get())), -1);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->GetNodeType().str(), "RenderableNodePreviewImpl");
  EXPECT_EQ(node->GetNodeID(), again->GetNodeID());
  std::string text;
  ASSERT_EQ(node->GetParameter(KWB::ImmutableString("MediaNode::ClipScaleToFrameSize"), text), 0);
  EXPECT_EQ(text, "1");
  ASSERT_EQ(node->GetParameter(KWB::ImmutableString("MediaNode::MediaInstanceString"), text), 0);
  EXPECT_EQ(text, "/takes/a.avi");
  // The node leads back to the medium.
  const auto face = QV::QueryAs<JQ::IPreviewNode>(node.Get(), JQ::kIID_IPreviewNode);
  ASSERT_TRUE(face);
  KWB::InterfaceRef<JQ::Deprecated::IMedia> back;
  EXPECT_EQ(face->GetMedia(back), 0);
  EXPECT_EQ(back.Get(), media.Get());
  for (const std::int64_t n : {0, 6}) {
    SCOPED_TRACE(n);
    const YW::VideoFrameRef frame = Render(node, Request(n));
    ASSERT_TRUE(frame);
    EXPECT_EQ(Packed(frame), Packed(stream->frames[static_cast<std::size_t>(n)]));
    // At half the size the whole picture is scaled into the request.
    QV::RenderParams half = Request(n);
    half.width /= 2;
    half.height /= 2;
    half.serviceValue1 = half.serviceValue2 = 0.5;
    const YW::VideoFrameRef small = Render(node, half);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->GetWidth(), kWidth / 2);
    EXPECT_EQ(small->GetHeight(), kHeight / 2);
    EXPECT_EQ(static_cast<std::uint8_t>(Packed(small)[2]), 3 * n);
  }
}

// Rendered through the render queue, as a player renders a timeline of the
// medium (the queue's calls and the video-source prefetcher's reads run by
// hand): the request reads its frame ahead before it renders, into the
// shared frame cache under the stream's own identifier of that frame; the
// render waits for that read, then finds the frame there, so the stream
// reads the frame once; a second request of it reads nothing more.
TEST_P(MediaNodeForMedia, TheQueueReadsAFrameAheadOnceAndTheRenderFindsIt) {
  base::ManualClock clock;
  base::ScopedClock scopedClock(clock);
  base::ScopedManualExecutor reads;
  QV::StartVideoSourcePrefetcher();
  framesmith_test::HandExecutors exec;
  const auto queue = QV::RenderFrameQueue::Create(exec.Get());
  PQ::SharedVideoFrameCache::PurgeUnused();
  const auto stream = Stream();
  stream->framesInSharedCache = true;
  const Medium m = MakeMedium(
      u"/takes/ahead.avi",
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
  QV::MutableCutlistRef cutlist;
  QV::CreateMutableCutlist(cutlist);
  cutlist->AddSegment(0, 100 * kFrame, 0, NodeOf(m));
  cutlist->Finalize();
  QV::RenderSource source;
  source.segments = KWB::InterfaceRef<JQ::IVideoSegments>(new Timeline(QV::AsCutlist(cutlist)));
  source.bounds = {0, 0, kWidth, kHeight};
  source.pixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  source.prefetchers = QV::CutlistPrefetchProvider(QV::AsCutlist(cutlist));

  // The key the request reads ahead under.
  std::vector<QV::RenderableNodePrefetchPtr> roots;
  source.prefetchers(Request(3), roots);
  ASSERT_EQ(roots.size(), 1u);
  const auto prefetcher = std::dynamic_pointer_cast<QV::MediaNodePrefetcher>(roots[0]);
  ASSERT_TRUE(prefetcher);
  const com::GUID key = prefetcher->GetPrefetchKey();
  ASSERT_NE(key, com::GUID{});
  roots.clear();

  QV::RenderFrame object;
  object.SetOutputRect({0, 0, kWidth, kHeight}, yulmediatypes::kPixelAspectRatio_Square);
  object.SetRenderQuality(yulmediatypes::kRenderQuality_High);
  // Rendered frames are neither taken from the cache nor put there: each
  // request renders through the graph.
  object.SetCacheFlags(0);
  for (const int pass : {1, 2}) {
    SCOPED_TRACE(pass);
    std::atomic<bool> done{false};
    std::int32_t result = -1;
    YW::VideoFrameRef frame;
    std::thread caller([&] {
      result =
          object.RenderVideoFrame(3 * kFrame, yulmediatypes::kFrameRate_VideoPAL, source,
                                  {yulmediatypes::kPixelFormat_BGRA_4444_8u}, true, 910, 0, frame, nullptr);
      done = true;
    });
    // The queue's calls first, the reads only when they are all done: the
    // request waits for its read ahead (the first time), which is the
    // stream's one read of the frame, and renders after it.
    std::size_t readsRun = 0;
    while (!done) {
      if (exec.RunAll() != 0) continue;
      if (reads.Pending() != 0) {
        const std::size_t before = stream->fetchTimes.size();
        readsRun += reads.RunAll();
        EXPECT_EQ(stream->fetchTimes.size(), before + 1) << "the frame was read before its read ahead";
        continue;
      }
      std::this_thread::yield();
    }
    caller.join();
    EXPECT_EQ(readsRun, pass == 1 ? 1u : 0u);
    ASSERT_GE(result, 0);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(Packed(frame) == Packed(stream->frames[3]));
    const YW::VideoFrameRef ahead = PQ::SharedVideoFrameCache::RetrieveFromCache(key);
    ASSERT_TRUE(ahead);
    EXPECT_TRUE(Packed(ahead) == Packed(stream->frames[3]));
    EXPECT_EQ(stream->fetchTimes, (std::vector<TickTime>{3 * kFrame}));
  }
  EXPECT_EQ(QV::MediaNodePrefetcher::InFlightFrameCount(), 0u);
  queue->Shutdown();
  QV::StopVideoSourcePrefetcher();
  reads.RunAll();
  PQ::SharedVideoFrameCache::PurgeUnused();
}

INSTANTIATE_TEST_SUITE_P(Roads, MediaNodeForMedia, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("StreamDraws") : std::string("SourceChain");
                         });

// A medium still being prepared shows the pending still; one without video
// the offline still; a still picture shows its one frame at any time.
TEST(MediaNodeForMediaStates, PendingOfflineAndStillMedia) {
  const auto stream = Stream();
  const auto video =
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get()));
  const Medium pending = MakeMedium(u"/takes/p.avi", video);
  pending.info->pending = [] { return true; };
  EXPECT_EQ(Packed(Render(NodeOf(pending), Request(2))), StillImage(QV::kImage_MediaPending));

  const Medium offline = MakeMedium(u"/takes/o.avi", {});
  EXPECT_EQ(Packed(Render(NodeOf(offline), Request(2))), StillImage(QV::kImage_MediaOffline));

  const auto picture = Stream(1);
  const Medium still = MakeMedium(
      u"/takes/s.png",
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(picture.Get())));
  const YW::RenderableNodeRef node = NodeOf(still);
  EXPECT_NE(node->GetNodeFlags() & 0x08u, 0u);
  EXPECT_EQ(Packed(Render(node, Request(6))), Packed(picture->frames[0]));
}

// Two files never share a node, so never a cached frame; the same file and
// content does.
TEST(MediaNodeForMediaStates, TheFilesPathAndKeyAreItsIdentity) {
  const auto stream = Stream();
  const auto video =
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get()));
  const Medium a = MakeMedium(u"/takes/a.avi", video), again = MakeMedium(u"/takes/a.avi", video);
  const Medium b = MakeMedium(u"/takes/b.avi", video);
  Medium changed = MakeMedium(u"/takes/a.avi", video);
  const std::uint8_t key[] = {1, 2, 4};
  changed.info->sourceKey = YW::BinaryData(key, sizeof key);
  const com::GUID id = NodeOf(a)->GetNodeID();
  EXPECT_EQ(NodeOf(again)->GetNodeID(), id);
  EXPECT_NE(NodeOf(b)->GetNodeID(), id);
  EXPECT_NE(NodeOf(changed)->GetNodeID(), id);
}

// A clip's speed, direction and field and frame options are part of the
// node: its parameter texts, and so its identity.
TEST(MediaNodeForMediaStates, TheClipsOptionsAreItsParameters) {
  const auto stream = Stream();
  const Medium m = MakeMedium(u"/takes/a.avi", KWB::InterfaceRef<KWB::KWBUnknown>(
                                                   static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
  const struct {
    const char* name;
    QV::MediaClipSettings settings;
    std::vector<std::pair<const char*, const char*>> texts;
  } cases[] = {
      {"as it is",
       {},
       {{"MediaNode::ClipSpeed", "1"},
        {"MediaNode::ClipBackwards", "0"},
        {"MediaNode::StreamFrameBlend", "0"},
        {"MediaNode::DeinterlaceAlways", "0"},
        {"MediaNode::RemoveFlicker", "0"},
        {"MediaNode::InterlaceConsecutiveFrames", "0"}}},
      {"half speed backwards, blended",
       {0.5, true, {}, false, 0, 0, false, true},
       {{"MediaNode::ClipSpeed", "0.5"},
        {"MediaNode::ClipBackwards", "1"},
        {"MediaNode::StreamFrameBlend", "1"}}},
      {"held: never blended",
       {2.5, false, {}, false, 0, 1, false, true},
       {{"MediaNode::ClipSpeed", "2.5"}, {"MediaNode::StreamFrameBlend", "0"}}},
      {"fields swapped, deinterlaced",
       {1.0, false, {}, true, 2},
       {{"MediaNode::StreamReverseFieldDominance", "1"}, {"MediaNode::DeinterlaceAlways", "1"}}},
      {"flicker removed", {1.0, false, {}, false, 3}, {{"MediaNode::RemoveFlicker", "1"}}},
      {"consecutive frames interlaced",
       {1.0, false, {}, false, 1},
       {{"MediaNode::InterlaceConsecutiveFrames", "1"}}},
  };
  std::vector<com::GUID> ids;
  // A stream whose frames carry a cadence says so, and shows its film
  // frames progressive once the clip asks for the pulldown removed.
  stream->cadence = yulmediatypes::kPulldownCadence_BC;
  for (const bool removed : {false, true}) {
    QV::MediaClipSettings settings;
    settings.removePulldown = removed;
    YW::RenderableNodeRef node;
    stream->fieldType = yulmediatypes::kFieldType_LowerFirst;
    QV::CreateMediaNodeForMedia(node, KWB::InterfaceRef<JQ::Deprecated::IMedia>(m.media.Get()), false, -1, {},
                                yulmediatypes::kPixelAspectRatio_Square, false, settings);
    std::string cadence, fieldType;
    ASSERT_EQ(node->GetParameter(KWB::ImmutableString("MediaNode::StreamPullDownCadence"), cadence), 0);
    EXPECT_EQ(cadence, "3");
    ASSERT_EQ(node->GetParameter(KWB::ImmutableString("MediaNode::StreamFieldType"), fieldType), 0);
    EXPECT_EQ(fieldType, removed ? "0" : "2");
  }
  stream->cadence = yulmediatypes::kPulldownCadence_None;
  stream->fieldType = yulmediatypes::kFieldType_Progressive;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YW::RenderableNodeRef node;
    QV::CreateMediaNodeForMedia(node, KWB::InterfaceRef<JQ::Deprecated::IMedia>(m.media.Get()), false, -1, {},
                                yulmediatypes::kPixelAspectRatio_Square, false, c.settings);
    for (const auto& [key, text] : c.texts) {
      std::string value;
      ASSERT_EQ(node->GetParameter(KWB::ImmutableString(key), value), 0) << key;
      EXPECT_EQ(value, text) << key;
    }
    for (const com::GUID& id : ids) EXPECT_NE(node->GetNodeID(), id);
    ids.push_back(node->GetNodeID());
  }
}

// Plug-ins reach an online medium's stream through the node's clip id, as
// long as the node lives; the id is no part of the node's identity.
TEST(MediaNodeForMediaStates, TheClipIdNamesTheStreamWhileTheNodeLives) {
  const auto stream = Stream();
  const auto video =
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get()));
  const Medium m = MakeMedium(u"/takes/a.avi", video);
  auto clipID = [](const YW::RenderableNodeRef& node) {
    std::string text;
    EXPECT_EQ(node->GetParameter(KWB::ImmutableString("MediaNode::ClipID"), text), 0);
    return std::atoi(text.c_str());
  };
  YW::RenderableNodeRef node, other;
  QV::CreateMediaNodeForMedia(node, KWB::InterfaceRef<JQ::Deprecated::IMedia>(m.media.Get()), false, 2, {},
                              yulmediatypes::kPixelAspectRatio_Square, false);
  QV::CreateMediaNodeForMedia(other, KWB::InterfaceRef<JQ::Deprecated::IMedia>(m.media.Get()), false, 2, {},
                              yulmediatypes::kPixelAspectRatio_Square, false);
  const std::int32_t id = clipID(node);
  ASSERT_NE(id, 0);
  EXPECT_NE(clipID(other), id);
  EXPECT_EQ(other->GetNodeID(), node->GetNodeID());
  const KWB::InterfaceRef<KWB::KWBUnknown> object = QV::GetRefFromCallbackInstanceID(id);
  const auto suite = QV::QueryAs<QV::VideoStreamWithSequenceFieldTypeSuiteObject>(
      object.Get(), QV::VideoStreamWithSequenceFieldTypeSuiteObject::kClassID);
  ASSERT_TRUE(suite);
  EXPECT_EQ(QV::QueryAs<KWB::KWBUnknown>(suite->mStream.Get(), KWB::kIID_KWBUnknown).Get(),
            QV::QueryAs<KWB::KWBUnknown>(video.Get(), KWB::kIID_KWBUnknown).Get());
  EXPECT_EQ(suite->mFieldType, 2);
  node.Reset();
  EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(id));
  // Offline media has no stream to hand out.
  const Medium offline = MakeMedium(u"/takes/b.avi", {});
  std::string none;
  EXPECT_NE(NodeOf(offline)->GetParameter(KWB::ImmutableString("MediaNode::ClipID"), none), 0);
}

// A preview of a stream with 2:3 pulldown that removes it shows the film:
// each film frame from the video frame that holds it, the frame split over
// two video frames merged from both.
TEST(MediaNodeForMediaStates, APreviewWithoutPulldownShowsTheFilmFrames) {
  const auto stream = Stream();
  stream->rate = yulmediatypes::kFrameRate_VideoNTSC;
  stream->cadence = yulmediatypes::kPulldownCadence_AA;
  const Medium m = MakeMedium(
      u"/takes/24p.avi",
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
  const KWB::InterfaceRef<framesmith_test::PreviewStream> preview(
      new framesmith_test::PreviewStream(10 * yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame(),
                                         KWB::InterfaceRef<JQ::Deprecated::IMedia>(m.media.Get())));
  preview->removePulldown = true;
  YW::RenderableNodeRef node;
  QV::CreatePreviewNode(node, YW::UnknownRef(static_cast<JQ::IPreviewStream*>(preview.Get())), -1);
  ASSERT_TRUE(node);
  const yulmediatypes::FrameRate film = yulmediatypes::kFrameRate_23976;
  const std::size_t row = kWidth * 4;
  // Film frames A, B, C, D of the first five video frames AA BB BC CD DD.
  const struct {
    std::int64_t film;
    std::size_t upperRows, lowerRows;  // the video frames each field comes from
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 3, 2}, {3, 4, 4}, {5, 6, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.film);
    QV::RenderParams p = Request(0);
    p.frameRate = film;
    p.setFieldTimes({c.film * film.GetTicksPerFrame(), c.film * film.GetTicksPerFrame()});
    const YW::VideoFrameRef frame = Render(node, p);
    ASSERT_TRUE(frame);
    const std::string bytes = Packed(frame);
    ASSERT_EQ(bytes.size(), row * kHeight);
    EXPECT_EQ(bytes.substr(0, row), Packed(stream->frames[c.upperRows]).substr(0, row));
    EXPECT_EQ(bytes.substr(row, row), Packed(stream->frames[c.lowerRows]).substr(row, row));
  }
}

// A timeline of the medium reads its frames ahead through the node's own
// prefetcher, which the render queue takes as a read-ahead root: begun,
// it gives the stream's frame of the request's time.
TEST(MediaNodeForMediaStates, ATimelineReadsTheStreamAheadThroughTheNodesPrefetcher) {
  const auto stream = Stream();
  const Medium m = MakeMedium(u"/takes/a.avi", KWB::InterfaceRef<KWB::KWBUnknown>(
                                                   static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
  const Medium offline = MakeMedium(u"/takes/b.avi", {});
  for (const Medium* medium : {&m, &offline}) {
    SCOPED_TRACE(medium == &m ? "online" : "offline");
    QV::MutableCutlistRef cutlist;
    QV::CreateMutableCutlist(cutlist);
    cutlist->AddSegment(0, 100 * kFrame, 0, NodeOf(*medium));
    cutlist->Finalize();
    std::vector<QV::RenderableNodePrefetchPtr> roots;
    QV::AppendCutlistPrefetchers(QV::AsCutlist(cutlist), Request(3), roots);
    if (medium == &offline) {
      EXPECT_TRUE(roots.empty());
      continue;
    }
    ASSERT_EQ(roots.size(), 1u);
    stream->fetchTimes.clear();
    ASSERT_GE(roots[0]->BeginPrefetch(), 0);
    YW::VideoFrameRef frame;
    ASSERT_EQ(roots[0]->FetchFrame(frame), 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Packed(frame), Packed(stream->frames[3]));
    EXPECT_EQ(stream->fetchTimes, (std::vector<TickTime>{3 * kFrame}));
    roots[0]->EndPrefetch();
  }
  EXPECT_EQ(QV::MediaNodePrefetcher::InFlightFrameCount(), 0u);
}

// A title that rolls or crawls moves over the clip's whole length: its node
// says so, and how long that is.
TEST(MediaNodeForMediaStates, ARollingTitleRecordsItsLength) {
  const struct {
    const char* name;
    std::int32_t rollCrawl;
    const char* isRollCrawl;  // nullptr: not recorded
    const char* duration;
  } cases[] = {
      {"a stream without titles", -1, nullptr, nullptr},
      {"a title that stands", 0, "0", nullptr},
      {"a title that rolls", 1, "1", "101606400000"},  // ten frames at 25 fps
  };
  std::vector<com::GUID> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stream = Stream();
    stream->rollCrawl = c.rollCrawl;
    const Medium m = MakeMedium(
        u"/takes/title.avi",
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
    const YW::RenderableNodeRef node = NodeOf(m);
    for (const auto& [key, expected] : {std::pair{"MediaNode::StreamIsRollCrawl", c.isRollCrawl},
                                        std::pair{"MediaNode::RollCrawlDuration", c.duration}}) {
      std::string value;
      const std::int32_t found = node->GetParameter(KWB::ImmutableString(key), value);
      if (expected == nullptr) {
        EXPECT_NE(found, 0) << key;
      } else {
        ASSERT_EQ(found, 0) << key;
        EXPECT_EQ(value, expected) << key;
      }
    }
    for (const com::GUID& id : ids) EXPECT_NE(node->GetNodeID(), id);
    ids.push_back(node->GetNodeID());
  }
}

// A stream of one frame `width` x `height` in field order `fieldType`, of
// pixel shape `aspect`.
KWB::InterfaceRef<PatternVideoStream> ShapedStream(std::int32_t width, std::int32_t height,
                                                   yulmediatypes::FieldType fieldType,
                                                   const yulmediatypes::PixelAspectRatio& aspect) {
  KWB::InterfaceRef<PatternVideoStream> stream(new PatternVideoStream);
  stream->frames.push_back(MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, width, height));
  stream->fieldType = fieldType;
  stream->aspect = aspect;
  return stream;
}

// Centring a picture in an interlaced frame of its field order by an odd
// number of lines moves it onto the other field: the media node says so,
// and the clip above it, shown in such a frame, moves the picture back by
// one line (the odd-line flag of its motion).
TEST(MediaNodeForMediaStates, TheOddLineFlagFollowsTheCentredPicture) {
  using yulmediatypes::kFieldType_Any;
  using yulmediatypes::kFieldType_Progressive;
  constexpr auto upper = yulmediatypes::kFieldType_UpperFirst;
  constexpr auto lower = yulmediatypes::kFieldType_LowerFirst;
  constexpr JQ::FrameRect hd{0, 0, 1920, 1080}, pal{0, 0, 720, 576}, ntsc480{0, 0, 720, 480},
      ntsc486{0, 0, 720, 486};
  const yulmediatypes::PixelAspectRatio square = yulmediatypes::kPixelAspectRatio_Square;
  const yulmediatypes::PixelAspectRatio ntsc{10, 11};
  const struct Case {
    const char* name;
    std::int32_t width, height;
    yulmediatypes::FieldType streamOrder;
    yulmediatypes::PixelAspectRatio streamAspect;
    std::int32_t fieldType;
    JQ::FrameRect frame;
    yulmediatypes::PixelAspectRatio frameAspect;
    bool scaleToFrame;
    bool shifted;
  } cases[] = {
      // name, stream width, height, order, shape; requested order, frame,
      // shape; scale to frame; shifted
      {"scaled up to fill the frame's height", 720, 480, upper, ntsc, 1, hd, square, true, false},
      {"scaled down to the frame's height", 720, 486, upper, square, 1, ntsc480, square, true, false},
      {"45 lines above and below", 720, 486, upper, square, 1, pal, square, true, true},
      {"3 lines above and below, not scaled", 704, 480, lower, square, 2, ntsc486, square, false, true},
      {"a stream of any order", 704, 480, kFieldType_Any, square, 2, ntsc486, square, false, true},
      {"a progressive request", 704, 480, lower, square, 0, ntsc486, square, false, false},
      {"a progressive stream", 704, 480, kFieldType_Progressive, square, 2, ntsc486, square, false, false},
      {"the other field order", 704, 480, upper, square, 2, ntsc486, square, false, false},
      {"22 line pairs", 720, 532, upper, square, 1, pal, square, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stream = ShapedStream(c.width, c.height, c.streamOrder, c.streamAspect);
    const Medium m = MakeMedium(
        u"/takes/shape.avi",
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
    QV::MediaClipSettings settings;
    settings.scaleToFrame = c.scaleToFrame;
    YW::RenderableNodeRef node;
    QV::CreateMediaNodeForMedia(node, KWB::InterfaceRef<JQ::Deprecated::IMedia>(m.media.Get()), false,
                                c.fieldType, c.frame, c.frameAspect, false, settings);
    ASSERT_TRUE(QV::QueryAs<YW::IRenderableNode>(node.Get(), QV::kCLSID_RenderableNodeClipImpl));
    const auto* media = dynamic_cast<const QV::RenderableNodeMediaImpl*>(node.Get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->GetFieldOrderShifted(), c.shifted);

    // The same medium under a clip of a sequence whose frames are of that
    // shape, and under one that says nothing of its frames.
    for (const bool shaped : {true, false}) {
      SCOPED_TRACE(shaped);
      JQ::testing::Sequence sequence;
      const JQ::testing::ClipItemRef item = sequence.AddTrack()->AddSourceClip(
          0, 10 * kFrame, "take", JQ::UnknownRef(static_cast<JQ::Deprecated::IMedia*>(m.media.Get())), 0);
      static_cast<JQ::testing::Clip&>(*item->clip).scaleToFrame = c.scaleToFrame;
      item->shape = shaped;
      item->fieldType = static_cast<yulmediatypes::FieldType>(c.fieldType);
      item->bounds = c.frame;
      item->aspect = c.frameAspect;
      YW::RenderableNodeRef clip;
      QV::CreateClipNode(clip, {}, JQ::UnknownRef(static_cast<JQ::ITrackItem*>(item.Get())), 1);
      ASSERT_TRUE(clip);
      QV::IntrinsicParameters motion;
      static_cast<QV::RenderableNodeClipImpl&>(*clip).GetIntrinsicParameters(0, motion);
      EXPECT_EQ(motion.shiftOneLine, shaped && c.shifted ? 1 : 0);
    }
  }
}

// The green of `frame` (BGRA) down its middle column.
std::vector<int> MiddleColumn(const YW::VideoFrameRef& frame) {
  std::vector<int> column;
  for (int y = 0; y < frame->GetHeight(); ++y)
    column.push_back(framesmith_test::Row(frame, y)[(frame->GetWidth() / 2) * 4 + 1]);
  return column;
}

// A sequence of 720 x 486 lower-field-first frames shows a 704 x 480
// lower-field-first clip centred, three lines down: its first line on the
// other field. Told that the clip is shown in such frames, the clip moves
// the picture by one more line, so its lines keep their fields.
TEST(MediaNodeForMediaStates, ASequenceMovesAnOddlyCentredClipByOneLine) {
  std::vector<std::vector<int>> columns;
  for (const bool shaped : {false, true}) {
    SCOPED_TRACE(shaped);
    const auto stream =
        ShapedStream(704, 480, yulmediatypes::kFieldType_LowerFirst, yulmediatypes::kPixelAspectRatio_Square);
    // Each line its own shade.
    for (int y = 0; y < 480; ++y) {
      std::uint8_t* row = framesmith_test::Row(stream->frames[0], y);
      for (int x = 0; x < 704; ++x) {
        row[4 * x] = row[4 * x + 2] = 0;
        row[4 * x + 1] = static_cast<std::uint8_t>(20 + y % 200);
        row[4 * x + 3] = 255;
      }
    }
    const Medium m = MakeMedium(
        u"/takes/shape.avi",
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(stream.Get())));
    JQ::testing::SequenceRef sequence(new JQ::testing::Sequence);
    sequence->width = 720;
    sequence->height = 486;
    sequence->fieldType = yulmediatypes::kFieldType_LowerFirst;
    const JQ::testing::ClipItemRef item = sequence->AddTrack()->AddSourceClip(
        0, 10 * kFrame, "take", JQ::UnknownRef(static_cast<JQ::Deprecated::IMedia*>(m.media.Get())), 0);
    item->shape = shaped;
    item->fieldType = yulmediatypes::kFieldType_LowerFirst;
    item->bounds = {0, 0, 720, 486};
    YW::RenderableCutlistFactoryRef factory;
    QV::CreateCutlistFactory(factory);
    YW::RenderableCutlistRef cutlist;
    ASSERT_EQ(factory->CreateSequenceCutlist(sequence->AsUnknown(), cutlist), 0);
    QV::RenderParams p = Request(2);
    p.width = p.sequenceWidth = 720;
    p.height = p.sequenceHeight = 486;
    p.fieldType = yulmediatypes::kFieldType_LowerFirst;
    p.setFieldTimes({2 * kFrame, 2 * kFrame + kFrame / 2});
    QV::RenderableNodeProducerRef producer;
    YW::TickTimeRange times{};
    ASSERT_GE(QV::GetProducerForNode(cutlist, p, producer, times), 0);
    const YW::VideoFrameRef frame = QV::RenderProducerFrameCached(producer, p, times, {p.pixelFormat}, false);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->GetHeight(), 486);
    columns.push_back(MiddleColumn(frame));
    sequence->tracks.clear();
  }
  const std::vector<int>& plain = columns[0];
  const std::vector<int>& moved = columns[1];
  EXPECT_EQ(plain[2], 0) << "black above the picture, three lines down";
  EXPECT_NE(plain[3], 0);
  EXPECT_EQ(plain[483], 0);
  // One line further down, line for line.
  EXPECT_NE(moved, plain);
  for (int y = 8; y < 480; ++y)
    ASSERT_EQ(moved[static_cast<std::size_t>(y + 1)], plain[static_cast<std::size_t>(y)]) << y;
}

}  // namespace

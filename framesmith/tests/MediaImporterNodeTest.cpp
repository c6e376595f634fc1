// The media importer node over an importer's media stream: the request it
// makes of the video source, the frame it finds in the shared cache after
// its prefetcher filed it there, and its identity and frame keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/CutlistFactory.h"
#include "TestFrames.h"
#include "base/Clock.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/GraphPrefetch.h"
#include "framesmith/Inc/MediaImporterNodeProducer.h"
#include "framesmith/Inc/RenderFrameRequest.h"

namespace {

using yulmediatypes::TickTime;
template <class T>
using Ref = KWB::InterfaceRef<T>;

// Length of one PAL frame in ticks; the tests place frame n at n * kFrame.
constexpr TickTime kFrame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();

// A video stream's properties: its frame size, pixel shape and rate.
class Properties final : public stackroot_testing::Fake<ingesthub::IMediaSourceProperties,
                                                        ingesthub::IVideoMediaSourceProperties> {
 public:
  // These feed the last member of the returned property, so a test can report a value as absent
  // while the value itself stays filled in. They are read on each call, which lets a test change
  // them after the rig is built.
  bool hasSize = true, hasAspect = true;
  ingesthub::MediaFrameSize size{720, 480};
  yulmediatypes::PixelAspectRatio aspect{10, 11};

  ingesthub::MediaProperty<TickTime> GetDuration() override { return {}; }
  ingesthub::MediaProperty<std::int64_t> GetFrameCount() override { return {}; }
  ingesthub::MediaProperty<yulmediatypes::FrameRate> GetFrameRate() override {
    return {yulmediatypes::kFrameRate_VideoPAL, ingesthub::MediaPropertyState::Known, true};
  }
  ingesthub::MediaProperty<ingesthub::MediaFrameSize> GetFrameSize() override {
    return {size, ingesthub::MediaPropertyState::Known, hasSize};
  }
  ingesthub::MediaProperty<ingesthub::MediaFrameSize> GetSecondFrameSize() override { return {}; }
  ingesthub::MediaProperty<yulmediatypes::PixelAspectRatio> GetPixelAspectRatio() override {
    return {aspect, ingesthub::MediaPropertyState::Known, hasAspect};
  }
  ingesthub::MediaProperty<std::int32_t> GetAlphaTypeCode() override { return {}; }
  ingesthub::MediaProperty<std::int32_t> GetFieldTypeCode() override { return {}; }

 protected:
  // The result travels as void*, which loses the type, so each branch must first cast to exactly
  // the interface asked for. With two interface bases the addresses can differ, and returning
  // plain this would hand out the wrong one.
  void* Answer(const com::GUID& iid) override {
    if (iid == ingesthub::kIID_IMediaSourceProperties)
      return static_cast<ingesthub::IMediaSourceProperties*>(this);
    if (iid == ingesthub::kIID_IVideoMediaSourceProperties)
      return static_cast<ingesthub::IVideoMediaSourceProperties*>(this);
    return nullptr;
  }
};

// A video media source whose frame ids name the request and whose reads
// wait for the test to complete them.
class Source final : public stackroot_testing::Fake<ingesthub::IMediaSource, ingesthub::IVideoMediaSource> {
 public:
  // The salt goes into every frame id. Frames are filed by id in a cache that does not belong to
  // the rig, so different salts keep the frames of different sources apart.
  explicit Source(Ref<Properties> properties, std::uint32_t salt)
      : properties_(std::move(properties)), salt_(salt) {}

  com::GUID GetMediaType() override { return {}; }
  ingesthub::MediaProperty<std::int32_t> GetReservedValue1() override { return {}; }
  ingesthub::MediaProperty<std::int32_t> GetReservedValue2() override { return {}; }
  Ref<KWB::KWBUnknown> GetProperties() override {
    return Ref<KWB::KWBUnknown>(static_cast<ingesthub::IMediaSourceProperties*>(properties_.Get()));
  }
  Ref<KWB::KWBUnknown> GetStreamProperties() override { return GetProperties(); }

  // Packs salt, size, frame number and the numerator of the pixel shape into the id, so a change
  // in one of them gives another cache key. The rest of the GUID stays zero, which keeps ids for
  // equal requests equal.
  std::int32_t GetFrameID(ingesthub::MediaRationalTime position, ingesthub::MediaFrameSize size,
                          yulmediatypes::PixelAspectRatio aspect, yulcore::utility::Guid* id) override {
    com::GUID g{};
    g.data1 = salt_;
    g.data2 = static_cast<std::uint16_t>(size.width);
    g.data3 = static_cast<std::uint16_t>(size.height);
    // Turns a rational time into a frame number at 25 frames per second: 1/5 of a second gives 1 *
    // 25 / 5 = 5. The result is cut to 8 bits, so numbers from 256 up would repeat ids; the tests
    // stay at 40 or below.
    g.data4[0] = static_cast<std::uint8_t>(position.value * 25 / position.scale);
    g.data4[1] = static_cast<std::uint8_t>(aspect.numerator);
    *id = yulcore::utility::Guid(g);
    return 0;
  }
  // Keeps the handler instead of answering, so the test decides when and how the read ends.
  // Operation numbers count from 1 in the order of the reads, which is what the tests compare
  // cancels against; clearing reads halfway through a test would make numbers repeat.
  std::int32_t ReadFrame(ingesthub::MediaRationalTime, ingesthub::MediaFrameSize,
                         yulmediatypes::PixelAspectRatio, FrameReadHandler handler,
                         const yulcore::utility::Guid& expected, std::int64_t* operation) override {
    *operation = static_cast<std::int64_t>(reads.size() + 1);
    // The operation number is already stored when the handler runs. The join must come before the
    // handler is moved into reads below, or the thread could call a moved-from function. A caller
    // holding a lock that the handler needs would hang here.
    if (completeAtOnce) {
      // The importer's thread answers before the call returns.
      std::thread([&] { handler(0, completeWith, expected, 0); }).join();
    }
    reads.push_back({std::move(handler), expected});
    return 0;
  }
  // Only records the number. The handler is not called and the read stays in the list, so a test
  // can still complete a read after it was cancelled.
  std::int32_t CancelRead(std::int64_t operation) override {
    cancels.push_back(operation);
    return 0;
  }

  struct Read {
    FrameReadHandler handler;
    yulcore::utility::Guid expected;
  };
  std::vector<Read> reads;
  std::vector<std::int64_t> cancels;
  bool completeAtOnce = false;
  KWB::InterfaceRef<YW::IVideoFrame> completeWith;

 protected:
  void* Answer(const com::GUID& iid) override {
    if (iid == ingesthub::kIID_IMediaSource) return static_cast<ingesthub::IMediaSource*>(this);
    if (iid == ingesthub::kIID_IVideoMediaSource) return static_cast<ingesthub::IVideoMediaSource*>(this);
    return nullptr;
  }

 private:
  Ref<Properties> properties_;
  std::uint32_t salt_;
};

// A stream with exactly one source. It hands out the same Properties object as the source does,
// but through the video interface, where the source starts from the general one.
class Stream final : public stackroot_testing::Fake<ingesthub::IMediaStream> {
 public:
  Stream(Ref<Properties> properties, Ref<Source> source)
      : properties_(std::move(properties)), source_(std::move(source)) {}
  com::GUID GetMediaType() override { return {}; }
  Ref<KWB::KWBUnknown> GetProperties() override {
    return Ref<KWB::KWBUnknown>(static_cast<ingesthub::IVideoMediaSourceProperties*>(properties_.Get()));
  }
  ingesthub::MediaProperty<std::uint32_t> GetSourceCount() override { return {1, {}, true}; }
  // An index past 0, or a stream built without a source, gives an empty reference.
  Ref<ingesthub::IMediaSource> GetMediaSource(std::uint32_t index) override {
    return index == 0 && source_
               ? Ref<ingesthub::IMediaSource>(static_cast<ingesthub::IMediaSource*>(source_.Get()))
               : Ref<ingesthub::IMediaSource>();
  }
  // Reports success without calling the handler, so code that waited for the open to complete
  // would wait for ever.
  std::int32_t Open(std::int32_t, ingesthub::MediaOpenHandler, std::int64_t*) override { return 0; }

 protected:
  void* Answer(const com::GUID& iid) override {
    return iid == ingesthub::kIID_IMediaStream ? static_cast<ingesthub::IMediaStream*>(this) : nullptr;
  }

 private:
  Ref<Properties> properties_;
  Ref<Source> source_;
};

// Builds the request for frame n. The width goes to both the output and the sequence, so those two
// never differ here, and the height is fixed at 480.
QV::RenderParams Request(std::int64_t n, double scale = 1.0, std::uint32_t width = 720) {
  QV::RenderParams p;
  p.width = p.sequenceWidth = width;
  p.height = p.sequenceHeight = 480;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_High;
  p.frameRate = yulmediatypes::kFrameRate_VideoPAL;
  // ComputeRequestSize is tested through these two: a scale of 0.5 turns 480 source lines into
  // 240.
  p.serviceValue1 = p.serviceValue2 = scale;
  // Both fields get the same instant, as for a progressive frame.
  p.setFieldTimes({n * kFrame, n * kFrame});
  return p;
}

// Wires one source, stream, node and producer together. Members are initialised in the order they
// are declared, so properties must stay ahead of source, and source ahead of stream, because each
// constructor takes the ones before it.
struct Rig {
  Ref<Properties> properties{new Properties};
  Ref<Source> source;
  Ref<Stream> stream;
  YW::RenderableNodeRef node;
  QV::RenderableNodeProducerRef producer;

  explicit Rig(std::uint32_t salt = 1)
      : source(new Source(properties, salt)), stream(new Stream(properties, source)) {
    // The node has to exist first, since the producer is created with its id.
    QV::CreateMediaImporterNode(node, Ref<ingesthub::IMediaStream>(stream.Get()));
    QV::MediaImporterNodeProducer::Create(producer, Ref<ingesthub::IMediaStream>(stream.Get()),
                                          node->GetNodeID());
  }
  // The reads a source keeps hold their prefetchers; the source drops them.
  ~Rig() { source->reads.clear(); }
  // The cast is valid because the constructor filled producer through this class's own Create. The
  // tests need the concrete type to call Prefetch and MakeFrameRequest.
  QV::MediaImporterNodeProducer& Producer() {
    return *static_cast<QV::MediaImporterNodeProducer*>(producer.Get());
  }
  // Collects what the producer offers for frame n and expects a single prefetcher of its own type,
  // on which the cast relies. A fatal ASSERT cannot be used in a function that returns a value, so
  // an empty list gives an empty reference for the caller to check.
  Ref<QV::MediaImporterNodePrefetcher> Prefetcher(std::int64_t n) {
    std::vector<Ref<KWB::KWBUnknown>> list;
    Producer().Prefetch({n * kFrame, n * kFrame}, Request(n), list);
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? Ref<QV::MediaImporterNodePrefetcher>()
                        : Ref<QV::MediaImporterNodePrefetcher>(
                              static_cast<QV::MediaImporterNodePrefetcher*>(list[0].Get()));
  }
};

TEST(MediaImporterNode, RequestSizesFollowTheShapesAndScales) {
  const struct {
    const char* name;
    ingesthub::MediaFrameSize size;
    yulmediatypes::PixelAspectRatio aspect;
    double scale;
    std::uint32_t width;
    ingesthub::MediaFrameSize expected;
  } cases[] = {
      // 720 x 0.5 x 10/11 = 327.27: odd and narrower than both, nudged.
      {"dv at half", {720, 480}, {10, 11}, 0.5, 720, {328, 240}},
      {"odd requested width", {720, 480}, {10, 11}, 0.5, 719, {327, 240}},
      {"full width reached", {720, 480}, {1, 1}, 1.0, 720, {720, 480}},
      {"square source into 10/11 pixels", {720, 480}, {1, 1}, 1.0, 720, {720, 480}},
      // A plug-in's absurd size is held to the 32-bit range.
      {"absurd size", {2147483647, 2147483647}, {1, 1}, 4.0, 720, {2147483647, 2147483647}},
  };
  // The first two cases differ only in the requested width. The computed 327 is raised to 328 when
  // the request is 720 wide, but stays odd when the request itself is odd at 719.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ingesthub::MediaFrameSize got =
        QV::ComputeRequestSize(c.size, c.aspect, Request(0, c.scale, c.width));
    EXPECT_EQ(got, c.expected);
  }
  // A stream without a size asks the request's own frame and shape.
  Rig rig;
  // The flag is cleared after the producer was created, so the size must be looked up when the
  // request is made. The expected shape is then square although the source still reports 10/11:
  // without a size the source's shape is not used either.
  rig.properties->hasSize = false;
  const QV::MediaImporterFrameRequest request =
      rig.Producer().MakeFrameRequest({3 * kFrame, 3 * kFrame}, Request(3));
  EXPECT_EQ(request.size, (ingesthub::MediaFrameSize{720, 480}));
  EXPECT_EQ(request.aspect, yulmediatypes::kPixelAspectRatio_Square);
  // Cross-multiplying compares the time with 3/25 of a second whatever scale the request chose,
  // with no rounding from a division.
  EXPECT_EQ(request.time.value * 25, 3 * request.time.scale);
}

TEST(MediaImporterNode, APrefetchedFrameIsFiledUnderItsIdAndRendered) {
  Rig rig;
  const YW::VideoFrameRef frame =
      framesmith_test::MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 328, 240);
  const auto prefetcher = rig.Prefetcher(5);
  ASSERT_TRUE(prefetcher);
  EXPECT_EQ(prefetcher->StartPrefetch(), 0);
  EXPECT_EQ(prefetcher->StartPrefetch(), 0);
  ASSERT_EQ(rig.source->reads.size(), 1u) << "one read while one is outstanding";
  // The id the source is told to expect is also the key under which the frame is later looked up.
  EXPECT_EQ(rig.source->reads[0].expected.Value(), prefetcher->GetPrefetchKey());
  // The cancel reaches the source as operation 1, but this source leaves the read open. The
  // completion further down therefore arrives after a cancel, and its frame must still be filed.
  EXPECT_EQ(prefetcher->CancelPrefetch(), 0);
  EXPECT_EQ(rig.source->cancels, (std::vector<std::int64_t>{1}));
  YW::VideoFrameRef got;
  EXPECT_EQ(prefetcher->GetPrefetchedFrame(got), QV::kRenderResult_Unavailable);
  rig.source->reads[0].handler(0, KWB::InterfaceRef<YW::IVideoFrame>(frame.Get()),
                               yulcore::utility::Guid(prefetcher->GetPrefetchKey()), 0);
  EXPECT_EQ(prefetcher->GetPrefetchedFrame(got), 0);
  EXPECT_EQ(got.Get(), frame.Get());
  YW::VideoFrameRef rendered;
  // Render gets the frame by id alone: the same pointer comes back, neither copied nor resized,
  // although it is 328 x 240 and the request 720 x 480.
  EXPECT_EQ(rig.producer->Render({5 * kFrame, 5 * kFrame}, Request(5), rendered), 0);
  EXPECT_EQ(rendered.Get(), frame.Get());
  // Once there, a start asks nothing and a cancel cancels nothing.
  const auto again = rig.Prefetcher(5);
  // This is a new prefetcher that never read anything itself, so it can know of the frame only
  // through the shared cache.
  EXPECT_EQ(again->StartPrefetch(), 0);
  EXPECT_EQ(again->CancelPrefetch(), 0);
  EXPECT_EQ(rig.source->reads.size(), 1u);
  EXPECT_EQ(rig.source->cancels.size(), 1u);
  EXPECT_FALSE(again->WaitForPrefetch(5.0));
}

TEST(MediaImporterNode, FailedOrForeignFramesAreNotFiled) {
  Rig rig(7);
  const YW::VideoFrameRef frame =
      framesmith_test::MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 720, 480);
  const auto failed = rig.Prefetcher(8), foreign = rig.Prefetcher(9);
  failed->StartPrefetch();
  foreign->StartPrefetch();
  ASSERT_EQ(rig.source->reads.size(), 2u);
  // A valid frame and the right id come with a final status of -1, so the status alone must keep
  // the frame out of the cache.
  rig.source->reads[0].handler(0, KWB::InterfaceRef<YW::IVideoFrame>(frame.Get()),
                               yulcore::utility::Guid(failed->GetPrefetchKey()), -1);
  com::GUID other = foreign->GetPrefetchKey();
  // Flipping bits in the salt part gives a well-formed id that differs from the one asked for.
  // Filing that frame would put a wrong picture under the key.
  other.data1 ^= 0xFFu;
  rig.source->reads[1].handler(0, KWB::InterfaceRef<YW::IVideoFrame>(frame.Get()),
                               yulcore::utility::Guid(other), 0);
  YW::VideoFrameRef got;
  EXPECT_EQ(failed->GetPrefetchedFrame(got), QV::kRenderResult_Unavailable);
  EXPECT_EQ(foreign->GetPrefetchedFrame(got), QV::kRenderResult_Unavailable);
  // The read is over: a cancel asks nothing, a start reads again.
  EXPECT_EQ(failed->CancelPrefetch(), 0);
  EXPECT_TRUE(rig.source->cancels.empty());
  // A failed read must not leave the prefetcher marked as busy, or this start would be ignored and
  // the count would stay at 2.
  failed->StartPrefetch();
  EXPECT_EQ(rig.source->reads.size(), 3u);
}

// A read the importer completes before its call returns leaves nothing
// outstanding: a cancel asks nothing, and the frame is there.
TEST(MediaImporterNode, AReadCompletedBeforeItsCallReturnsIsOver) {
  Rig rig(13);
  const YW::VideoFrameRef frame =
      framesmith_test::MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 328, 240);
  // Both settings must be in place before StartPrefetch, because the source looks at them inside
  // ReadFrame.
  rig.source->completeAtOnce = true;
  rig.source->completeWith = KWB::InterfaceRef<YW::IVideoFrame>(frame.Get());
  const auto prefetcher = rig.Prefetcher(6);
  EXPECT_EQ(prefetcher->StartPrefetch(), 0);
  // The start receives its operation number only after the handler has finished. Recording that
  // number as outstanding would make this cancel go out for a read that is over.
  EXPECT_EQ(prefetcher->CancelPrefetch(), 0);
  EXPECT_TRUE(rig.source->cancels.empty());
  YW::VideoFrameRef got;
  EXPECT_EQ(prefetcher->GetPrefetchedFrame(got), 0);
  EXPECT_EQ(got.Get(), frame.Get());
}

// Render waits up to ten times 10 ms of the process clock: a frame that
// arrives during the fourth wait is found by the fifth look.
TEST(MediaImporterNode, RenderFindsAFrameThatArrivesWhileItWaits) {
  // The clock is declared before the rig and the future, so it is destroyed after them and
  // outlives whatever waits on it.
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  Rig rig(11);
  const YW::VideoFrameRef frame =
      framesmith_test::MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 328, 240);
  // Never started; it only supplies the key under which the test files the frame by hand.
  const auto prefetcher = rig.Prefetcher(2);
  auto rendering = std::async(std::launch::async, [&] {
    YW::VideoFrameRef out;
    // make_pair takes its arguments by reference and copies out in its body, after Render has
    // filled it, so the order in which the arguments are evaluated does not matter.
    return std::make_pair(rig.producer->Render({2 * kFrame, 2 * kFrame}, Request(2), out), out);
  });
  for (int wait = 1; wait <= 3; ++wait) {
    // Advancing is right only once Render is asleep on the clock. An advance made before its timer
    // is set would not count towards that wait, and the looks and waits would fall out of step.
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    clock.Advance(10000);
  }
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  // Three waits have passed and four looks have failed. The frame goes in while the fourth timer
  // is pending, so the advance below wakes Render for the look that finds it.
  PQ::SharedVideoFrameCache::InsertIntoCache(frame, prefetcher->GetPrefetchKey(), 10);
  clock.Advance(10000);
  const auto [result, out] = rendering.get();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out.Get(), frame.Get());

  // Nothing arrives: ten looks, then -1.
  auto missing = std::async(std::launch::async, [&] {
    YW::VideoFrameRef none;
    return rig.producer->Render({40 * kFrame, 40 * kFrame}, Request(40), none);
  });
  // The tenth advance is needed as well: Render sleeps after its last look too, and returns only
  // when that wait ends.
  for (int wait = 1; wait <= 10; ++wait) {
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    clock.Advance(10000);
  }
  EXPECT_EQ(missing.get(), -1);
}

TEST(MediaImporterNode, NodesAreAlikeAndFramesAreKeyedByTheSourcesIds) {
  Rig a(1), b(2);
  // The node ids match although the streams and sources differ, so a node id cannot tell two
  // importers apart. The frame hash does, because it depends on the source's own frame ids.
  EXPECT_EQ(a.node->GetNodeID(), b.node->GetNodeID());
  const QV::RenderParams p = Request(4);
  const com::GUID hash = a.producer->GetFrameHash({4 * kFrame, 4 * kFrame}, p);
  EXPECT_EQ(a.producer->GetFrameHash({4 * kFrame, 4 * kFrame}, p), hash);
  EXPECT_NE(b.producer->GetFrameHash({4 * kFrame, 4 * kFrame}, p), hash);
  EXPECT_NE(a.producer->GetFrameHash({5 * kFrame, 5 * kFrame}, p), hash);
  // Hashing asks for ids only and must not start a read.
  EXPECT_TRUE(a.source->reads.empty());
}

// A request for a frame of an importer's timeline reads ahead through the
// node's prefetcher: the cutlist's prefetchers become the request's roots.
TEST(MediaImporterNode, ATimelinesPrefetchersAreTheRequestsRoots) {
  // An earlier test uses salt 7 with frames 8 and 9 too, but it expects neither to be filed, so
  // both still have to be read here.
  Rig rig(7);
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  YW::RenderableCutlistRef cutlist;
  ASSERT_EQ(factory->CreateMediaImporterCutlist(
                YW::UnknownRef(static_cast<ingesthub::IMediaStream*>(rig.stream.Get())), cutlist),
            0);
  QV::RenderFrameRequest::Setup setup;
  setup.sourceRect = setup.outputRect = {0, 0, 720, 480};
  setup.requestedFormats = {yulmediatypes::kPixelFormat_BGRA_4444_8u};
  QV::RenderFrameRequest request(setup);
  // The provider fills the root list from the cutlist for this one request. It must run before
  // StartPrefetch, which works on the roots already there.
  QV::CutlistPrefetchProvider(cutlist)(Request(8), request.setup().prefetchRoots);
  ASSERT_EQ(request.setup().prefetchRoots.size(), 1u);
  request.StartPrefetch();
  ASSERT_EQ(rig.source->reads.size(), 1u) << "the queue's start reads the frame";
  EXPECT_FALSE(request.ArePrefetchesComplete());
  EXPECT_FALSE(request.WantsMorePrefetchTime(0.0)) << "its producer waits for the frame itself";
  const YW::VideoFrameRef frame =
      framesmith_test::MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 720, 480);
  // Passing back the id recorded with the read makes this an accepted completion, which finishes
  // the root and with it the request.
  rig.source->reads[0].handler(0, KWB::InterfaceRef<YW::IVideoFrame>(frame.Get()),
                               rig.source->reads[0].expected, 0);
  EXPECT_TRUE(request.ArePrefetchesComplete());
  EXPECT_EQ(request.GetPrefetchedFrame().Get(), frame.Get());
  // A read given up is cancelled at the importer.
  QV::RenderFrameRequest later(setup);
  QV::CutlistPrefetchProvider(cutlist)(Request(9), later.setup().prefetchRoots);
  later.StartPrefetch();
  ASSERT_EQ(rig.source->reads.size(), 2u);
  later.CancelPrefetch();
  // The number is 2 because this is the second read of the same source; the completed first read
  // is not cancelled.
  EXPECT_EQ(rig.source->cancels, (std::vector<std::int64_t>{2}));
  // Nothing the queue does not know becomes a root.
  EXPECT_FALSE(QV::AdoptGraphPrefetcher(KWB::InterfaceRef<KWB::KWBUnknown>(rig.stream.Get())));
}

}  // namespace

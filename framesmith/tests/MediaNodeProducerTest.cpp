/*
 * Checks how a media node turns a request into a picture and a cache key. Fake media supply size,
 * pixel shape, field order and, for a nested sequence, two cutlists, while a leaf source records
 * what the producer asks of its chain. Tests either create a producer straight from settings or go
 * through the node, which takes its settings and still ranges, is finalized, and then creates
 * producers or prefetches. The common rule is that whatever changes the picture must change its
 * hash, and requests that show one frozen picture must share a hash.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/VideoSegments.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/MediaNodeProducer.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/tests/SourceTestKit.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestNodes.h"

namespace {

using framesmith_test::TaggedFrame;
using framesmith_test::TestLeafSource;
using framesmith_test::VuyaRequest;
using QV::MediaNodeProducer;
using QV::MediaNodeSettings;
using QV::RenderParams;
using namespace yulmediatypes;

// A frame lasts 1/25 s, 40 ms; the still range test counts on this.
const FrameRate kPal(25, 1);

// What a clip plays: the media's frame and shape, and for a nested
// sequence its two cutlists.
class Media : public stackroot_testing::Fake<JQ::IVideoSegments, YW::IRenderableCutlistProvider> {
 public:
  JQ::FrameRect bounds{0, 0, 720, 480};
  PixelAspectRatio aspect = kPixelAspectRatio_Square;
  FieldType field = kFieldType_Progressive;
  // Decides whether Answer() offers the cutlist provider, and so whether this media can be played
  // as a nested sequence.
  bool sequence = false;
  YW::RenderableCutlistRef first;
  YW::RenderableCutlistRef second;

  JQ::FrameRect GetBounds() override { return bounds; }
  PixelAspectRatio GetPixelAspectRatio() override { return aspect; }
  FieldType GetFieldType() override { return field; }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& out, bool) override {
    out = first;
    return 0;
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& out, bool) override {
    out = second;
    return 0;
  }

 protected:
  void* Answer(const com::GUID& iid) override {
    // The unknown face is given through IVideoSegments, the same cast that Settings() uses to
    // store the object.
    if (iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::IVideoSegments*>(this);
    // With `sequence` off the query gets null, so plain media are not taken for a nested sequence
    // even though the class implements the provider.
    if (sequence && iid == YW::kIID_IRenderableCutlistProvider) {
      return static_cast<YW::IRenderableCutlistProvider*>(this);
    }
    return nullptr;
  }
};

// A node whose frames are grey at `level` and whose hash says so.
class GreyProducer : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  explicit GreyProducer(std::uint8_t level) : level_(level) {}
  std::int32_t Render(const YW::TickTimeRange&, const RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    // The picture has the request's size and carries the level, so a rendered frame tells which
    // node made it.
    frame = TaggedFrame(static_cast<std::int32_t>(params.width), static_cast<std::int32_t>(params.height),
                        level_);
    return 0;
  }
  com::GUID GetFrameHash(const YW::TickTimeRange&, const RenderParams& params) override {
    // The level goes into the low byte: 40 gives 0x6E28 and 200 gives 0x6EC8. The size is part of
    // the hash because it also changes the frame.
    return com::GUID{0x6E00u | level_,
                     static_cast<std::uint16_t>(params.width),
                     static_cast<std::uint16_t>(params.height),
                     {}};
  }

 private:
  std::uint8_t level_;
};
class GreyNode : public framesmith_test::TestNode {
 public:
  explicit GreyNode(std::uint8_t level) : TestNode(true, false), level_(level) {}
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const RenderParams&) override {
    producer = QV::RenderableNodeProducerRef(new GreyProducer(level_));
    return 0;
  }
  std::int32_t Prefetch(const YW::TickTimeRange&, const RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    return 0;
  }
  // The two levels used here give different node identifiers, 0x6E0F8 for 40 and 0x6E0D8 for 200.
  com::GUID GetNodeID() const override { return com::GUID{0x6E0D0u | level_, 0, 0, {}}; }

 private:
  std::uint8_t level_;
};

class MediaProducer : public ::testing::Test {
 protected:
  // The frame cache is shared by the whole process, so frames kept from another test are dropped
  // before and after each one.
  void SetUp() override { PQ::SharedVideoFrameCache::PurgeUnused(); }
  void TearDown() override { PQ::SharedVideoFrameCache::PurgeUnused(); }

  // Each producer gets the same identifier, so hashes differ only through settings and request.
  // The result of Create() is not checked here; a failed creation would show up in the test that
  // uses the producer.
  QV::RenderableNodeProducerRef Make(const MediaNodeSettings& settings) {
    QV::RenderableNodeProducerRef producer;
    MediaNodeProducer::Create(producer, settings, com::GUID{0x3ED1A, 1, 2, {}});
    return producer;
  }
  // Each call makes a new Media and points `media_` at it. Tests therefore change `media_` after
  // this call and before rendering, and a second call leaves the earlier settings with their own
  // media.
  MediaNodeSettings Settings() {
    MediaNodeSettings s;
    s.segments = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(media_ = new Media));
    return s;
  }

  Media* media_ = nullptr;
};

// Fitting 720x480 at pixel aspect 10:11 into 1920x1080: the height allows 1080 / 480 = 2.25, and
// 720 x 10/11 x 2.25 = 1472.7, rounded to 1473. When both flags are set, pending decides the
// image.
TEST_F(MediaProducer, OfflineAndPendingMediaShowTheirStillAtTheFittedSize) {
  const RenderParams request = VuyaRequest(1920, 1080, kPal);
  const struct {
    const char* name;
    bool offline;
    bool pending;
    JQ::FrameRect bounds;
    std::int32_t image;
    std::uint32_t width;
    std::uint32_t height;
  } cases[] = {
      {"offline", true, false, {0, 0, 720, 480}, 2, 1473, 1080},
      {"pending wins", true, true, {0, 0, 720, 480}, 1, 1473, 1080},
      // A frame the project file gives no size: nothing to fit, shown
      // offline at the request's size.
      {"no size", false, false, {0, 0, 0, 0}, 2, 1920, 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaNodeSettings s = Settings();
    s.scaleToFrame = true;
    s.offline = c.offline;
    s.pending = c.pending;
    media_->bounds = c.bounds;
    media_->aspect = {10, 11};
    // A working chain is supplied on purpose: its 720x480 frames would fail the size checks if the
    // producer rendered it instead of the still.
    s.sourceChain = TestLeafSource::Create(kPal, 0, [](std::int64_t) { return TaggedFrame(720, 480, 9); });
    YW::VideoFrameRef frame;
    ASSERT_EQ(Make(s)->Render({0, 0}, request, frame), 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), static_cast<std::int32_t>(c.width));
    EXPECT_EQ(frame->GetHeight(), static_cast<std::int32_t>(c.height));
    // The still comes in BGRA although the request is built by VuyaRequest().
    EXPECT_EQ(frame->GetPixelFormat(), kPixelFormat_BGRA_4444_8u);
    // The factory hands out one frame per image and shape.
    EXPECT_EQ(QV::StaticImageFactory::LoadImage(c.image, c.width, c.height, kPixelFormat_BGRA_4444_8u,
                                                request.pixelAspectRatio, request.quality)
                  .Get(),
              frame.Get());
  }
}

TEST_F(MediaProducer, TheChainRendersTheMediaFittedAndTheFieldOrderItShows) {
  MediaNodeSettings s = Settings();
  s.scaleToFrame = true;
  s.contentOffset = 1000;
  media_->aspect = {10, 11};
  media_->field = kFieldType_UpperFirst;
  TestLeafSource* leaf = nullptr;
  // The chain delivers frames already at the fitted size, 1473x1080, and `leaf` receives a pointer
  // through which the test sees the recorded ranges.
  s.sourceChain = TestLeafSource::Create(
      FrameRate(25, 1), 1, [](std::int64_t) { return TaggedFrame(1473, 1080, 7); }, &leaf);
  std::vector<RenderParams> seen;
  // Answers a range ten ticks longer than the one asked. The request {0, 0} becomes {1000, 1000}
  // with the content offset, and the expected {1000, 1010} shows that the answered range is what
  // gets rendered.
  leaf->answer = [](const YW::TickTimeRange& r) { return YW::TickTimeRange{r.first, r.first + 10}; };
  RenderParams request = VuyaRequest(1920, 1080, kPal);
  request.fieldType = 1;
  YW::VideoFrameRef frame;
  ASSERT_EQ(Make(s)->Render({0, 0}, request, frame), 0);
  ASSERT_EQ(leaf->rendered.size(), 1u);
  EXPECT_EQ(leaf->rendered[0], (YW::TickTimeRange{1000, 1010})) << "media instants: content offset added";
  EXPECT_EQ(frame->GetFieldType(), kFieldType_UpperFirst) << "restated on a copy";

  // Frozen on a still range's start: every request shows it, progressive.
  s.freezeTime = 5000;
  // Cleared so that index 0 below is the frozen render and not the earlier one.
  leaf->rendered.clear();
  ASSERT_EQ(Make(s)->Render({40, 40}, request, frame), 0);
  // The freeze time replaces the instant outright. Request 40 plus offset 1000 would give 1040,
  // and adding the offset to the freeze time would give 6000; so freezeTime must already be a
  // media instant.
  EXPECT_EQ(leaf->rendered[0].first, 5000);
  // A frozen picture comes from one instant, so it is progressive even though the media is still
  // upper field first.
  EXPECT_EQ(frame->GetFieldType(), kFieldType_Progressive);
}

TEST(DeriveSourceParams, GivesTheChainTheFittedSizeAndScale) {
  const RenderParams request = VuyaRequest(1920, 1080, kPal);
  // The arguments after the request are the instants, the fitted rectangle, the media's bounds and
  // its pixel aspect. Width and height of the result follow the fitted rectangle, while the full
  // size and full aspect stay those of the media.
  const RenderParams cp =
      QV::DeriveSourceParams(request, {7, 9}, {0, 0, 1473, 1080}, {0, 0, 720, 480}, {10, 11}, true);
  EXPECT_EQ(cp.fieldTimes(), (YW::TickTimeRange{7, 9}));
  EXPECT_EQ(cp.width, 1473u);
  EXPECT_EQ(cp.height, 1080u);
  EXPECT_EQ(cp.fullWidth(), 720u);
  EXPECT_EQ(cp.fullHeight(), 480u);
  EXPECT_EQ(cp.fullPixelAspectRatio(), (PixelAspectRatio{10, 11}));
  EXPECT_EQ(cp.maxTrackIndex, 0xFFFFFFFFu);
  // 1473 / (720 x 10/11) = 2.2504 against 1080 / 480 = 2.25.
  EXPECT_EQ(cp.horizontalScale(), static_cast<double>(2.25f));
  EXPECT_EQ(cp.verticalScale(), static_cast<double>(2.25f));

  // Half the media's size at its own shape: 0.5 both ways.
  RenderParams half = VuyaRequest(360, 240, kPal);
  // With the request's pixels shaped like the media's, the aspect cancels out and 360 / 720 and
  // 240 / 480 both give 0.5.
  half.pixelAspectRatio = {10, 11};
  const RenderParams h =
      QV::DeriveSourceParams(half, {0, 0}, {0, 0, 360, 240}, {0, 0, 720, 480}, {10, 11}, true);
  EXPECT_EQ(h.horizontalScale(), 0.5);
  EXPECT_EQ(h.verticalScale(), 0.5);
}

TEST_F(MediaProducer, FrameHashesFollowWhatChangesThePicture) {
  MediaNodeSettings s = Settings();
  const auto producer = Make(s);
  const RenderParams base = VuyaRequest(720, 480, kPal);
  // The value that each later hash is compared with. Asking twice must give the same result, or
  // the key could never find a cached frame again.
  const com::GUID reference = producer->GetFrameHash({100, 200}, base);
  EXPECT_EQ(producer->GetFrameHash({100, 200}, base), reference);
  EXPECT_NE(producer->GetFrameHash({200, 100}, base), reference) << "(a, b) is not (b, a)";
  EXPECT_NE(producer->GetFrameHash({100, 100}, base), reference);

  const struct {
    const char* name;
    // A plain function pointer is enough, since none of the lambdas captures anything.
    void (*change)(RenderParams&);
  } changes[] = {
      {"quality", [](RenderParams& p) { p.quality = kRenderQuality_Reduced; }},
      {"pixel format", [](RenderParams& p) { p.pixelFormat = kPixelFormat_BGRA_4444_8u; }},
      {"horizontal scale", [](RenderParams& p) { p.serviceValue1 = 0.5; }},
      {"vertical scale", [](RenderParams& p) { p.serviceValue2 = 0.5; }},
      {"pixel aspect",
       [](RenderParams& p) {
         p.pixelAspectRatio = {10, 11};
       }},
      {"deinterlacing", [](RenderParams& p) { p.deinterlaceQuality = 2; }},
      {"width", [](RenderParams& p) { p.width = 360; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    // Starts from a fresh copy of `base` each time, so a differing hash is due to that one change
    // and not to earlier ones.
    RenderParams changed = base;
    c.change(changed);
    EXPECT_NE(producer->GetFrameHash({100, 200}, changed), reference);
  }

  // Stills and frozen nodes show one picture whatever the instants.
  for (const bool still : {true, false}) {
    MediaNodeSettings fixed = Settings();
    fixed.still = still;
    // The two passes test separate reasons for a fixed picture: first the still flag without a
    // freeze time, then a freeze time without the flag.
    if (!still) fixed.freezeTime = 4000;
    const auto p = Make(fixed);
    // Both hashes come from one producer, and neither instant nor length of the range may enter
    // them.
    EXPECT_EQ(p->GetFrameHash({0, 0}, base), p->GetFrameHash({4000, 8000}, base));
  }
}

// A nested sequence's second cutlist is chosen by the request's selector
// alone, for the picture and for its key: were the key to take the fitted
// size into the choice, two different pictures would share one key.
TEST_F(MediaProducer, ANestedSequenceKeysTheCutlistItRenders) {
  MediaNodeSettings s = Settings();
  s.scaleToFrame = true;
  media_->sequence = true;
  // Each cutlist holds one grey node that covers the requested instant 0, with levels 40 and 200
  // far enough apart to tell from a single value.
  media_->first = framesmith_test::MakeCutlist({{0, 1000000, 0, YW::RenderableNodeRef(new GreyNode(40))}});
  media_->second = framesmith_test::MakeCutlist({{0, 1000000, 0, YW::RenderableNodeRef(new GreyNode(200))}});
  const auto producer = Make(s);
  // The request is half the media's size: the fit differs from the media's frame.
  for (const bool selector : {false, true}) {
    SCOPED_TRACE(selector ? "second cutlist" : "first cutlist");
    RenderParams request = VuyaRequest(360, 240, kPal);
    request.sequenceWidth = 720;
    request.sequenceHeight = 480;
    // Matches the size asked for: 360 / 720 and 240 / 480 are both 0.5.
    request.serviceValue1 = request.serviceValue2 = 0.5;
    request.serviceFlag = selector ? 1 : 0;
    YW::VideoFrameRef frame;
    ASSERT_EQ(producer->Render({0, 0}, request, frame), 0);
    ASSERT_TRUE(frame);
    // The first value of the top row is the grey level, which identifies the cutlist that was
    // really rendered.
    EXPECT_EQ(framesmith_test::Row(frame, 0)[0], selector ? 200 : 40);
    RenderParams other = request;
    other.serviceFlag = selector ? 0 : 1;
    // The two requests differ in the selector alone. Equal keys would let the cache hand out one
    // cutlist's picture for the other.
    EXPECT_NE(producer->GetFrameHash({0, 0}, request), producer->GetFrameHash({0, 0}, other));
  }
}

// The node freezes a request inside a still range on the range's start
// (content offset added) when the picture also holds two frames on.
TEST_F(MediaProducer, TheNodeFreezesRequestsInsideStillRanges) {
  constexpr TickTime kSecond = kTicksPerSecond;
  constexpr TickTime kMs = kTicksPerSecond / 1000;
  MediaNodeSettings s = Settings();
  s.contentOffset = 7 * kSecond;
  auto node = QV::MakeNode<QV::RenderableNodeMediaImpl>(false, true);
  // The still ranges are in the node's own time, before the content offset of 7 s is added.
  node->SetMedia(s, {{2 * kSecond, 5 * kSecond}, {8 * kSecond, 12 * kSecond}});
  node->Finalize();
  const RenderParams request = VuyaRequest(720, 480, kPal);
  // The node decides about freezing when it creates the producer, at `made`; the hash is then
  // asked at `asked`. Keeping the two apart shows whether a frozen producer ignores the later
  // instant.
  const auto hashAt = [&](TickTime made, TickTime asked) {
    QV::RenderableNodeProducerRef producer;
    node->CreateProducer(producer, {made, made}, request);
    return producer->GetFrameHash({asked, asked}, request);
  };
  // Made at 0, outside the still ranges, so this producer is not frozen and hashes the real
  // picture at 2 s. A producer frozen on the range's start must give the same hash.
  const com::GUID rangeStart = hashAt(0, 2 * kSecond);
  // Two frames on is 3.08 s, still before the end at 5 s, so the request freezes.
  EXPECT_EQ(hashAt(3 * kSecond, 3 * kSecond), rangeStart);
  EXPECT_EQ(hashAt(3 * kSecond, 4 * kSecond), rangeStart);
  // 4.95 s lies inside the range, but two frames of 40 ms later it is 5.03 s, past the end at 5 s,
  // so the node leaves the request unfrozen.
  EXPECT_NE(hashAt(4950 * kMs, 4950 * kMs), rangeStart) << "two frames on leaves the range";

  std::vector<YW::TickTimeRange> uniform;
  // The ranges come back in node time, without the 7 s offset, and cut to the span asked for: 8 to
  // 12 s becomes 8 to 10 s.
  node->GetUniformRanges(0, 10 * kSecond, uniform);
  EXPECT_EQ(uniform,
            (std::vector<YW::TickTimeRange>{{2 * kSecond, 5 * kSecond}, {8 * kSecond, 10 * kSecond}}));
}

// Offline and pending media read nothing ahead; online media hand on
// their chain's prefetches.
TEST_F(MediaProducer, OnlyOnlineMediaReadAhead) {
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    MediaNodeSettings s = Settings();
    s.offline = offline;
    TestLeafSource* leaf = nullptr;
    s.sourceChain = TestLeafSource::Create(
        kPal, 0, [](std::int64_t) { return TaggedFrame(720, 480, 1); }, &leaf);
    auto node = QV::MakeNode<QV::RenderableNodeMediaImpl>(false, true);
    // No still ranges, so nothing about this node is frozen and only the offline flag differs
    // between the passes.
    node->SetMedia(s, {});
    node->Finalize();
    QV::PrefetcherList prefetchers;
    node->Prefetch({0, 0}, VuyaRequest(720, 480, kPal), prefetchers);
    // The leaf records the prefetches that reach it: one when online, none when offline, although
    // the offline node has the same chain.
    EXPECT_EQ(leaf->prefetched.size(), offline ? 0u : 1u);
  }
}

}  // namespace

/*
 * Drives a source built over a nested sequence and checks both what it asks of the nodes below and
 * what frame comes back. The fixture lays two colour nodes into two cutlists, a Nested object
 * offers these along with a field type, and the source is created from that object. On a render,
 * the producer of the node at the requested time paints one value and logs the request in a list
 * its node shares, so a test can read the pixel and the log. Frames may outlive a test in the
 * shared cache, so the tests that render purge it before they build a fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/VideoSegments.h"
#include "Stackroot/testing/TestingCounted.h"
#include "TestFrames.h"
#include "TestNodes.h"
#include "framesmith/Inc/RenderableSource.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using QV::RenderParams;
using yulmediatypes::FrameRate;
using yulmediatypes::TickTime;

// Stands for "the request named a nested sequence" in what producers keep.
KWB::InterfaceRef<KWB::KWBUnknown> Marker() {
  // One object serves every call, since the tests look only at whether the reference is set.
  static const KWB::InterfaceRef<KWB::KWBUnknown> marker(
      new YW::CountedObject<KWB::KWBUnknown, KWB::kIID_KWBUnknown>());
  return marker;
}

// Paints its node's colour over a frame of the request's size; writes down
// the requests it was made for.
class ColourProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  ColourProducer(std::uint8_t value, std::shared_ptr<std::vector<RenderParams>> seen)
      : value_(value), seen_(std::move(seen)) {}
  std::int32_t Render(const YW::TickTimeRange&, const RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    // Kept without the nested sequence it names: the sequence holds the
    // cutlist that holds this producer's node.
    seen_->push_back(params);
    seen_->back().segments = params.segments ? Marker() : KWB::InterfaceRef<KWB::KWBUnknown>();
    frame = MakeFrame(params.pixelFormat, static_cast<std::int32_t>(params.width),
                      static_cast<std::int32_t>(params.height));
    // The value fills all three colour bytes, so byte 0 of a row is enough to tell which node
    // painted: 40 or 200.
    const std::uint8_t pixel[4] = {value_, value_, value_, 255};
    framesmith_test::Fill(frame, pixel);
    return 0;
  }
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) override {
    // Nodes of equal value give equal hashes for the same size and time, even across fixtures.
    // Only the low eight bits of the first time go in: 2100 gives 52.
    com::GUID hash;
    hash.data1 = 0xC0100000u | value_;
    hash.data2 = static_cast<std::uint16_t>(params.width);
    hash.data3 = static_cast<std::uint16_t>(params.height);
    hash.data4[0] = static_cast<std::uint8_t>(times.first);
    return hash;
  }

 private:
  std::uint8_t value_;
  std::shared_ptr<std::vector<RenderParams>> seen_;
};

class ColourNode : public framesmith_test::TestNode {
 public:
  explicit ColourNode(std::uint8_t value) : TestNode(true, true), value_(value) {}
  com::GUID GetNodeID() const override {
    com::GUID id;
    id.data1 = value_;
    return id;
  }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const RenderParams&) override {
    // The producer shares the node's list, so its requests stay readable after the producer itself
    // is gone.
    producer = QV::RenderableNodeProducerRef(new ColourProducer(value_, seen));
    return 0;
  }
  std::int32_t Prefetch(const YW::TickTimeRange& times, const RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& out) override {
    prefetchTimes.push_back(times);
    // An empty entry is enough for a test to count that this node was asked.
    out.emplace_back();
    return 0;
  }
  std::shared_ptr<std::vector<RenderParams>> seen = std::make_shared<std::vector<RenderParams>>();
  std::vector<YW::TickTimeRange> prefetchTimes;

 private:
  std::uint8_t value_;
};

// A nested sequence: two cutlists and a field type.
class Nested : public YW::IRenderableCutlistProvider, public JQ::IVideoSegments {
 public:
  Nested(YW::RenderableCutlistRef first, YW::RenderableCutlistRef second, std::uint32_t fieldType)
      : first_(std::move(first)), second_(std::move(second)), fieldType_(fieldType) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    // The casts matter: the two bases sit at different addresses within the object, and the void
    // pointer handed back carries no type by which it could be adjusted later.
    if (iid == YW::kIID_IRenderableCutlistProvider || iid == KWB::kIID_KWBUnknown)
      return static_cast<YW::IRenderableCutlistProvider*>(this);
    if (iid == JQ::kIID_IVideoSegments && fieldType_ != kNoSegments)
      return static_cast<JQ::IVideoSegments*>(this);
    return nullptr;
  }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = first_;
    return 0;
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = second_;
    return 0;
  }
  yulmediatypes::FieldType GetFieldType() override {
    return static_cast<yulmediatypes::FieldType>(fieldType_);
  }
  // None of the field types the tests pass. It makes Face refuse IVideoSegments, which gives a
  // provider that lacks that interface.
  static constexpr std::uint32_t kNoSegments = 99;

 private:
  YW::RenderableCutlistRef first_, second_;
  std::uint32_t fieldType_;
};

// The nodes come before the cutlists because members are initialised in order of declaration and
// the cutlists take the nodes' pointers.
struct Fixture {
  KWB::InterfaceRef<ColourNode> a{new ColourNode(40)};
  KWB::InterfaceRef<ColourNode> b{new ColourNode(200)};
  // First cutlist: a over [0, 1000), a gap, a again from 2000; second: b.
  YW::RenderableCutlistRef first = framesmith_test::MakeCutlist(
      {{0, 1000, 0, YW::RenderableNodeRef(a.Get())}, {2000, 3000, 500, YW::RenderableNodeRef(a.Get())}});
  YW::RenderableCutlistRef second =
      framesmith_test::MakeCutlist({{0, 3000, 0, YW::RenderableNodeRef(b.Get())}});
  // The default rate makes a frame 100 ticks long, hence a field 50 ticks long where the field
  // type splits the frame.
  QV::RenderableSourceRef Source(std::uint32_t fieldType, FrameRate rate = FrameRate::Create(100)) {
    YW::RenderableCutlistProviderRef provider(new Nested(first, second, fieldType));
    QV::RenderableSourceRef source;
    QV::RenderableCutlistSource::Create(source, provider, rate);
    return source;
  }
};

// Both scales are 64 / 1920 = 1/30, which fits the height too: 1080 / 30 = 36. A test that changes
// the height leaves these scales as they are.
RenderParams Small() {
  RenderParams p = Request();
  p.width = 64;
  p.height = 36;
  p.serviceValue1 = p.serviceValue2 = 64.0 / 1920.0;
  p.quality = yulmediatypes::kRenderQuality_Medium;
  return p;
}

TEST(RenderableCutlistSource, GapsRenderBlackAndSegmentsTheirNode) {
  // A frame left by another fixture could carry the same hash and be handed back without a call to
  // the producer, and `seen` would then stay empty.
  PQ::SharedVideoFrameCache::PurgeUnused();
  Fixture f;
  QV::RenderableSourceRef source = f.Source(0);
  const RenderParams p = Small();
  // Starts out at 4 x 4 so that the size checks below prove the render replaced the frame.
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 4, 4);
  source->Render({1500, 1500}, p, frame);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetWidth(), 64);
  EXPECT_EQ(frame->GetHeight(), 36);
  EXPECT_EQ(Row(frame, 10)[0], 0) << "black in the gap";
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> prefetches;
  source->GetPrefetches({1500, 1500}, p, prefetches);
  EXPECT_TRUE(prefetches.empty());

  source->Render({2100, 2100}, p, frame);
  ASSERT_TRUE(frame);
  EXPECT_EQ(Row(frame, 10)[0], 40);
  ASSERT_EQ(f.a->seen->size(), 1u);
  const RenderParams& seen = f.a->seen->back();
  // The render request keeps the sequence's time, while the prefetch below arrives in node time.
  EXPECT_EQ(seen.frameStart, 2100);
  EXPECT_TRUE(seen.segments) << "the nested sequence is the segments of what lies below";
  EXPECT_EQ(seen.fieldPass, 0u);
  source->GetPrefetches({2100, 2100}, p, prefetches);
  EXPECT_EQ(prefetches.size(), 1u);
  ASSERT_EQ(f.a->prefetchTimes.size(), 1u);
  // 2100 lies 100 ticks into the segment that starts at 2000, and that segment's node time begins
  // at 500: 500 + 100 = 600.
  EXPECT_EQ(f.a->prefetchTimes[0], (YW::TickTimeRange{600, 600})) << "in node time";
}

TEST(RenderableCutlistSource, SelectorPicksTheSecondCutlist) {
  PQ::SharedVideoFrameCache::PurgeUnused();
  Fixture f;
  QV::RenderableSourceRef source = f.Source(0);
  RenderParams p = Small();
  YW::VideoFrameRef frame;
  // Time 100 is covered by both cutlists, so the colour tells which one was used. 1 and 7 both
  // take the second: the selector counts as zero or not zero, not as an index.
  for (const auto& [selector, value] :
       std::vector<std::pair<std::uint8_t, int>>{{0, 40}, {1, 200}, {7, 200}}) {
    p.serviceFlag = selector;
    source->Render({100, 100}, p, frame);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Row(frame, 0)[0], value) << int(selector);
  }
}

TEST(RenderableCutlistSource, InterlacedNestedSequenceRequests) {
  struct Case {
    std::uint32_t fieldType;
    yulmediatypes::RenderQuality quality;
    std::uint32_t height;
    std::uint32_t wantWidth, wantHeight;
    double wantScale;
  };
  const double small = 64.0 / 1920.0;
  // Field types 1 and 2 need an even height, so 405 becomes 406 and the vertical scale is worked
  // out again as 406 / 1080, while 36 stays. At high quality they ask for the full 1920 x 1080 at
  // scale 1. Types 0 and 4 pass size and scale through, even an odd height or high quality.
  const std::vector<Case> cases = {
      {1, yulmediatypes::kRenderQuality_Medium, 405, 64, 406, 406.0 / 1080.0},
      {2, yulmediatypes::kRenderQuality_Medium, 405, 64, 406, 406.0 / 1080.0},
      {1, yulmediatypes::kRenderQuality_Medium, 36, 64, 36, small},
      {1, yulmediatypes::kRenderQuality_High, 405, 1920, 1080, 1.0},
      {2, yulmediatypes::kRenderQuality_High, 36, 1920, 1080, 1.0},
      {0, yulmediatypes::kRenderQuality_High, 405, 64, 405, small},
      {4, yulmediatypes::kRenderQuality_Medium, 405, 64, 405, small},
  };
  for (const Case& c : cases) {
    PQ::SharedVideoFrameCache::PurgeUnused();
    Fixture f;
    RenderParams p = Small();
    p.quality = c.quality;
    p.height = c.height;
    YW::VideoFrameRef frame;
    f.Source(c.fieldType)->Render({100, 150}, p, frame);
    // Two times were asked for, yet the node gets a single request.
    ASSERT_EQ(f.a->seen->size(), 1u);
    const RenderParams& seen = f.a->seen->back();
    EXPECT_EQ(seen.width, c.wantWidth) << c.fieldType << " q" << c.quality << " h" << c.height;
    EXPECT_EQ(seen.height, c.wantHeight) << c.fieldType << " q" << c.quality << " h" << c.height;
    EXPECT_DOUBLE_EQ(seen.serviceValue2, c.wantScale) << c.fieldType << " q" << c.quality;
    EXPECT_EQ(seen.fieldType, c.fieldType);
    ASSERT_TRUE(frame);
    // Scaled to the caller's size later, above this source.
    EXPECT_EQ(static_cast<std::uint32_t>(frame->GetHeight()), c.wantHeight);
  }
}

TEST(RenderableCutlistSource, FieldTimesAndRates) {
  Fixture f;
  struct Case {
    std::uint32_t fieldType;
    YW::TickTimeRange requested, want;
    TickTime fieldTicks;
  };
  // With 100-tick frames, type 0 rounds the first time down to its frame and uses it twice. Type 1
  // puts the second field half a frame later, 200 then 250, and type 2 swaps the two. Type 4
  // rounds each time on its own, so {250, 300} gives {200, 300}, and its rate stays that of whole
  // frames.
  const std::vector<Case> cases = {
      {0, {250, 250}, {200, 200}, 100}, {0, {250, 300}, {200, 200}, 100}, {1, {250, 250}, {200, 250}, 50},
      {2, {250, 250}, {250, 200}, 50},  {4, {250, 300}, {200, 300}, 100}, {4, {300, 250}, {300, 200}, 100},
      {4, {250, 250}, {200, 200}, 100},
  };
  for (const Case& c : cases) {
    QV::RenderableSourceRef source = f.Source(c.fieldType);
    YW::TickTimeRange out{};
    source->GetFieldTimes(c.requested, Request(), out);
    EXPECT_EQ(out, c.want) << c.fieldType;
    FrameRate rate = yulmediatypes::kFrameRate_Zero;
    EXPECT_EQ(source->GetFieldRate(rate).GetTicksPerFrame(), c.fieldTicks);
  }
  // The source can't be created without a field type to ask for: a provider lacking IVideoSegments
  // fails just as an empty provider does.
  YW::RenderableCutlistProviderRef plain(new Nested(f.first, f.second, Nested::kNoSegments));
  QV::RenderableSourceRef none;
  EXPECT_THROW(QV::RenderableCutlistSource::Create(none, plain, FrameRate::Create(100)),
               KWB::NullInterfaceException);
  EXPECT_THROW(QV::RenderableCutlistSource::Create(none, {}, FrameRate::Create(100)),
               KWB::NullInterfaceException);
}

}  // namespace

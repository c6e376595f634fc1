/*
 * Exercises a clip node from request to pixels. MediaNode plays the clip's media, and its
 * MediaProducer hands back one fixed grey frame; both note the times they were asked for.
 * ClipBuilder joins that input, a time transform, test effects and Motion and Opacity values into
 * a node. ProducerOf turns a request into a producer, whose Render maps the time, fetches the
 * input and runs the effects. Tests judge the result by pixel values, the noted times and the
 * effects' recorded calls. The two that set serviceWord2 purge the shared frame cache first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/testing/TestEffects.h"
#include "Tapewell/TimeTransform.h"
#include "TestFrames.h"
#include "TestNodes.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using JQ::testing::TestEffect;
using QV::RenderParams;
using yulmediatypes::TickTime;
using YW::TickTimeRange;

// The clip node takes the largest tick value to mean that no frame is held.
constexpr TickTime kNoHold = std::numeric_limits<TickTime>::max();

// The clip's media: a producer whose frame is grey `value`, of the given
// field type, hashed by the instants asked for.
class MediaProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  MediaProducer(YW::VideoFrameRef frame, std::vector<TickTimeRange>* rendered)
      : frame_(std::move(frame)), rendered_(rendered) {}
  // Hands out the same frame object every time rather than a copy, so a clip that wrote to its
  // input would change what later requests see.
  std::int32_t Render(const TickTimeRange& times, const RenderParams&, YW::VideoFrameRef& frame) override {
    rendered_->push_back(times);
    frame = frame_;
    return 0;
  }
  // Each time is cut to 16 bits, so instants 65536 ticks apart would share a key; the times used
  // in these tests stay well below that.
  com::GUID GetFrameHash(const TickTimeRange& times, const RenderParams&) override {
    com::GUID hash;
    hash.data1 = 0x3ED1A;
    hash.data2 = static_cast<std::uint16_t>(times.first);
    hash.data3 = static_cast<std::uint16_t>(times.second);
    // Pictures of other tests never share a key with this one's.
    hash.data4[0] = Row(frame_, 0)[0];
    hash.data4[1] = static_cast<std::uint8_t>(frame_->GetFieldType());
    return hash;
  }

 private:
  YW::VideoFrameRef frame_;
  std::vector<TickTimeRange>* rendered_;
};

// created gets the times passed to CreateProducer and rendered the times that reached Render, so a
// frame served from the cache leaves rendered unchanged. Producers write to rendered through a
// pointer, so the node must outlive them.
class MediaNode : public framesmith_test::TestNode {
 public:
  MediaNode(YW::VideoFrameRef frame, std::uint32_t flags)
      : TestNode(true, true), frame_(std::move(frame)), flags_(flags) {}
  std::uint32_t GetNodeFlags() const override { return flags_; }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const TickTimeRange& times,
                              const RenderParams&) override {
    created.push_back(times);
    producer = QV::RenderableNodeProducerRef(new MediaProducer(frame_, &rendered));
    return 0;
  }
  std::int32_t Prefetch(const TickTimeRange&, const RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    return 0;
  }
  // The picture counts as unchanging from 0 up to 50. The request is clipped to that span, and one
  // that misses it adds nothing: -10 to 90 gives 0 to 50.
  void GetUniformRanges(TickTime start, TickTime end, std::vector<TickTimeRange>& ranges) const override {
    if (start < 50 && end > 0) ranges.push_back({std::max<TickTime>(start, 0), std::min<TickTime>(end, 50)});
  }
  std::vector<TickTimeRange> created, rendered;

 private:
  YW::VideoFrameRef frame_;
  std::uint32_t flags_;
};

using JQ::testing::Value;

// The picture is filled and given its field type before it is made read-only. Blue, green and red
// are equal, so the first byte of a row is the grey value that tests compare.
YW::VideoFrameRef Grey(std::uint8_t value, std::uint32_t fieldType = 0, int width = 64, int height = 36) {
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, width, height);
  const std::uint8_t pixel[4] = {value, value, value, 255};
  framesmith_test::Fill(frame, pixel);
  frame->SetFieldType(static_cast<yulmediatypes::FieldType>(fieldType));
  frame->SetReadOnly(true);
  return frame;
}

RenderParams Small() {
  RenderParams p = Request();
  p.width = p.sequenceWidth = 64;
  p.height = p.sequenceHeight = 36;
  p.serviceValue1 = p.serviceValue2 = 1.0;
  return p;
}

// Fills a clip node as the clip assembly would.
struct ClipBuilder {
  KWB::InterfaceRef<MediaNode> media{new MediaNode(Grey(100), 0x54)};
  TickTime inputOffset = 0;
  YW::TimeTransformRef transform;
  std::vector<KWB::InterfaceRef<TestEffect>> effects;
  TickTime holdTime = kNoHold;
  bool holdFilters = false;
  bool speedChanged = false;
  std::vector<JQ::EffectParameterRef> motion, opacity;

  // The name takes the count before the push, so names run from Test.Effect0. The builder keeps a
  // reference to each effect, which lets tests inspect its calls after rendering. Unlike in a
  // plain still effect, dependsOnTime is true unless a test says otherwise.
  ClipBuilder& Effect(TestEffect::Kind kind, double amount, bool dependsOnTime = true) {
    effects.push_back(KWB::InterfaceRef<TestEffect>(
        new TestEffect("Test.Effect" + std::to_string(effects.size()), kind, amount)));
    effects.back()->dependsOnTime = dependsOnTime;
    return *this;
  }

  // Effects become operators in the order they were added, the first being applied first, so gain
  // 2 then offset 10 takes grey 100 to 210. Finalize comes last, once inputs, operators and
  // parameters are in place.
  KWB::InterfaceRef<QV::RenderableNodeClipImpl> Build() const {
    auto clip = QV::MakeNode<QV::RenderableNodeClipImpl>(transform, false, 0xFFFFFFFFu);
    clip->AddInput(inputOffset, YW::RenderableNodeRef(media.Get()));
    for (const auto& effect : effects) {
      YW::RenderableNodeRef node;
      QV::CreateEffectNode(node, JQ::VideoEffectInstanceRef(effect.Get()), {},
                           yulmediatypes::kFrameRate_VideoPAL, 0, 1000, {}, 0);
      clip->AddOperator(node);
    }
    clip->SetFrameRate(yulmediatypes::kFrameRate_VideoPAL);
    clip->SetFrameHold(holdTime, holdFilters);
    clip->SetSpeedChanged(speedChanged);
    clip->SetMotionParameters(motion);
    clip->SetOpacityParameters(opacity);
    clip->Finalize();
    return clip;
  }
};

QV::RenderableNodeProducerRef ProducerOf(const KWB::InterfaceRef<QV::RenderableNodeClipImpl>& clip,
                                         const TickTimeRange& times, const RenderParams& p) {
  QV::RenderableNodeProducerRef producer;
  clip->CreateProducer(producer, times, p);
  return producer;
}

TEST(ClipNode, PassThroughAndUniformRanges) {
  ClipBuilder b;
  b.inputOffset = 10;
  const auto clip = b.Build();
  const RenderParams p = Small();
  const QV::RenderableNodeProducerRef producer = ProducerOf(clip, {30, 30}, p);
  ASSERT_TRUE(producer);
  QV::RenderableNodeProducerRef input;
  b.media->CreateProducer(input, {20, 20}, p);
  // With no effects and no transform the clip just asks its input for 30 - 10 = 20 and adds
  // nothing to the key.
  EXPECT_EQ(producer->GetFrameHash({30, 30}, p), input->GetFrameHash({20, 20}, p)) << "the input's own key";
  YW::VideoFrameRef frame;
  EXPECT_EQ(producer->Render({30, 30}, p, frame), 0);
  EXPECT_EQ(b.media->rendered.back(), (TickTimeRange{20, 20}));
  std::vector<TickTimeRange> ranges;
  // In input time the span is -10 to 90, of which 0 to 50 is uniform; adding the offset back gives
  // 10 to 60.
  clip->GetUniformRanges(0, 100, ranges);
  EXPECT_EQ(ranges, (std::vector<TickTimeRange>{{10, 60}})) << "the input's, shifted by its offset";
  ClipBuilder fast;
  fast.speedChanged = true;
  // The list still holds the previous result and has to be emptied before the checks for
  // emptiness.
  ranges.clear();
  fast.Build()->GetUniformRanges(0, 100, ranges);
  EXPECT_TRUE(ranges.empty());
  ClipBuilder moving;
  moving.Effect(TestEffect::kGain, 2.0);
  moving.Build()->GetUniformRanges(0, 100, ranges);
  EXPECT_TRUE(ranges.empty()) << "an effect that changes over time";
}

TEST(ClipNode, HoldsWithAndWithoutHoldFilters) {
  for (bool filters : {false, true}) {
    ClipBuilder b;
    b.transform = YW::CreateTimeTransform(0, 2.0, 0, yulmediatypes::kTime_Max);
    b.holdTime = 500;
    b.holdFilters = filters;
    b.Effect(TestEffect::kOffset, 10);
    b.opacity = {Value(50), Value(18)};
    const auto clip = b.Build();
    const RenderParams p = Small();
    YW::VideoFrameRef frame;
    ProducerOf(clip, {100, 100}, p)->Render({100, 100}, p, frame);
    ASSERT_TRUE(frame);
    // The hold time is already an input time: it reaches the media as 500, not doubled by the
    // speed 2 transform.
    EXPECT_EQ(b.media->rendered.back(), (TickTimeRange{500, 500}));
    ASSERT_EQ(b.effects[0]->calls.size(), 1u);
    EXPECT_EQ(b.effects[0]->calls[0].localTime, 500);
    // The local time is held either way. The outer time runs on with the clip, 100 x 2 = 200,
    // unless the filters are held too.
    EXPECT_EQ(b.effects[0]->calls[0].outerTime, filters ? 500 : 200) << "the running, transformed time";
    // 100 plus the offset of 10: the 50 % opacity does not dim the pixels but is handed on as an
    // intrinsic parameter.
    EXPECT_EQ(Row(frame, 3)[0], 110);
    QV::IntrinsicParameters placed;
    clip->GetIntrinsicParameters(100, placed);
    auto* opacity = static_cast<JQ::testing::ConstantParameter*>(b.opacity[0].Get());
    EXPECT_EQ(opacity->asked.back(), filters ? 500 : 200);
  }
}

TEST(ClipNode, ReversedInterlacedClipRestatesTheFieldTypeOnACopy) {
  PQ::SharedVideoFrameCache::PurgeUnused();
  ClipBuilder b;
  const YW::VideoFrameRef stored = Grey(80, 1);
  b.media = KWB::InterfaceRef<MediaNode>(new MediaNode(stored, 0x54));
  b.transform = YW::CreateTimeTransform(0, -1.0, 10000, yulmediatypes::kTime_Max);
  const auto clip = b.Build();
  RenderParams p = Small();
  p.serviceWord2 = 1;  // cache the input's frames
  // The order of the two requested instants decides the type: ascending or equal instants keep the
  // stored 1, and descending ones turn it into 2.
  for (const auto& [request, want] : std::vector<std::pair<TickTimeRange, std::uint32_t>>{
           {{100, 150}, 1}, {{150, 100}, 2}, {{100, 100}, 1}}) {
    YW::VideoFrameRef frame;
    ProducerOf(clip, request, p)->Render(request, p, frame);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetFieldType(), want) << request.first << "," << request.second;
  }
  // 10000 - 100 = 9900 and 10000 - 150 = 9850, so an ascending request reaches the input
  // descending.
  EXPECT_EQ(b.media->rendered[0], (TickTimeRange{9900, 9850})) << "the mapping ran backwards";
  EXPECT_EQ(stored->GetFieldType(), 1u) << "the input's frame is never changed";
  // The cached frame keeps the field type it was inserted with.
  QV::RenderableNodeProducerRef input;
  b.media->CreateProducer(input, {9900, 9850}, p);
  // Looks the frame up under the input's own key. The cache holds the stored frame itself, so
  // changing the type in place instead of on a copy would show up here.
  const YW::VideoFrameRef cached =
      PQ::SharedVideoFrameCache::RetrieveFromCache(input->GetFrameHash({9900, 9850}, p));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached.Get(), stored.Get());
  EXPECT_EQ(cached->GetFieldType(), 1u);
}

TEST(ClipNode, StillInputsRenderAtZeroAndAreCached) {
  PQ::SharedVideoFrameCache::PurgeUnused();
  ClipBuilder b;
  // 0x5C adds bit 0x08 to the default flags. The input is then asked for time 0 whatever time the
  // clip is rendered at, so 700 and 900 share one cached frame, and the gain still runs on it: 60
  // x 2 = 120.
  b.media = KWB::InterfaceRef<MediaNode>(new MediaNode(Grey(60), 0x5C));
  b.Effect(TestEffect::kGain, 2.0);
  const auto clip = b.Build();
  RenderParams p = Small();
  p.serviceWord2 = 2;
  YW::VideoFrameRef frame;
  ProducerOf(clip, {700, 700}, p)->Render({700, 700}, p, frame);
  ProducerOf(clip, {900, 900}, p)->Render({900, 900}, p, frame);
  EXPECT_EQ(b.media->rendered.size(), 1u) << "the second frame came from the shared cache";
  EXPECT_EQ(b.media->created[0], (TickTimeRange{0, 0}));
  EXPECT_EQ(Row(frame, 0)[0], 120);
}

TEST(ClipNode, SubTreesApplyTheirFirstOperators) {
  ClipBuilder b;
  b.Effect(TestEffect::kGain, 2.0).Effect(TestEffect::kOffset, 10).Effect(TestEffect::kInvert, 0);
  const auto clip = b.Build();
  const RenderParams p = Small();
  // Gain, offset and invert do not commute: each count gives its own value.
  const int expected[] = {100, 200, 210, 45};
  ASSERT_EQ(clip->SubTreeProviders().size(), 3u);
  // Sub-tree i runs the first i operators, so sub-tree 0 is the bare input. The last expected
  // value, 255 - 210 = 45, belongs to the whole clip, which has no entry among the sub-trees.
  for (std::size_t i = 0; i < 3; ++i) {
    QV::RenderableNodeProducerRef producer;
    clip->SubTreeProviders()[i]->CreateProducer(producer, {0, 0}, p);
    YW::VideoFrameRef frame;
    ASSERT_EQ(producer->Render({0, 0}, p, frame), 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Row(frame, 5)[0], expected[i]) << "sub-tree " << i;
  }
  YW::VideoFrameRef whole;
  ProducerOf(clip, {0, 0}, p)->Render({0, 0}, p, whole);
  EXPECT_EQ(Row(whole, 5)[0], expected[3]);
  // Every operator had its input layer's renderer.
  EXPECT_TRUE(b.effects[2]->calls.back().hasLayer);
}

TEST(ClipNode, FixedInputProducers) {
  ClipBuilder b;
  b.Effect(TestEffect::kGain, 2.0).Effect(TestEffect::kOffset, 10).Effect(TestEffect::kInvert, 0);
  const auto clip = b.Build();
  const RenderParams p = Small();
  struct Case {
    std::uint32_t first, count;
    bool made;
    int value;  // of a supplied grey 50
  } const cases[] = {{1, 1, true, 60},           {0, 3, true, 145}, {3, 0, true, 50},
                     {1, 2, true, 195},          {2, 2, false, 0},  {0xFFFFFFFFu, 2, false, 0},
                     {2, 0xFFFFFFFFu, false, 0}, {4, 0, false, 0}};
  // The range must lie within the three operators; a count of 0 at position 3 is still valid and
  // returns the supplied picture. The pairs with 0xFFFFFFFF add up to 1 in 32 bits, so checking
  // just the sum would let them in. For 0+3, grey 50 becomes 100, then 110, then 255 - 110 = 145.
  for (const Case& c : cases) {
    QV::RenderableNodeProducerRef producer;
    clip->GetProducerForOperatorsWithFixedInput(producer, c.first, c.count, Grey(50), {0, 0}, p);
    EXPECT_EQ(static_cast<bool>(producer), c.made) << c.first << "+" << c.count;
    if (!producer) continue;
    YW::VideoFrameRef frame;
    ASSERT_EQ(producer->Render({0, 0}, p, frame), 0);
    EXPECT_EQ(Row(frame, 5)[0], c.value) << c.first << "+" << c.count;
    // Even one producer gives a new key on each call, so a result made from a supplied frame
    // cannot be found again by key.
    EXPECT_NE(producer->GetFrameHash({0, 0}, p), producer->GetFrameHash({0, 0}, p)) << "new each call";
  }
}

TEST(ClipNode, IntrinsicParameters) {
  struct Case {
    const char* name;
    int mode;
    float opacity, blendOpacity;
  } const cases[] = {{"normal at 50 %", 18, 0.5f, 1.0f}, {"multiply at 50 %", 5, 1.0f, 0.5f}};
  // Mode 18 puts the percentage in opacity; mode 5 puts it in blendOpacity and leaves opacity at
  // 1.
  for (const Case& c : cases) {
    ClipBuilder b;
    b.opacity = {Value(50), Value(c.mode)};
    QV::IntrinsicParameters out;
    EXPECT_EQ(b.Build()->GetIntrinsicParameters(0, out), 0);
    EXPECT_FLOAT_EQ(out.opacity, c.opacity) << c.name;
    EXPECT_FLOAT_EQ(out.blendOpacity, c.blendOpacity) << c.name;
    EXPECT_EQ(out.blendMode, static_cast<std::uint32_t>(c.mode));
  }
  for (bool uniform : {true, false}) {
    ClipBuilder b;
    b.motion = {Value(0.25, 0.25), Value(80),       Value(40), Value(uniform ? 1 : 0),
                Value(12.5),       Value(0.5, 0.2), Value(0.3)};
    QV::IntrinsicParameters out;
    b.Build()->GetIntrinsicParameters(0, out);
    EXPECT_FLOAT_EQ(out.positionX, 0.25f);
    // Vertical coordinates are flipped: 1 - 0.25 = 0.75 here, and the anchor's 0.2 becomes 0.8.
    EXPECT_FLOAT_EQ(out.positionY, 0.75f);
    EXPECT_FLOAT_EQ(out.scaleY, 0.8f);
    // The separate width of 40 counts when uniform is off; otherwise the scale of 80 serves both
    // axes.
    EXPECT_FLOAT_EQ(out.scaleX, uniform ? 0.8f : 0.4f);
    EXPECT_DOUBLE_EQ(out.rotation, 12.5);
    EXPECT_FLOAT_EQ(out.anchorX, 0.5f);
    EXPECT_FLOAT_EQ(out.anchorY, 0.8f);
    // The amount passes through a float, so the double that comes out equals 0.3f widened, not
    // 0.3.
    EXPECT_DOUBLE_EQ(out.filterAmount, static_cast<double>(0.3f));
  }
  QV::IntrinsicParameters none;
  ClipBuilder().Build()->GetIntrinsicParameters(0, none);
  EXPECT_TRUE(QV::RenderTransformEquals(none, QV::IntrinsicParameters{}));
}

TEST(ClipNode, FacesAndFlags) {
  ClipBuilder b;
  b.Effect(TestEffect::kGain, 2.0);
  const auto clip = b.Build();
  for (const com::GUID& iid :
       {QV::kIID_IRenderableNodeProducerProvider, QV::kIID_IRenderableKeyframeOwner,
        QV::kIID_IRenderableTimeTransformOwner, QV::kIID_IRenderableNodeIntrinsicParameterProvider,
        QV::kIID_IRenderableNodePrefetchProvider, QV::kCLSID_RenderableNodeClipImpl})
    EXPECT_TRUE(QV::QueryAs<KWB::KWBUnknown>(static_cast<YW::IRenderableNode*>(clip.Get()), iid));
  // The time-dependent effect takes away bit 0x08, which a clip without effects has.
  EXPECT_EQ(clip->GetOperatorFlags(), 0x04u);
  EXPECT_EQ(ClipBuilder().Build()->GetOperatorFlags(), 0x0Cu);
  EXPECT_EQ(clip->GetNodeFlags() & 0x01u, 0u);
}

}  // namespace

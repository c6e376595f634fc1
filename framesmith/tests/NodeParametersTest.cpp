/*
 * Checks the node helpers that deal with time and tracks: looking up a keyed value, shifting a
 * range, gathering track indices from a node tree, comparing object identity and reading keyframe
 * type codes. For the track tests, a stub parameter with fixed values is wrapped in effect nodes,
 * and the effects are hung on clips and compositors. The collector then walks the finished tree
 * and adds what it finds to two sets owned by the caller. Nodes are finalized after their
 * parameters, operators and inputs have been added and before they are walked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/tests/TestNodes.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using framesmith_test::Leaf;
using QV::TrackIndexSet;
using yulmediatypes::kTime_Max;
using yulmediatypes::TickTime;
using YW::RenderableNodeRef;

// A key holds from its own time up to the next one, so at 15 the value is still 1 from key 10 and
// the next change is at 20. Before the first key the value is 0. From the last key on there is no
// further change, which is reported as kTime_Max.
TEST(NodeParameters, LookupKeyedValue) {
  const YW::KeyedValueMap map{{10, 1}, {20, 2}};
  struct Case {
    TickTime t;
    std::uint32_t value;
    TickTime next;
  } const cases[] = {{5, 0, 10}, {10, 1, 20}, {15, 1, 20}, {20, 2, kTime_Max}, {25, 2, kTime_Max}};
  for (const Case& c : cases) {
    // Neither 99 nor 0 is an expected result for these variables in the table, so a lookup that
    // leaves an output untouched fails.
    std::uint32_t value = 99;
    TickTime next = 0;
    QV::LookupKeyedValue(c.t, map, value, next);
    EXPECT_EQ(value, c.value) << c.t;
    EXPECT_EQ(next, c.next) << c.t;
  }
  std::uint32_t value = 99;
  TickTime next = 0;
  QV::LookupKeyedValue(0, {}, value, next);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(next, kTime_Max);
}

// The offset is subtracted from both ends: {10, 20} less 15 gives {-5, 5}.
TEST(NodeParameters, RangesMoveAndSaturate) {
  EXPECT_EQ(QV::OffsetRange({10, 20}, 0), (YW::TickTimeRange{10, 20}));
  EXPECT_EQ(QV::OffsetRange({10, 20}, 15), (YW::TickTimeRange{-5, 5}));
  // A range running from kTime_Max back to kTime_Min stays exactly as it is, whatever the shift.
  EXPECT_EQ(QV::OffsetRange({kTime_Max, yulmediatypes::kTime_Min}, -100),
            (YW::TickTimeRange{kTime_Max, yulmediatypes::kTime_Min}));
  // The end would land five ticks past kTime_Max, so it stops there instead of overflowing, while
  // the start still moves from 0 to 10.
  EXPECT_EQ(QV::OffsetRange({0, kTime_Max - 5}, -10), (YW::TickTimeRange{10, kTime_Max}));
}

// A keyframed parameter of one kind whose keyframe at time zero holds
// `atZero` (and `later` afterwards).
class Parameter : public YW::CountedObject<YW::IKeyframedParameter, YW::kIID_IKeyframedParameter> {
 public:
  Parameter(std::uint32_t kind, std::uint32_t atZero, std::uint32_t later = 0)
      : kind_(kind), atZero_(atZero), later_(later) {}
  std::uint32_t GetParameterKind() const override { return kind_; }
  // Also checks its caller: the reserved pointer must be null and the record must report type 6,
  // the code of Keyframe<unsigned int>, because the cast below depends on it.
  std::int32_t GetKeyframeAt(TickTime time, const void* reserved, YW::KeyframeBase& keyframe) const override {
    EXPECT_EQ(reserved, nullptr);
    EXPECT_EQ(keyframe.GetValueType(), 6u);
    ++asked;
    static_cast<YW::Keyframe<unsigned int>&>(keyframe).value = time == 0 ? atZero_ : later_;
    return 0;
  }
  // Mutable because the const read above counts its calls; the tree test uses the count to prove
  // that a parameter of another kind is not read.
  mutable int asked = 0;

 private:
  std::uint32_t kind_, atZero_, later_;
};

RenderableNodeRef Effect(const char* matchName, std::vector<YW::KeyframedParameterRef> parameters,
                         std::vector<RenderableNodeRef> operators = {}) {
  auto effect = QV::MakeNode<QV::RenderableNodeEffectImpl>(matchName, false);
  for (auto& p : parameters) effect->AddKeyframedParameter(p);
  for (auto& op : operators) effect->AddOperator(op);
  effect->Finalize();
  return RenderableNodeRef(effect.Get());
}

// A parameter of kind 13 gives a track index through its value at time zero, and 0xFFFFFFFF stands
// for no track. The matte effect's indices go into both sets, other effects' into the first alone.
// In the nested case 1 comes from both effects and 6 from the inner matte, so both sets end as {1,
// 6}.
TEST(NodeParameters, TrackReferencesOfATree) {
  const char* matte = "LW.VSTL Legacy Key Track Matte";
  // Kept in a named reference so that its read count can still be checked after the loop.
  auto otherKind = KWB::InterfaceRef<Parameter>(new Parameter(9, 4));
  struct Case {
    const char* name;
    RenderableNodeRef tree;
    TrackIndexSet all, mattes;
  } const cases[] = {
      {"no keyframe owners", Leaf("m"), {}, {}},
      {"a matte without a layer",
       Effect(matte, {YW::KeyframedParameterRef(new Parameter(13, 0xFFFFFFFFu))}),
       {},
       {}},
      {"a matte on track 3", Effect(matte, {YW::KeyframedParameterRef(new Parameter(13, 3))}), {3}, {3}},
      {"another effect on track 3",
       Effect("AE.Blend", {YW::KeyframedParameterRef(new Parameter(13, 3))}),
       {3},
       {}},
      {"keyframes after zero are not read",
       Effect("AE.Blend", {YW::KeyframedParameterRef(new Parameter(13, 2, 5))}),
       {2},
       {}},
      {"another kind", Effect(matte, {YW::KeyframedParameterRef(otherKind.Get())}), {}, {}},
      {"an effect on an effect, twice the same track",
       Effect("AE.Blend", {YW::KeyframedParameterRef(new Parameter(13, 1))},
              {Effect(matte, {YW::KeyframedParameterRef(new Parameter(13, 1)),
                              YW::KeyframedParameterRef(new Parameter(13, 6))})}),
       {1, 6},
       {1, 6}},
  };
  for (const Case& c : cases) {
    TrackIndexSet all{}, mattes{};
    QV::CollectTrackReferences(c.tree, all, mattes);
    EXPECT_EQ(all, c.all) << c.name;
    EXPECT_EQ(mattes, c.mattes) << c.name;
  }
  EXPECT_EQ(otherKind->asked, 0);

  // Inputs of compositors and clips are walked too, and the sets only grow.
  auto clip = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::TimeTransformRef(), false, 0xFF);
  clip->AddInput(0, Leaf("media"));
  clip->AddOperator(Effect(matte, {YW::KeyframedParameterRef(new Parameter(13, 2))}));
  clip->Finalize();
  auto compositor = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
  compositor->AddInput(0, RenderableNodeRef(clip.Get()));
  // Slots 1 to 4 are not filled, so the walk has to get past a gap to reach this input.
  compositor->AddInput(5, Effect("AE.Blend", {YW::KeyframedParameterRef(new Parameter(13, 4))}));
  compositor->Finalize();
  // The 9 is there beforehand and must survive; the walk adds 2 from the clip's matte and 4 from
  // the blend.
  TrackIndexSet all{9}, mattes{};
  QV::CollectTrackReferences(RenderableNodeRef(compositor.Get()), all, mattes);
  EXPECT_EQ(all, (TrackIndexSet{2, 4, 9}));
  EXPECT_EQ(mattes, (TrackIndexSet{2}));
  // An empty tree is accepted quietly here, whereas the layer function on the next line must throw
  // for a null node.
  QV::CollectTrackReferences({}, all, mattes);
  EXPECT_THROW(QV::CollectLayerTrackIndices(nullptr, all), KWB::NullInterfaceException);
}

TEST(NodeParameters, IdentityOfReferences) {
  const RenderableNodeRef node = Leaf("x");
  auto prefetch =
      QV::QueryAs<QV::IRenderableNodePrefetchProvider>(node.Get(), QV::kIID_IRenderableNodePrefetchProvider);
  ASSERT_TRUE(prefetch);
  // Two interfaces of one object can sit at different addresses, so comparing the pointers would
  // wrongly call them different objects; SameObject has to see through that.
  EXPECT_NE(static_cast<void*>(prefetch.Get()), static_cast<void*>(node.Get()));
  EXPECT_TRUE(QV::SameObject(node.Get(), prefetch.Get()));
  EXPECT_TRUE(QV::SameObject(nullptr, nullptr));
  EXPECT_FALSE(QV::SameObject(nullptr, node.Get()));
  EXPECT_FALSE(QV::SameObject(node.Get(), nullptr));
  EXPECT_FALSE(QV::SameObject(node.Get(), Leaf("y").Get()));
  // Asking for an interface the node lacks gives an empty reference, and so does asking a null
  // pointer.
  EXPECT_FALSE(QV::QueryAs<YW::IRenderableCutlist>(node.Get(), YW::kIID_IRenderableCutlist));
  EXPECT_FALSE(
      QV::QueryAs<YW::IRenderableNode>(static_cast<YW::IRenderableNode*>(nullptr), YW::kIID_IRenderableNode));
}

TEST(NodeParameters, KeyframeRecords) {
  YW::Keyframe<double> k;
  EXPECT_EQ(k.time, 0);
  // The OR is zero only if both words are zero, so one check covers the two.
  EXPECT_EQ(k.word1 | k.word2, 0u);
  EXPECT_EQ(k.real1 + k.real2 + k.real3 + k.real4, 0.0);
  const std::uint32_t codes[] = {YW::Keyframe<char>().GetValueType(),
                                 YW::Keyframe<unsigned char>().GetValueType(),
                                 YW::Keyframe<short>().GetValueType(),
                                 YW::Keyframe<unsigned short>().GetValueType(),
                                 YW::Keyframe<int>().GetValueType(),
                                 YW::Keyframe<unsigned int>().GetValueType(),
                                 YW::Keyframe<std::int64_t>().GetValueType(),
                                 YW::Keyframe<std::uint64_t>().GetValueType(),
                                 YW::Keyframe<float>().GetValueType(),
                                 YW::Keyframe<double>().GetValueType(),
                                 YW::Keyframe<std::u16string>().GetValueType(),
                                 YW::Keyframe<bool>().GetValueType(),
                                 YW::Keyframe<com::GUID>().GetValueType(),
                                 YW::ArbKeyframe().GetValueType(),
                                 YW::PointKeyframe().GetValueType()};
  // The codes run from 1 to 15 in the order listed above; unsigned int sits at index 5 and so has
  // code 6, which Parameter expects.
  for (std::uint32_t i = 0; i < 15; ++i) EXPECT_EQ(codes[i], i + 1);
}

}  // namespace

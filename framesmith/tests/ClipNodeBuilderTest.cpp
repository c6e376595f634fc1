// The clip node a sequence's clip becomes: the media times its speed,
// direction and remapping ask of the input, its frame holds, its effects in
// the order they are applied, its Motion and Opacity, and the parameters
// that make up its identity.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Stackroot/testing/SequenceModel.h"
#include "Stackroot/testing/TestEffects.h"
#include "Tapewell/TimeTransform.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using JQ::testing::Clip;
using JQ::testing::ClipItem;
using JQ::testing::ClipItemRef;
using JQ::testing::Value;
using yulmediatypes::TickTime;
using YW::RenderableNodeRef;

constexpr TickTime kSecond = yulmediatypes::kTicksPerSecond;
// One twenty-fifth of kSecond. The reversed and out-point cases subtract it, or half of it for
// interlaced media.
constexpr TickTime kFrame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();

// A clip item of a clip `duration` long whose source starts at `mediaStart`.
struct Item {
  // Must be declared before clip: members initialise in this order, and the reference is bound by
  // asking this item for its clip. Tests change the clip through that reference and then call
  // Build.
  ClipItemRef item;
  Clip& clip;
  explicit Item(TickTime mediaStart = 0, TickTime duration = kSecond,
                std::vector<JQ::ClipEffectRef> effects = {})
      : item(MakeItem(mediaStart, duration, std::move(effects))), clip(static_cast<Clip&>(*item->GetClip())) {
    clip.duration = duration;
  }
  // The source spans ten seconds from mediaStart, whatever the clip's duration.
  static ClipItemRef MakeItem(TickTime mediaStart, TickTime duration,
                              std::vector<JQ::ClipEffectRef> effects) {
    JQ::ClipSourceRef source(
        new JQ::testing::Source("take", mediaStart, mediaStart + 10 * kSecond, false, true));
    return ClipItemRef(new ClipItem(0, duration, JQ::ClipRef(new Clip(source, std::move(effects)))));
  }
  // Each call creates a new node from the clip's state at that moment, so two builds can be
  // compared by node ID. The downcast relies on CreateClipNode yielding a RenderableNodeClipImpl.
  // The default track, 3, is the value the speed test looks for.
  KWB::InterfaceRef<QV::RenderableNodeClipImpl> Build(std::uint32_t track = 3) const {
    RenderableNodeRef node;
    QV::CreateClipNode(node, {}, JQ::UnknownRef(static_cast<JQ::ITrackItem*>(item.Get())), track);
    return KWB::InterfaceRef<QV::RenderableNodeClipImpl>(
        static_cast<QV::RenderableNodeClipImpl*>(node.Get()));
  }
};

std::map<std::string, std::string> Parameters(const KWB::InterfaceRef<QV::RenderableNodeClipImpl>& node) {
  YW::NodeParameterMap map;
  node->GetParameters(map);
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : map) out[key.str()] = value;
  return out;
}

// The input time the clip's producer asks for at node time `r`: the node
// time less the input's offset, through the clip's time transform.
TickTime InputTimeAt(const KWB::InterfaceRef<QV::RenderableNodeClipImpl>& node, TickTime r) {
  TickTime offset = 0;
  RenderableNodeRef input;
  EXPECT_EQ(node->GetInput(0, offset, input), 0);
  TickTime out = r - offset;
  // Without a transform the shifted time is the answer. With one, a reversed clip whose media
  // starts at 2 s has offset -2 s, so node time 0 goes into the transform as 2 s.
  if (const YW::TimeTransformRef transform = node->GetTimeTransform())
    transform->MapTime(&out, r - offset, 0);
  return out;
}

// Keeps the node's own operator order, which is the order the effects are applied in.
std::vector<std::string> OperatorNames(const KWB::InterfaceRef<QV::RenderableNodeClipImpl>& node) {
  std::vector<std::string> names;
  for (const RenderableNodeRef& op : node->OperatorNodes()) {
    std::string name;
    op->GetParameter(QV::RenderableNodeEffectImpl::FilterMatchName(), name);
    names.push_back(name);
  }
  return names;
}

// The raw pointer is kept just long enough to set dependsOnTime before the instance is wrapped in
// its references.
JQ::ClipEffectRef Drawn(const std::string& name, bool dependsOnTime = false) {
  auto* instance = new JQ::testing::TestEffect(name, JQ::testing::TestEffect::kGain, 0.5);
  instance->dependsOnTime = dependsOnTime;
  return JQ::ClipEffectRef(new JQ::testing::Effect(JQ::VideoEffectInstanceRef(instance), {}));
}

// Opacity (percent, blend mode) and Motion (position, scale, width,
// uniform, rotation, anchor, anti-flicker), each value animated or not.
JQ::ClipEffectRef Opacity(double percent, bool animated = false) {
  return JQ::ClipEffectRef(new JQ::testing::Effect(JQ::VideoEffectInstanceRef(new JQ::testing::TestEffect(
                                                       "LW.VSTL Opacity", JQ::testing::TestEffect::kGain)),
                                                   {Value(percent, 0, animated), Value(18)}));
}
// With the default scale of 100 the values leave the picture as it is and the builder drops the
// effect; a scale of 50 makes it stay.
JQ::ClipEffectRef Motion(double scale = 100) {
  return JQ::ClipEffectRef(new JQ::testing::Effect(
      JQ::VideoEffectInstanceRef(
          new JQ::testing::TestEffect("LW.VSTL Motion", JQ::testing::TestEffect::kGain)),
      {Value(0.5, 0.5), Value(scale), Value(100), Value(1), Value(0), Value(0.5, 0.5), Value(0)}));
}

TEST(ClipNodeBuilder, SpeedAndDirectionMapClipTimesOntoTheMedia) {
  const struct {
    const char* name;
    double speed;
    bool reversed;
    std::uint32_t fieldType;
    TickTime mediaStart;
    const char* speedText;
    // Node time (clip time, or media time for a clip whose input keeps
    // its own time) and the media time it shows.
    std::vector<std::pair<TickTime, TickTime>> times;
  } cases[] = {
      {"speed 2 forward", 2.0, false, 0, 0, "2", {{0, 0}, {kSecond / 2, kSecond}}},
      {"half speed from 1 s into the media",
       0.5,
       false,
       0,
       kSecond,
       "0.5",
       {{kSecond, kSecond}, {2 * kSecond, kSecond + kSecond / 2}}},
      // Reversed from the clip's end (1 s): the last field first.
      {"reversed interlaced at speed 1",
       1.0,
       true,
       2,
       2 * kSecond,
       "1",
       {{0, 3 * kSecond - kFrame / 2}, {kSecond / 2, 3 * kSecond - kSecond / 2 - kFrame / 2}}},
      {"reversed progressive at 2.5",
       2.5,
       true,
       0,
       0,
       "2.5",
       {{0, 5 * kSecond / 2 - kFrame}, {kSecond / 5, 2 * kSecond - kFrame}}},
  };
  // A forward clip is driven in media time: at half speed from 1 s, node time 2 s shows 1 + (2 -
  // 1) x 0.5 = 1.5 s. A reversed clip counts from its own start: at speed 2.5 over a 1 s clip,
  // node time 0.2 s shows 2.5 - 0.2 x 2.5 = 2 s, less one frame for progressive media; the
  // interlaced case loses half a frame.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item item(c.mediaStart);
    item.clip.speed = c.speed;
    item.clip.reversed = c.reversed;
    item.clip.fieldType = c.fieldType;
    const auto node = item.Build();
    for (const auto& [r, media] : c.times) EXPECT_EQ(InputTimeAt(node, r), media) << "at " << r;
    const auto parameters = Parameters(node);
    EXPECT_EQ(parameters.at("ClipNode::ClipSpeed"), c.speedText);
    EXPECT_EQ(parameters.at("ClipNode::ClipBackwards"), c.reversed ? "1" : "0");
    EXPECT_EQ(parameters.at("ClipNode::TrackID"), "3");
    // Without a hold the key is absent altogether, rather than present with a special value.
    EXPECT_EQ(parameters.count("ClipNode::FrameHoldAtTime"), 0u);
    // A reversed clip follows its own time: its input is offset to the
    // media start and the node is no longer bound to its source.
    TickTime offset = 1;
    RenderableNodeRef input;
    // offset starts at 1, which no case expects, so the check below also proves that GetInput
    // writes it.
    node->GetInput(0, offset, input);
    EXPECT_EQ(offset, c.reversed ? -c.mediaStart : 0);
    EXPECT_EQ((node->GetNodeFlags() & YW::kNodeFlag_SourceBound) != 0, !c.reversed);
  }
}

TEST(ClipNodeBuilder, FrameHoldsHoldAnInstantOfTheClip) {
  const struct {
    const char* name;
    std::int32_t mode;
    TickTime inPoint, outPoint;
    std::vector<std::pair<std::u16string, TickTime>> markers;
    YW::TimeTransformRef mediaToClip;
    TickTime held;
  } cases[] = {
      {"in point", JQ::kFrameHold_InPoint, 4 * kFrame, -1, {}, {}, 4 * kFrame},
      {"out point at 10 s: its last frame",
       JQ::kFrameHold_OutPoint,
       0,
       10 * kSecond,
       {},
       {},
       10 * kSecond - kFrame},
      {"out point past the clip: the last frame, not one past it",
       JQ::kFrameHold_OutPoint,
       0,
       30 * kSecond,
       {},
       {},
       20 * kSecond - kFrame},
      {"in point before the clip", JQ::kFrameHold_InPoint, -kSecond, -1, {}, {}, 0},
      {"marker 0 through the media mapping",
       JQ::kFrameHold_Marker,
       kFrame,
       -1,
       {{u"1", 9 * kSecond}, {u"0", 6 * kSecond}},
       YW::CreateTimeTransform(0, 0.5, 0, 0),
       2 * kSecond},
      {"no marker 0: the in point", JQ::kFrameHold_Marker, kFrame, -1, {{u"1", 9 * kSecond}}, {}, kFrame},
  };
  // The held time is in clip time and stays within the 20 s clip: an out point of 30 s gives 20 s
  // less a frame, and an in point of -1 s gives 0. In the marker case, 6 s lies 4 s past the media
  // start, and the 0.5 mapping turns that into 2 s. The marker is found by its name "0", not by
  // its place in the list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item item(2 * kSecond, 20 * kSecond);
    item.clip.holdMode = c.mode;
    item.clip.inPoint = c.inPoint;
    item.clip.outPoint = c.outPoint;
    item.clip.markers = c.markers;
    item.clip.mediaTimeTransform = c.mediaToClip;
    item.clip.holdFilters = true;
    // Set for the marker cases alone, so that both values of the parameter are seen.
    item.clip.holdDeinterlace = c.mode == JQ::kFrameHold_Marker;
    const auto node = item.Build();
    const auto parameters = Parameters(node);
    EXPECT_EQ(parameters.at("ClipNode::FrameHoldAtTime"), std::to_string(c.held));
    EXPECT_EQ(parameters.at("ClipNode::FrameHoldFilters"), "1");
    EXPECT_EQ(parameters.at("ClipNode::FrameHoldDeinterlace"), c.mode == JQ::kFrameHold_Marker ? "1" : "0");
    // The input is asked for the media instant the clip shows then.
    EXPECT_EQ(node->GetFrameHoldTime(), 2 * kSecond + c.held);
    EXPECT_TRUE(node->GetFrameHoldFilters());
  }
  // Another held instant is another node.
  Item a(0, 20 * kSecond), b(0, 20 * kSecond);
  // Both hold their in point and differ just in where it lies, so the held instant alone has to
  // separate the IDs.
  a.clip.holdMode = b.clip.holdMode = JQ::kFrameHold_InPoint;
  b.clip.inPoint = kFrame;
  EXPECT_NE(a.Build()->GetNodeID(), b.Build()->GetNodeID());
  Item none(0, 20 * kSecond);
  // A clip with no hold reports kTime_Max, so that value must be read as "no hold" and not as an
  // instant.
  EXPECT_EQ(none.Build()->GetFrameHoldTime(), yulmediatypes::kTime_Max);
}

TEST(ClipNodeBuilder, EffectsRunLastFirstAndMotionAndOpacityOnlyWhenTheyChangeThePicture) {
  const struct {
    const char* name;
    std::vector<JQ::ClipEffectRef> effects;
    std::vector<std::string> operators;
  } cases[] = {
      {"A, B, C apply as C, B, A", {Drawn("A"), Drawn("B"), Drawn("C")}, {"C", "B", "A"}},
      {"intrinsics at their defaults are left out",
       {Drawn("A"), Opacity(100), Motion(), Drawn("B")},
       {"B", "A"}},
      {"opacity at 50 %: Motion and Opacity after the others, Motion first",
       {Opacity(50), Drawn("A"), Motion(), Drawn("B")},
       {"B", "A", "LW.VSTL Motion", "LW.VSTL Opacity"}},
      {"a scaled motion adds opacity too", {Motion(50), Opacity(100)}, {"LW.VSTL Motion", "LW.VSTL Opacity"}},
      {"animated opacity, even at 100 %", {Opacity(100, true)}, {"LW.VSTL Opacity"}},
  };
  // Ordinary effects run from last to first, then Motion and Opacity follow in that order,
  // wherever they stood in the clip's list. When a clip has both, a change to one brings in the
  // other even at its defaults, as Motion is beside 50 % opacity.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item item(kSecond, kSecond, c.effects);
    const auto node = item.Build();
    EXPECT_EQ(OperatorNames(node), c.operators);
    // There is one sub-tree for each operator, giving the picture as it stands before that
    // operator runs.
    EXPECT_EQ(node->SubTreeProviders().size(), c.operators.size());
  }
  // Muted and switched-off effects are not applied.
  auto muted = Drawn("M");
  static_cast<JQ::testing::Effect&>(*muted).muted = true;
  auto off = Drawn("D");
  static_cast<JQ::testing::Effect&>(*off).disabled = true;
  // Neither flagged effect leaves an operator behind, so A, which stood between them, is alone.
  EXPECT_EQ(OperatorNames(Item(0, kSecond, {muted, Drawn("A"), off}).Build()), std::vector<std::string>{"A"});
  // Opacity at 50 % reaches the compositor through the node.
  QV::IntrinsicParameters shown;
  Item(0, kSecond, {Opacity(50)}).Build()->GetIntrinsicParameters(0, shown);
  EXPECT_FLOAT_EQ(shown.opacity, 0.5f);
  // An effect that depends on time makes the clip follow its own time.
  TickTime offset = 0;
  RenderableNodeRef input;
  // The media starts at 1 s, and the offset of minus that amount is the same one a reversed clip
  // gets.
  Item(kSecond, kSecond, {Drawn("T", true)}).Build()->GetInput(0, offset, input);
  EXPECT_EQ(offset, -kSecond);
}

TEST(ClipNodeBuilder, TimeRemappingComesAfterTheSpeedAndEntersTheIdentity) {
  Item plain, remapped, disabled, other;
  remapped.clip.speed = 2.0;
  // Kept in a local so that the test can compare pointers later and see that the node exposes this
  // very parameter.
  const auto keyframes = YW::KeyframedParameterRef(JQ::testing::Value(1).Get());
  remapped.clip.remapping = JQ::TimeRemappingRef(
      new JQ::testing::TimeRemapping(YW::CreateTimeTransform(0, 1.0, kSecond, 0), "0:1;1:2"));
  static_cast<JQ::testing::TimeRemapping&>(*remapped.clip.remapping).keyframes = keyframes;
  // Keeps its speed, unlike remapped, so that the remapping alone separates its ID from plain's.
  other.clip.remapping = JQ::TimeRemappingRef(
      new JQ::testing::TimeRemapping(YW::CreateTimeTransform(0, 1.0, kSecond, 0), "0:1;1:3"));
  disabled.clip.remapping = JQ::TimeRemappingRef(
      new JQ::testing::TimeRemapping(YW::CreateTimeTransform(0, 1.0, kSecond, 0), "0:1;1:2", true));
  // The order shows in the numbers: speed first gives 0.25 x 2 + 1 = 1.5 s, while the remapping
  // first would give (0.25 + 1) x 2 = 2.5 s.
  const auto node = remapped.Build();
  // Speed 2 first, then the remapping's shift by 1 s.
  EXPECT_EQ(InputTimeAt(node, kSecond / 4), kSecond + kSecond / 2);
  const auto parameters = Parameters(node);
  EXPECT_EQ(parameters.at("ClipNode::TimeRemapping"), "0:1;1:2");
  const auto* owned = node->GetKeyframes();
  ASSERT_NE(owned, nullptr);
  ASSERT_EQ(owned->size(), 1u);
  EXPECT_EQ(owned->at(0).Get(), keyframes.Get());
  // A remapping that is off changes nothing.
  const auto off = disabled.Build();
  EXPECT_EQ(Parameters(off).count("ClipNode::TimeRemapping"), 0u);
  // With the remapping off the node still returns a list, and it is empty.
  EXPECT_TRUE(off->GetKeyframes()->empty());
  EXPECT_EQ(off->GetNodeID(), plain.Build()->GetNodeID());
  EXPECT_NE(other.Build()->GetNodeID(), plain.Build()->GetNodeID());
}

// GetParameters reports the TrackID, yet it leaves the ID alone, so equal clips on tracks 1 and 7
// share one ID.
TEST(ClipNodeBuilder, TheTrackIsNoPartOfTheIdentityAndTheSpeedIs) {
  Item a, b, fast;
  fast.clip.speed = 2.0;
  EXPECT_EQ(a.Build(1)->GetNodeID(), b.Build(7)->GetNodeID());
  EXPECT_NE(a.Build(1)->GetNodeID(), fast.Build(1)->GetNodeID());
}

}  // namespace

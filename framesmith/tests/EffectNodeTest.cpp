#include <gtest/gtest.h>

#include <random>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/SequenceModel.h"
#include "Stackroot/testing/TestEffects.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "TestFrames.h"
#include "TestNodes.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using JQ::testing::TestEffect;
using JQ::testing::TestParameter;
using QV::RenderParams;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;
using YW::TickTimeRange;

// A track of a sequence: its index and its cutlist.
class Track : public JQ::ITrack, public YW::IRenderableCutlistProvider {
 public:
  Track(std::uint32_t index, YW::RenderableCutlistRef cutlist)
      : index_(index), cutlist_(std::move(cutlist)) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    if (iid == JQ::kIID_ITrack || iid == KWB::kIID_KWBUnknown) return static_cast<JQ::ITrack*>(this);
    if (iid == YW::kIID_IRenderableCutlistProvider) return static_cast<YW::IRenderableCutlistProvider*>(this);
    return nullptr;
  }
  std::uint32_t GetTrackIndex() const override { return index_; }
  bool IsTrackHidden() const override { return false; }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = cutlist_;
    return 0;
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = cutlist_;
    return 0;
  }

 private:
  std::uint32_t index_;
  YW::RenderableCutlistRef cutlist_;
};

// A track list that returns whatever the test put into tracks, in that order; an empty one stands
// for a sequence in which no layer can be found.
class Sequence : public YW::CountedObject<JQ::ITrackList, JQ::kIID_ITrackList> {
 public:
  std::vector<JQ::UnknownRef> GetTracks() const override { return tracks; }
  std::vector<JQ::UnknownRef> tracks;
};

// The defaults describe an effect ten seconds long, starting at 0, without parameters or sequence.
// The instance has no default, and Node() throws while it is empty.
struct Effect {
  KWB::InterfaceRef<TestEffect> instance;
  std::vector<JQ::EffectParameterRef> parameters;
  JQ::UnknownRef sequence;
  std::uint32_t ownTrack = 0;
  TickTime start = 0;
  TickTime duration = 10 * kTicksPerSecond;

  // Builds a new node on each call, so a test can change the settings and compare the nodes made
  // before and after.
  YW::RenderableNodeRef Node() const {
    YW::RenderableNodeRef node;
    QV::CreateEffectNode(node, JQ::VideoEffectInstanceRef(instance.Get()), parameters,
                         yulmediatypes::kFrameRate_VideoPAL, start, duration, sequence, ownTrack);
    return node;
  }
};

Effect Gain(double amount = 1.0, const char* matchName = "Test.Gain") {
  Effect e;
  e.instance = KWB::InterfaceRef<TestEffect>(new TestEffect(matchName, TestEffect::kGain, amount));
  return e;
}

std::string Parameter(const YW::RenderableNodeRef& node, const char* key) {
  std::string value;
  if (node->GetParameter(KWB::ImmutableString(key), value) < 0) return "<none>";
  return value;
}

TEST(EffectNode, ParameterTexts) {
  const YW::RenderableCutlistRef cutlist =
      framesmith_test::MakeCutlist({{0, 100, 0, framesmith_test::Leaf("on track 2")}});
  KWB::InterfaceRef<Sequence> sequence(new Sequence);
  // Track numbers 0 and 2 leave a gap, so the lookup must go by the number a track reports and not
  // by its place in the list. The cast chooses one of the two interface bases for the reference.
  for (Track* track : {new Track(0, {}), new Track(2, cutlist)})
    sequence->tracks.push_back(JQ::UnknownRef(static_cast<JQ::ITrack*>(track)));
  Effect e = Gain();
  e.instance->opaque = {0x00, 0xAB, 0x7F};
  e.instance->runtimeID = 17;
  e.sequence = JQ::UnknownRef(sequence.Get());
  e.ownTrack = 0;
  // One plain value and four layers: unset (0xFFFFFFFF), the effect's own track 0, track 2 with a
  // cutlist, and track 9, which is not in the sequence. In the hash text they become Not Set,
  // Self, the cutlist's hash and a zero GUID.
  e.parameters = {JQ::EffectParameterRef(new TestParameter("0.5")), TestParameter::Layer(0xFFFFFFFFu),
                  TestParameter::Layer(0), TestParameter::Layer(2), TestParameter::Layer(9)};
  const YW::RenderableNodeRef node = e.Node();
  EXPECT_EQ(Parameter(node, "EffectNode::FilterMatchName"), "Test.Gain");
  // The text starts with the number of parameters, then one line for each. A layer shows just the
  // word layer, because which track it means is told by the input hashes.
  EXPECT_EQ(Parameter(node, "EffectNode::FilterParams"), "5\n0.5\nlayer\nlayer\nlayer\nlayer\n");
  // Two lower-case hex digits for each byte, leading zeros kept: 0x00, 0xAB, 0x7F give 00ab7f.
  EXPECT_EQ(Parameter(node, "EffectNode::FilterOpaqueData"), "00ab7f");
  EXPECT_EQ(Parameter(node, "EffectNode::RuntimeInstanceID"), "17");
  EXPECT_EQ(Parameter(node, "EffectNode::EffectDuration"), "<none>") << "the effect does not depend on time";
  EXPECT_EQ(Parameter(node, "EffectNode::LayerInputHashes"),
            "Not Set;Self;" + cutlist->GetHash().ToString() + ";" + com::GUID{}.ToString() + ";");

  // Time, Motion, omitted opaque data.
  Effect timed = Gain();
  // The duration appears once the effect depends on time; it is in ticks, here ten seconds' worth.
  timed.instance->dependsOnTime = true;
  timed.instance->opaque = {1};
  timed.instance->omitsOpaque = true;
  EXPECT_EQ(Parameter(timed.Node(), "EffectNode::EffectDuration"), std::to_string(10 * kTicksPerSecond));
  EXPECT_EQ(Parameter(timed.Node(), "EffectNode::FilterOpaqueData"), "<none>");
  Effect motion = Gain(1.0, "LW.VSTL Motion");
  motion.instance->opaque = {1};
  // For the built-in Motion effect the opaque bytes are left out by name, without the instance
  // asking for it.
  EXPECT_EQ(Parameter(motion.Node(), "EffectNode::FilterOpaqueData"), "<none>");
  EXPECT_EQ(Parameter(motion.Node(), "EffectNode::FilterParams"), "0\n");
  // An Effect without an instance is refused when the node is created, not later at the first use.
  EXPECT_THROW(Effect{}.Node(), KWB::NullInterfaceException);
}

TEST(EffectNode, IdentityFollowsSettingsNotTheRuntimeId) {
  // Gives the id of a node with these parameter texts. Each call makes a new effect and node, so
  // equal ids can't come from a shared object.
  auto id = [](std::vector<std::string> texts, std::int32_t runtime = 1) {
    Effect e = Gain();
    e.instance->runtimeID = runtime;
    for (const std::string& t : texts) e.parameters.push_back(JQ::EffectParameterRef(new TestParameter(t)));
    return e.Node()->GetNodeID();
  };
  // The runtime id is readable as a parameter but must stay out of the identity, or the same
  // effect would get a new id, and miss its cached frames, whenever the number changed.
  EXPECT_EQ(id({"a", "b"}, 1), id({"a", "b"}, 99));
  EXPECT_NE(id({"a", "b"}), id({"a", "c"}));
  // Values holding the separator: different settings, different nodes.
  EXPECT_NE(id({"a\nb", "c"}), id({"a", "b\nc"}));
  // The first text holds a backslash and the letter n, the second a real newline. If newlines were
  // escaped but backslashes were not, both would be written alike.
  EXPECT_NE(id({"a\\nb"}), id({"a\nb"}));
  // Here a backslash sits at the end of one value or at the start of the next. Doubling it keeps
  // the border between the values clear.
  EXPECT_NE(id({"x\\", "y"}), id({"x", "\\y"}));
  Effect e = Gain();
  e.parameters = {JQ::EffectParameterRef(new TestParameter("a\nb\\c"))};
  // The newline is written as a backslash and n, and the backslash as two, so each parameter stays
  // on one line after the count.
  EXPECT_EQ(Parameter(e.Node(), "EffectNode::FilterParams"), "1\na\\nb\\\\c\n");
}

TEST(EffectNode, FlagsAndFaces) {
  KWB::InterfaceRef<Sequence> sequence(new Sequence);
  struct Case {
    const char* name;
    std::vector<JQ::EffectParameterRef> parameters;
    bool dependsOnTime;
    std::uint32_t flags;
  };
  // 0x4C is 0x40 + 0x08 + 0x04. Time dependence, from a parameter or from the instance, clears
  // 0x08 and leaves 0x44. An unset layer clears 0x40 and leaves 0x0C. A layer on the own track
  // clears both.
  const std::vector<Case> cases = {
      {"still, no layer", {JQ::EffectParameterRef(new TestParameter("1"))}, false, 0x4C},
      {"changes over time", {JQ::EffectParameterRef(new TestParameter("1", true))}, false, 0x44},
      {"instance depends on time", {}, true, 0x44},
      {"unset layer", {TestParameter::Layer(0xFFFFFFFFu)}, false, 0x0C},
      {"own track", {TestParameter::Layer(3)}, false, 0x04},
  };
  for (const Case& c : cases) {
    Effect e = Gain();
    e.instance->dependsOnTime = c.dependsOnTime;
    e.parameters = c.parameters;
    e.sequence = JQ::UnknownRef(sequence.Get());
    e.ownTrack = 3;
    const YW::RenderableNodeRef node = e.Node();
    EXPECT_EQ(node->GetNodeFlags(), c.flags) << c.name;
    // The sequence has no tracks here, so Self must come from comparing the number with ownTrack
    // and not from finding the track.
    if (c.flags == 0x04) {
      EXPECT_EQ(Parameter(node, "EffectNode::LayerInputHashes"), "Self;");
    }
  }
  const YW::RenderableNodeRef node = Gain().Node();
  // This node has no layer input and does not offer the prefetch interface. The keyframe owner is
  // there even without keyframes, and its list is empty but not null.
  EXPECT_FALSE(
      QV::QueryAs<QV::IRenderableNodePrefetchProvider>(node.Get(), QV::kIID_IRenderableNodePrefetchProvider));
  auto owner = QV::RequireAs<QV::IRenderableKeyframeOwner>(node.Get(), QV::kIID_IRenderableKeyframeOwner);
  EXPECT_EQ(owner->GetKeyframes()->size(), 0u);
}

TEST(EffectNode, OperatorsAndTheirHashes) {
  const RenderParams p = Request();
  QV::RenderableNodeOperatorRef op;
  // For these two names the node still has the provider interface, but CreateOperator leaves the
  // operator empty, so a caller must test for it.
  for (const char* builtIn : {"LW.VSTL Motion", "LW.VSTL Opacity"}) {
    const YW::RenderableNodeRef node = Gain(1.0, builtIn).Node();
    auto provider = QV::RequireAs<QV::IRenderableNodeOperatorProvider>(
        node.Get(), QV::kIID_IRenderableNodeOperatorProvider);
    provider->CreateOperator(op, {0, 0}, p);
    EXPECT_FALSE(op) << builtIn;
  }
  // Flag 8 (nothing changes with time): the hash is blind to the instants.
  Effect still = Gain();
  const YW::RenderableNodeRef stillNode = still.Node();
  ASSERT_EQ(stillNode->GetNodeFlags() & 8u, 8u);
  QV::RequireAs<QV::IRenderableNodeOperatorProvider>(stillNode.Get(),
                                                     QV::kIID_IRenderableNodeOperatorProvider)
      ->CreateOperator(op, {0, 0}, p);
  ASSERT_TRUE(op);
  // The effect is the same at all times, so frames made at different instants can share one cache
  // entry.
  EXPECT_EQ(op->GetOperatorHash({0, 0}, p), op->GetOperatorHash({500, 900}, p));
  RenderParams other = p;
  // Settings of the request that can change the pixels must change the hash, or a frame made with
  // one setting would be served for another.
  other.serviceValue2 = 0.25;
  EXPECT_NE(op->GetOperatorHash({0, 0}, p), op->GetOperatorHash({0, 0}, other));
  other = p;
  other.deinterlaceQuality = 1;
  EXPECT_NE(op->GetOperatorHash({0, 0}, p), op->GetOperatorHash({0, 0}, other));
  Effect moving = Gain();
  moving.instance->dependsOnTime = true;
  // The node is a temporary and is released at the end of this statement, while the operator is
  // used after it. An operator therefore has to hold whatever it needs itself.
  QV::RequireAs<QV::IRenderableNodeOperatorProvider>(moving.Node().Get(),
                                                     QV::kIID_IRenderableNodeOperatorProvider)
      ->CreateOperator(op, {0, 0}, p);
  EXPECT_NE(op->GetOperatorHash({0, 0}, p), op->GetOperatorHash({500, 900}, p));
}

// Three clocks are kept apart here: the outer time is 7 s, the local time 5 s and the effect's
// start 2 s. With different values, a mix-up shows in the recorded call.
TEST(EffectNode, ApplyMatchesNumpy) {
  Effect e = Gain(1.37);
  e.start = 2 * kTicksPerSecond;
  const YW::RenderableNodeRef node = e.Node();
  RenderParams p = Request();
  p.width = 48;
  p.height = 27;
  p.sequenceWidth = 48;
  p.sequenceHeight = 27;
  p.serviceValue1 = 0.5;
  p.serviceValue2 = 0.75;
  p.frameStart = 7 * kTicksPerSecond;
  p.frameEnd = 7 * kTicksPerSecond;
  QV::RenderableNodeOperatorRef op;
  QV::RequireAs<QV::IRenderableNodeOperatorProvider>(node.Get(), QV::kIID_IRenderableNodeOperatorProvider)
      ->CreateOperator(op, {0, 0}, p);
  ASSERT_TRUE(op);
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(223);
  YW::VideoFrameRef input = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, 48, 27);
  for (int y = 0; y < 27; ++y)
    for (int x = 0; x < 48 * 4; ++x) Row(input, y)[x] = static_cast<std::uint8_t>(random() % 256);
  YW::VideoFrameRef output;
  const TickTime local = 5 * kTicksPerSecond;
  ASSERT_EQ(op->Apply({local, local}, {p.frameStart, p.frameEnd}, p, yulmediatypes::kFrameRate_VideoPAL,
                      input, {}, output),
            0);
  ASSERT_TRUE(output);
  ASSERT_EQ(e.instance->calls.size(), 1u);
  const TestEffect::Call& call = e.instance->calls[0];
  // Local time less the start, 5 s - 2 s = 3 s, at 25 frames per second is frame 75. The duration
  // of 10 s gives 250 frames.
  EXPECT_EQ(call.frame, 75) << "3 s after the effect's start at 25 fps";
  EXPECT_EQ(call.durationFrames, 250);
  EXPECT_EQ(call.localTime, local);
  EXPECT_EQ(call.outerTime, p.frameStart);
  EXPECT_EQ(call.info.right, 48u);
  EXPECT_EQ(call.info.bottom, 27u);
  EXPECT_FALSE(call.info.flag);
  // The scale is serviceValue1. serviceValue2 was set to 0.75 so that taking the wrong one would
  // fail here.
  EXPECT_FLOAT_EQ(call.info.scale, 0.5f);
  EXPECT_EQ(call.info.time, p.frameStart);
  std::string bytes;
  // Input first, then output, with rows cut to 48 * 4 bytes so that no padding gets in. The model
  // reads this as 2 frames of 27 x 48 x 4 and relies on that order.
  for (const YW::VideoFrameRef& f : {input, output})
    for (int y = 0; y < 27; ++y) bytes.append(reinterpret_cast<const char*>(Row(f, y)), 48 * 4);
  // Multiplies the colours by 1.37, rounds halves up and limits them to 0 to 255, while alpha
  // stays: 100 becomes 137, and 200 becomes 274 and so 255. It prints the largest difference
  // found.
  const char* const model = R"(
import sys, numpy as np
d = np.fromfile(sys.argv[1], np.uint8).reshape(2, 27, 48, 4).astype(np.float64)
want = d[0].copy()
want[:, :, :3] = np.clip(np.floor(d[0][:, :, :3] * 1.37 + 0.5), 0, 255)
print(int(np.abs(want - d[1]).max()))
)";
  int status = -1;
  const std::string verdict = framesmith_test::RunPythonJudge("effect_apply", model, bytes, &status);
  ASSERT_EQ(status, 0);
  // One level of difference is allowed, for an effect that rounds in another way than the model.
  EXPECT_LE(std::stoi(verdict), 1);

  // The instance's result is handed back.
  e.instance->failure = -7;
  EXPECT_EQ(op->Apply({local, local}, {0, 0}, p, yulmediatypes::kFrameRate_VideoPAL, input, {}, output), -7);
}

// Hands out a frame that shows the time it was made for.
class TimeProducer : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  std::int32_t Render(const TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    seenTimes->push_back(times);
    seenParams->push_back(params.fieldTimes());
    frame = MakeFrame(params.pixelFormat, static_cast<std::int32_t>(params.width),
                      static_cast<std::int32_t>(params.height));
    const std::uint8_t pixel[4] = {100, 100, 100, 255};
    framesmith_test::Fill(frame, pixel);
    return 0;
  }
  com::GUID GetFrameHash(const TickTimeRange& times, const RenderParams&) override {
    com::GUID hash;
    hash.data1 = 0x5B7E;
    hash.data2 = static_cast<std::uint16_t>(times.first / kTicksPerSecond);
    return hash;
  }
  // Both pointers are without a value until CreateProducer sets them. The lists belong to the
  // SubtreeNode, which must outlive its producers.
  std::vector<TickTimeRange>* seenTimes;
  std::vector<TickTimeRange>* seenParams;
};

// Plays the node below the subtree renderer. It logs the times it is asked for, makes a producer
// or none as told, and also answers for the placement parameters.
class SubtreeNode : public framesmith_test::TestNode, public QV::IRenderableNodeIntrinsicParameterProvider {
 public:
  explicit SubtreeNode(bool produces) : TestNode(true, false), produces_(produces) {}
  // Both bases declare the counting methods. Sending them to TestNode keeps one count for the
  // object, whichever interface the caller holds.
  std::int32_t AddRef() override { return TestNode::AddRef(); }
  std::int32_t Release() override { return TestNode::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == QV::kIID_IRenderableNodeIntrinsicParameterProvider) {
      *object = static_cast<QV::IRenderableNodeIntrinsicParameterProvider*>(this);
      // The caller receives a counted reference, so the count goes up before the pointer is handed
      // over.
      AddRef();
      return 0;
    }
    return TestNode::QueryInterface(iid, object);
  }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const TickTimeRange& times,
                              const RenderParams&) override {
    created.push_back(times);
    if (!produces_) return 0;
    auto* made = new TimeProducer;
    made->seenTimes = &rendered;
    made->seenParams = &params;
    producer = QV::RenderableNodeProducerRef(made);
    return 0;
  }
  std::int32_t Prefetch(const TickTimeRange&, const RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    return 0;
  }
  std::int32_t GetIntrinsicParameters(const TickTime&, QV::IntrinsicParameters& out) override {
    QV::MakeDefaultIntrinsicParameters(out);
    // A half opacity is written although the call fails. A renderer that ignored the result would
    // halve the grey of 100, which the pixel check in the test would catch.
    out.opacity = 0.5f;
    return -1;  // failing: the defaults stand in
  }
  std::vector<TickTimeRange> created, rendered, params;

 private:
  bool produces_;
};

TEST(SubtreeRenderer, RendersTheRequestMovedToTheTime) {
  PQ::SharedVideoFrameCache::PurgeUnused();
  const TickTime s = kTicksPerSecond;
  // The second round has its instants in reverse order, as fields may come. The pair for the
  // producer moves until its earlier instant is at 20 s, keeping its order: 11 s, 10 s becomes 21
  // s, 20 s.
  for (const auto& [made, want] : std::vector<std::pair<TickTimeRange, TickTimeRange>>{
           {{10 * s, 11 * s}, {20 * s, 21 * s}}, {{11 * s, 10 * s}, {21 * s, 20 * s}}}) {
    KWB::InterfaceRef<SubtreeNode> node(new SubtreeNode(true));
    RenderParams p = Request();
    p.setFieldTimes(made);
    QV::SubTreeRenderRef subtree;
    QV::CreateSubtreeRenderer(subtree, p, YW::RenderableNodeRef(node.Get()), made, 0);
    YW::VideoFrameRef frame;
    EXPECT_EQ(subtree->RenderSubTree(20 * s, frame), QV::kResult_SubTreeRendered);
    ASSERT_TRUE(frame);
    // One producer is made for one render; a second entry would mean that the node was asked
    // twice.
    ASSERT_EQ(node->created.size(), 1u);
    EXPECT_EQ(node->created[0], want);
    ASSERT_EQ(node->params.size(), 1u);
    // The request's own instants move by the time past the pair's first.
    const TickTime moved = 20 * s - made.first;
    EXPECT_EQ(node->params[0], (TickTimeRange{made.first + moved, made.second + moved}));
    EXPECT_EQ(Row(frame, 10)[0], 100) << "a failing placement leaves the defaults";
  }
  // An offset moves the request back; a node that makes no producer gives
  // the black frame; no node gives nothing.
  KWB::InterfaceRef<SubtreeNode> none(new SubtreeNode(false));
  RenderParams p = Request();
  QV::SubTreeRenderRef subtree;
  // With an offset of 3 s, asking for 5 s reaches the node as 5 - 3 = 2 s.
  QV::CreateSubtreeRenderer(subtree, p, YW::RenderableNodeRef(none.Get()), {0, 0}, 3 * s);
  YW::VideoFrameRef frame;
  EXPECT_EQ(subtree->RenderSubTree(5 * s, frame), QV::kResult_SubTreeRendered);
  EXPECT_EQ(none->created.back(), (TickTimeRange{2 * s, 2 * s}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetWidth(), static_cast<std::int32_t>(p.width));
  EXPECT_EQ(Row(frame, 0)[0], 0) << "black";
  // The frame still holds the black picture from the call before, so the renderer must clear it as
  // well as report that there is nothing.
  QV::CreateSubtreeRenderer(subtree, p, YW::RenderableNodeRef(), {0, 0}, 0);
  EXPECT_EQ(subtree->RenderSubTree(0, frame), QV::kResult_SubTreeNothing);
  EXPECT_FALSE(frame);
}

}  // namespace

// The transition node's parameters, identity and inputs, and its producer
// drawing test transitions between rendered, supplied or missing inputs.
#include <gtest/gtest.h>

#include <string>

#include "Stackroot/testing/TestTransitions.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "framesmith/Inc/TransitionNodeProducer.h"
#include "framesmith/tests/SourceTestKit.h"

namespace framesmith_test {
namespace {

using JQ::testing::TestTransition;
using JQ::testing::TestTransitionItem;
using JQ::testing::TransitionKind;
using Range = YW::TickTimeRange;

// One frame at this rate is a whole number of ticks. A one-second transition lasts 254016000000
// ticks, so a frame is 10160640000 and a time of 2.4 s falls exactly on frame 60.
const yulmediatypes::FrameRate k25{25, 1};
// FrameProducer hands back its stored frame whatever size is asked for, so Request has to ask for
// this same 64 by 36.
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 36;

// A VUYA frame of a pattern numpy can make again: (7x + 13y + 29c + seed)
// mod 256.
YW::VideoFrameRef Pattern(int seed) {
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_VUYA_4444_8u, kWidth, kHeight);
  // Neighbouring columns, rows and channels differ by 7, 13 and 29, so a shifted or swapped sample
  // shows. With seed 0 the first byte of column 30 in row 3 is 210 + 39 = 249, and that of column
  // 31 is 256 mod 256 = 0.
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c)
        Row(frame, y)[4 * x + c] = static_cast<std::uint8_t>((7 * x + 13 * y + 29 * c + seed) % 256);
  return frame;
}

// A producer of one frame whose hash names it.
class FrameProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  FrameProducer(YW::VideoFrameRef frame, std::uint32_t tag) : frame_(std::move(frame)), tag_(tag) {}
  std::int32_t Render(const Range& times, const QV::RenderParams&, YW::VideoFrameRef& frame) override {
    rendered = times;
    frame = frame_;
    return 0;
  }
  // Just the tag and the low 8 bits of the first tick enter the hash; the request plays no part.
  // When a transition's hash changes with the quality, the change must come from the transition's
  // own producer.
  com::GUID GetFrameHash(const Range& times, const QV::RenderParams&) override {
    return com::GUID{tag_, 0, 0, {static_cast<std::uint8_t>(times.first), 0, 0, 0, 0, 0, 0, 0}};
  }
  Range rendered;

 private:
  YW::VideoFrameRef frame_;
  std::uint32_t tag_;
};

// A node rendering one frame, with node flags of its own.
class FrameNode : public TestNode {
 public:
  FrameNode(YW::VideoFrameRef frame, std::uint32_t tag, std::uint32_t flags = 0x54)
      : TestNode(true, false), frame_(std::move(frame)), tag_(tag), flags_(flags) {}
  // The tests use 0x54, 0x58 and 0x5C, which differ just in bits 4 and 8: the first has 4, the
  // second has 8, the third has both.
  std::uint32_t GetNodeFlags() const override { return flags_; }
  // The tag leads the ID and the picture is left out of it, so tests tell inputs apart by giving
  // them different tags.
  com::GUID GetNodeID() const override { return com::GUID{tag_, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}; }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const Range&,
                              const QV::RenderParams&) override {
    producer = QV::RenderableNodeProducerRef(new FrameProducer(frame_, tag_));
    return 0;
  }
  std::int32_t Prefetch(const Range&, const QV::RenderParams&, QV::PrefetcherList&) override { return 0; }

 private:
  YW::VideoFrameRef frame_;
  std::uint32_t tag_;
  std::uint32_t flags_;
};

YW::RenderableNodeRef Node(YW::VideoFrameRef frame, std::uint32_t tag, std::uint32_t flags = 0x54) {
  return YW::RenderableNodeRef(
      static_cast<YW::IRenderableNode*>(new FrameNode(std::move(frame), tag, flags)));
}

// Both references are kept so that a test can edit the item's parameters before Build and, after a
// render, read from the instance the position and length it was given.
struct Transition {
  KWB::InterfaceRef<TestTransition> instance;
  KWB::InterfaceRef<TestTransitionItem> item;
};
// A transition from 2 s to 3 s.
Transition MakeTransition(TransitionKind kind = TransitionKind::kCrossDissolve, std::uint32_t runtimeId = 7) {
  Transition t;
  t.instance = KWB::InterfaceRef<TestTransition>(new TestTransition(kind, runtimeId));
  t.item =
      KWB::InterfaceRef<TestTransitionItem>(new TestTransitionItem(2 * kSecond, 3 * kSecond, t.instance));
  return t;
}
KWB::InterfaceRef<KWB::KWBUnknown> AsItem(const Transition& t) {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::ITrackItem*>(t.item.Get()));
}

// The times belong to inputs a and b in turn. GetInput reports a moving input's time less the
// transition's start, so 5 s becomes 3 s for a transition that starts at 2 s.
YW::RenderableNodeRef Build(const Transition& t, const YW::RenderableNodeRef& a,
                            const YW::RenderableNodeRef& b, TickTime timeA = 0, TickTime timeB = 0) {
  YW::RenderableNodeRef node;
  QV::RenderableNodeTransitionImpl::Create(node, AsItem(t), a, timeA, b, timeB);
  return node;
}

// A failed lookup is reported with its key and the test carries on, so one bad parameter does not
// hide the others.
std::string Parameter(const YW::RenderableNodeRef& node, const char* key) {
  std::string value;
  EXPECT_EQ(node->GetParameter(KWB::ImmutableString(key), value), 0) << key;
  return value;
}

// QueryInterface succeeds here just for the full transition node, so this doubles as a type check.
// The void pointer is read as IRenderableNode first, and the downcast from there lets the compiler
// adjust the address. The reference it took is given back at once, so the result is good only
// while the caller holds the node.
QV::RenderableNodeTransitionImpl& Impl(const YW::RenderableNodeRef& node) {
  void* object = nullptr;
  EXPECT_EQ(node->QueryInterface(QV::RenderableNodeTransitionImpl::kClassID, &object), 0);
  auto* impl = static_cast<QV::RenderableNodeTransitionImpl*>(static_cast<YW::IRenderableNode*>(object));
  impl->Release();
  return *impl;
}

// Callers often chain Render or GetFrameHash on the returned temporary; it lives to the end of
// that full expression, which is long enough for the call.
QV::RenderableNodeProducerRef Producer(const YW::RenderableNodeRef& node, const Range& times,
                                       const QV::RenderParams& params) {
  QV::RenderableNodeProducerRef producer;
  EXPECT_EQ(Impl(node).CreateProducer(producer, times, params), 0);
  return producer;
}

QV::RenderParams Request(yulmediatypes::RenderQuality quality = yulmediatypes::kRenderQuality_High) {
  return VuyaRequest(kWidth, kHeight, k25, quality);
}

TEST(TransitionNodeTest, SettingsBecomeParameterTexts) {
  Transition t = MakeTransition();
  JQ::TransitionParameters& p = t.item->parameters;
  p.startPosition[0] = 0.5f;
  p.startPosition[1] = 0.25f;
  p.startPercent = 0.5f;
  p.endPercent = 100.0f;
  p.borderWidth = 1.0f / 3.0f;
  // The text holds the first three bytes in hex, 255, 0 and 16 giving 0xff0010. The fourth, 99, is
  // set to show that it leaves no trace.
  p.borderColor[0] = 255;
  p.borderColor[1] = 0;
  p.borderColor[2] = 16;
  p.borderColor[3] = 99;
  p.reverse = true;
  // The expected text is 10, which equals 2 + 8; the third value, 3, does not show in it.
  p.direction = {2, 8, 3};
  p.antiAliasQuality = 2;
  const std::uint8_t opaque[3] = {0x00, 0xAB, 0x7F};
  p.opaqueData = YW::BinaryData(opaque, 3);
  const YW::RenderableNodeRef node = Build(t, Node(Pattern(0), 1), Node(Pattern(1), 2));
  // Numbers are formatted in more than one way: positions have twelve decimals, while percents and
  // the border width drop trailing zeros and stop at six digits, so 1/3 reads 0.333333. Opaque
  // bytes become two lower-case hex digits each. The end position was left unset and reads as
  // zeros. The duration is one second in ticks.
  const std::pair<const char*, const char*> texts[] = {
      {"TransitionNode::TransitionMatchName", "AE.Cross Dissolve"},
      {"TransitionNode::TransitionOpaqueData", "00ab7f"},
      {"TransitionNode::TransitionStartPosition", "0.500000000000:0.250000000000"},
      {"TransitionNode::TransitionEndPosition", "0.000000000000:0.000000000000"},
      {"TransitionNode::TransitionStartPercent", "0.5"},
      {"TransitionNode::TransitionEndPercent", "100"},
      {"TransitionNode::TransitionBorderWidth", "0.333333"},
      {"TransitionNode::TransitionBorderColor", "0xff0010"},
      {"TransitionNode::TransitionSwitchSources", "0"},
      {"TransitionNode::TransitionReverse", "1"},
      {"TransitionNode::TransitionDirection", "10"},
      {"TransitionNode::TransitionAntiAliasQuality", "2"},
      {"TransitionNode::TransitionDuration", "254016000000"},
      {"TransitionNode::RuntimeInstanceID", "7"},
  };
  for (const auto& [key, text] : texts) EXPECT_EQ(Parameter(node, key), text) << key;
  EXPECT_EQ(node->GetNodeType(), KWB::ImmutableString("RenderableNodeTransitionImpl"));

  // Untouched settings and two missing inputs still build a node, and its direction reads 0.
  Transition none = MakeTransition();
  EXPECT_EQ(Parameter(Build(none, {}, {}), "TransitionNode::TransitionDirection"), "0");
}

TEST(TransitionNodeTest, IdentityIgnoresTheRuntimeInstanceButNotTheSettings) {
  const YW::RenderableNodeRef a = Node(Pattern(0), 1), b = Node(Pattern(1), 2);
  // Each Build gets a newly made transition, so equal IDs can come from equal settings and inputs
  // but not from a shared object. Runtime IDs 7 and 8 give the same identity, while reversing,
  // another kind or swapped inputs each change it.
  const com::GUID first = Build(MakeTransition(TransitionKind::kCrossDissolve, 7), a, b)->GetNodeID();
  EXPECT_EQ(Build(MakeTransition(TransitionKind::kCrossDissolve, 8), a, b)->GetNodeID(), first);
  Transition reversed = MakeTransition();
  reversed.item->parameters.reverse = true;
  EXPECT_NE(Build(reversed, a, b)->GetNodeID(), first);
  EXPECT_NE(Build(MakeTransition(TransitionKind::kWipe), a, b)->GetNodeID(), first);
  EXPECT_NE(Build(MakeTransition(), b, a)->GetNodeID(), first);
}

TEST(TransitionNodeTest, InputsOffsetFromTheStartUnlessTheyHoldStill) {
  const YW::RenderableNodeRef moving = Node(Pattern(0), 1, 0x54);
  const YW::RenderableNodeRef still = Node(Pattern(1), 2, 0x58);
  const YW::RenderableNodeRef node = Build(MakeTransition(), moving, still, 5 * kSecond, 9 * kSecond);
  // Neither expected offset is -1, and the second call finds 3 s left by the first, so each result
  // has to be written by its own call.
  TickTime offset = -1;
  YW::RenderableNodeRef input;
  ASSERT_EQ(node->GetInput(0, offset, input), 0);
  EXPECT_EQ(offset, 3 * kSecond);
  // Were it treated like the moving input, this one would answer 9 s - 2 s = 7 s; its flags, 0x58,
  // make it 0.
  ASSERT_EQ(node->GetInput(1, offset, input), 0);
  EXPECT_EQ(offset, 0);
  // Flags: 4 where every present input has it.
  EXPECT_EQ(node->GetNodeFlags(), 0u);
  // 0x5C and 0x54 also share 0x10 and 0x40, yet the answer is just 4, so the other common bits are
  // not passed on.
  EXPECT_EQ(Build(MakeTransition(), Node(Pattern(0), 1, 0x5C), Node(Pattern(0), 1, 0x54))->GetNodeFlags(),
            4u);
  // A missing input is skipped and not counted as having no flags, which would have given 0.
  EXPECT_EQ(Build(MakeTransition(), {}, Node(Pattern(0), 1, 0x5C))->GetNodeFlags(), 4u);
  // No input with built-in parameters: the defaults.
  QV::IntrinsicParameters out;
  // The preset 3 shows that the defaults are written over whatever the caller passed in.
  out.blendMode = 3;
  EXPECT_EQ(Impl(node).GetIntrinsicParameters(0, out), 0);
  EXPECT_EQ(out.blendMode, QV::kBlendMode_Normal);
}

// The segment builder's creator makes the full node for an item that names
// its instance, and the plain one for the sequence model's bare items.
TEST(TransitionNodeTest, TheSegmentBuilderMakesTheFullNodeForItemsWithAnInstance) {
  const YW::RenderableNodeRef a = Node(Pattern(0), 1), b = Node(Pattern(1), 2);
  Transition t = MakeTransition();
  YW::RenderableNodeRef built;
  QV::CreateTransitionNode(built, AsItem(t), a, 2 * kSecond, b, 2 * kSecond);
  ASSERT_TRUE(built);
  // Equal IDs show that the creator passed on the same inputs, order and settings as a direct
  // Create.
  EXPECT_EQ(built->GetNodeID(), Build(MakeTransition(), a, b, 2 * kSecond, 2 * kSecond)->GetNodeID());
  QV::RenderableNodeProducerRef producer;
  EXPECT_EQ(Impl(built).CreateProducer(producer, {2 * kSecond, 2 * kSecond}, Request()), 0);
  EXPECT_TRUE(producer);
}

TEST(TransitionNodeTest, ItemsWithoutTheirFacesAreRefused) {
  Transition bare = MakeTransition();
  // Missing inputs are accepted elsewhere, so with both left empty here the exception can be put
  // down to the item alone. The node reference must stay empty after the throw.
  bare.item->instance = {};
  YW::RenderableNodeRef node;
  EXPECT_THROW(QV::RenderableNodeTransitionImpl::Create(node, AsItem(bare), {}, 0, {}, 0),
               KWB::NullInterfaceException);
  EXPECT_FALSE(node);
  // Casting a null pointer gives null again, so this is an item reference that holds nothing.
  KWB::InterfaceRef<KWB::KWBUnknown> notAnItem(static_cast<QV::IRenderableSource*>(nullptr));
  EXPECT_THROW(QV::RenderableNodeTransitionImpl::Create(node, notAnItem, {}, 0, {}, 0),
               KWB::NullInterfaceException);
}

// A cross-dissolve 0.4 of the way (frame 60 of the time line, the
// transition's frames 50 to 75) against numpy, with both inputs rendered
// and with the second missing (black).
TEST(TransitionNodeTest, CrossDissolveMatchesNumpyWithRenderedAndMissingInputs) {
  const YW::VideoFrameRef a = Pattern(0), b = Pattern(101);
  const QV::RenderParams params = Request();
  // 4 * kSecond / 10 divides without remainder, so the time is exactly 2.4 s and does not round
  // down to frame 59.
  const Range at{2 * kSecond + 4 * kSecond / 10, 2 * kSecond + 4 * kSecond / 10};
  std::string list;
  int n = 0;
  for (const bool missing : {false, true}) {
    Transition t = MakeTransition();
    const YW::RenderableNodeRef node = Build(t, Node(a, 1), missing ? YW::RenderableNodeRef() : Node(b, 2));
    YW::VideoFrameRef out;
    ASSERT_EQ(Producer(node, at, params)->Render(at, params, out), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(t.instance->lastPosition, 60u);
    EXPECT_EQ(t.instance->lastLength, 25u);
    // The render draws black in place of the missing input, so the same black frame for this
    // request goes to the judge as the second picture.
    const YW::VideoFrameRef second = missing ? QV::GetBlackFrame(params) : b;
    // The order matters: the script takes the paths three at a time as first, second and result.
    // Two passes write files 0 to 5.
    for (const YW::VideoFrameRef& f : {a, second, out}) {
      const std::vector<std::uint8_t> bytes = Planar(f);
      const std::string path = kelvra::testkit::TempPath("dissolve" + std::to_string(n++) + ".yuv");
      ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end())));
      list += path + "\n";
    }
  }
  int status = 0;
  // The script works out p = 10 / 25 = 0.4 and rounds halves up. At the first byte of the first
  // pass, 0 and 101 should blend to floor(40.4 + 0.5) = 40. It prints the largest difference over
  // both passes.
  const std::string verdict = RunPythonJudge("dissolve", R"(import sys, numpy as np
paths = open(sys.argv[1]).read().split()
worst = 0
for i in range(0, len(paths), 3):
    a, b, out = (np.fromfile(p, np.uint8).astype(np.float64) for p in paths[i:i + 3])
    p = (60 - 50) / 25
    want = np.floor(a * (1 - p) + b * p + 0.5)
    worst = max(worst, int(np.abs(want - out).max()))
print(worst)
)",
                                             list, &status);
  EXPECT_EQ(status, 0);
  // A difference of 1 is allowed for rounding. atoi gives 0 for text without a number, so the
  // status check above is what catches a script that failed.
  EXPECT_LE(std::atoi(verdict.c_str()), 1) << verdict;
}

TEST(TransitionNodeTest, ProducerFramesFollowTheRequest) {
  Transition wipe = MakeTransition(TransitionKind::kWipe);
  const YW::RenderableNodeRef node = Build(wipe, Node(Pattern(0), 1), Node(Pattern(50), 2));
  const QV::RenderParams params = Request();
  // The order of the two times picks the field type: ascending is upper first, descending lower
  // first, and equal times are progressive.
  struct Case {
    Range times;
    yulmediatypes::FieldType field;
  } cases[] = {{{10, 20}, yulmediatypes::kFieldType_UpperFirst},
               {{20, 10}, yulmediatypes::kFieldType_LowerFirst},
               {{10, 10}, yulmediatypes::kFieldType_Progressive}};
  for (const Case& c : cases) {
    YW::VideoFrameRef out;
    ASSERT_EQ(Producer(node, c.times, params)->Render(c.times, params, out), 0);
    EXPECT_EQ(out->GetFieldType(), c.field);
  }
  // Frame 62 of the time line, 12 of the 25: the edge at 0.48 of the width
  // (column 31), the second picture left of it.
  const Range half{2 * kSecond + kSecond / 2, 2 * kSecond + kSecond / 2};
  YW::VideoFrameRef out;
  ASSERT_EQ(Producer(node, half, params)->Render(half, params, out), 0);
  EXPECT_EQ(Row(out, 3)[4 * 30], Row(Pattern(50), 3)[4 * 30]);
  EXPECT_EQ(Row(out, 3)[4 * 31], Row(Pattern(0), 3)[4 * 31]);

  // Supplied frames replace the inputs' renders.
  QV::RenderableNodeProducerRef supplied;
  // Both sides get the same picture, so the first byte is 200 wherever the edge falls; the inputs'
  // own renders would have given 0 or 50 there.
  ASSERT_EQ(Impl(node).CreateProducerWithFrames(supplied, Pattern(200), Pattern(200), half, params), 0);
  ASSERT_EQ(supplied->Render(half, params, out), 0);
  EXPECT_EQ(Row(out, 0)[0], 200);
}

TEST(TransitionNodeTest, FrameHashesTellRequestsInputsAndSuppliedFramesApart) {
  const YW::RenderableNodeRef a = Node(Pattern(0), 1), b = Node(Pattern(1), 2);
  const YW::RenderableNodeRef node = Build(MakeTransition(), a, b);
  const Range at{2 * kSecond, 2 * kSecond};
  const QV::RenderParams high = Request();
  // Each call makes a new producer, so the equality below shows that the hash depends on the
  // request and inputs and not on the producer object.
  const com::GUID hash = Producer(node, at, high)->GetFrameHash(at, high);
  EXPECT_EQ(Producer(node, at, high)->GetFrameHash(at, high), hash);
  const QV::RenderParams medium = Request(yulmediatypes::kRenderQuality_Medium);
  EXPECT_NE(Producer(node, at, medium)->GetFrameHash(at, medium), hash);
  const YW::RenderableNodeRef swapped = Build(MakeTransition(), b, a);
  EXPECT_NE(Producer(swapped, at, high)->GetFrameHash(at, high), hash);
  const YW::RenderableNodeRef oneSided = Build(MakeTransition(), a, {});
  EXPECT_NE(Producer(oneSided, at, high)->GetFrameHash(at, high), hash);
  QV::RenderableNodeProducerRef supplied;
  // With supplied frames even two calls on one producer differ, so such a hash cannot be used to
  // find an earlier result.
  ASSERT_EQ(Impl(node).CreateProducerWithFrames(supplied, Pattern(0), Pattern(1), at, high), 0);
  EXPECT_NE(supplied->GetFrameHash(at, high), supplied->GetFrameHash(at, high));
}

}  // namespace
}  // namespace framesmith_test

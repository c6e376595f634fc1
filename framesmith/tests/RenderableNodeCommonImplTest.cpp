/*
 * Checks the life of render graph nodes: they take parameters, inputs and operators while mutable,
 * and Finalize then freezes them and makes their id, flags and prefetching available. Ids are
 * compared with those a Python script computes from a text description of the same tree, which
 * Tree writes while it builds the nodes. Other tests vary one property at a time, call methods in
 * the wrong phase, or read flags and interfaces for each kind of node. Children have to be
 * finalized before their parents, because a parent's Finalize reads from them. RecordingNode
 * stands at the leaves to show which instants a prefetch hands down.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Tapewell/TimeTransform.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestNodes.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Contract.h"

namespace {

using framesmith_test::Flagged;
using framesmith_test::Leaf;
using QV::RenderableNodeCommonImpl;
using YW::RenderableNodeRef;

KWB::ImmutableString Name(const char* text) { return KWB::ImmutableString(text); }

// python3-xxhash's reading of a node id: the seed text, each hashed
// parameter in name order, each input (offset, then the input's id unless
// empty), the type; then the operators. Each line describes one node:
// type, parameters "name=value" joined by ';', inputs "offset@index" (index
// -1 for an empty node), operators by index; the answer is the node id and
// the id before the operators.
const char* const kJudge = R"(import sys, os, struct
sys.path.insert(0, os.path.join(os.environ['KELVRA_SOURCE_DIR'], 'framesmith', 'tests'))
from hash_state import mix, guid, guid_bytes, guid_text
ids = []
for line in open(sys.argv[1]):
    kind, params, inputs, ops = (line.rstrip('\n').split('|') + ['', '', ''])[:4]
    w = [0, 0, 0, 0]
    mix(w, b'QV::RenderableNodeCommonImpl')
    pairs = sorted(p.split('=', 1) for p in params.split(';') if p)
    for name, value in pairs:
        mix(w, b'PropertyName::'); mix(w, name.encode()); mix(w, b'PropertyValue::'); mix(w, value.encode())
    for i in [x for x in inputs.split(';') if x]:
        offset, ref = i.split('@')
        mix(w, b'Input::'); mix(w, struct.pack('<q', int(offset)))
        if int(ref) >= 0: mix(w, ids[int(ref)])
    mix(w, b'NodeType::'); mix(w, kind.encode())
    before = guid_bytes(w)
    for o in [x for x in ops.split(';') if x]:
        mix(w, b'Operator::'); mix(w, ids[int(o)])
    ids.append(guid_bytes(w))
    print(guid_text(ids[-1]), guid_text(before))
)";

// A tree and its description, node by node, children first.
struct Tree {
  // The three vectors run in parallel: entry i of each belongs to the same node, and i is also the
  // number by which later lines refer to it.
  std::vector<RenderableNodeRef> nodes;
  std::vector<std::string> lines;
  std::vector<com::GUID> inputHashes;

  // Adds one node to the tree and its line to the description, and returns its index. Inputs and
  // operators are indices of nodes added earlier, since the judge looks their ids up in the list
  // it has built so far.
  int Add(RenderableNodeCommonImpl* node, const std::vector<std::pair<std::string, std::string>>& hashed,
          const std::vector<std::pair<std::string, std::string>>& unhashed,
          const std::vector<std::pair<yulmediatypes::TickTime, int>>& inputs, const std::vector<int>& ops) {
    // Holds the raw pointer from the start, so the node stays alive through the calls below.
    RenderableNodeRef keep(node);
    // The judge splits the line at '|' and ';' and a parameter at its first '=', so names and
    // values must not contain the first two, nor a name the third.
    std::string line = node->GetNodeType().str() + "|";
    for (const auto& [n, v] : hashed) {
      node->SetParameter(Name(n.c_str()), v, true);
      if (!v.empty()) line += n + "=" + v + ";";  // an empty value removes the name
    }
    // Left out of the line on purpose: if an unhashed parameter reached the id, the judge's answer
    // would differ.
    for (const auto& [n, v] : unhashed) node->SetParameter(Name(n.c_str()), v, false);
    line += "|";
    for (const auto& [offset, index] : inputs) {
      // An index of -1 adds an empty input. The judge then mixes in the offset alone, so the place
      // of the input still counts.
      node->AddInput(offset, index < 0 ? RenderableNodeRef() : nodes[index]);
      line += std::to_string(offset) + "@" + std::to_string(index) + ";";
    }
    line += "|";
    for (int index : ops) {
      node->AddOperator(nodes[index]);
      line += std::to_string(index) + ";";
    }
    // Both the id and the input hash are read after this; GetNodeID refuses to answer on a mutable
    // node.
    node->Finalize();
    nodes.push_back(keep);
    lines.push_back(line);
    // The hash as it stood before the operators were mixed in, which is the second value the judge
    // prints for a node.
    inputHashes.push_back(node->GetInputHash());
    return static_cast<int>(nodes.size()) - 1;
  }
};

TEST(RenderableNodeCommonImpl, NodeIdsMatchPythonXxhash) {
  Tree t;
  using P = std::vector<std::pair<std::string, std::string>>;
  const int bare = t.Add(new QV::RenderableNodeMediaImpl(false, true), {}, {}, {}, {});
  t.Add(new QV::RenderableNodeMediaImpl(true, false), {}, {}, {}, {});  // same kind: same id as `bare`
  // The parameters are given out of name order; the judge sorts them, so Alpha has to be hashed
  // before Path here as well.
  const int media = t.Add(new QV::RenderableNodeMediaImpl(false, true),
                          P{{"Path", "/a/b.avi"}, {"Alpha", "x"}}, P{{"Cache", "ignored"}}, {}, {});
  const int effect = t.Add(new QV::RenderableNodeEffectImpl("AE.Blur", false),
                           P{{"Amount", "0.5"}, {"EffectNode::FilterMatchName", "AE.Blur"}}, {}, {}, {});
  // The negative offset checks that it is hashed as a signed 64-bit value. The same effect given
  // twice checks that each operator is mixed in, with no merging of duplicates.
  const int clip = t.Add(new QV::RenderableNodeClipImpl({}, false, 0xFF), P{{"Speed", "1"}}, {},
                         {{-254016000000LL, media}}, {effect, effect});
  t.Add(new QV::RenderableNodeCompositorImpl(), {}, {}, {{0, clip}, {-7, bare}}, {});
  t.Add(new QV::RenderableNodeTransitionImpl(), {}, {}, {{0, clip}, {12345, -1}, {-7, bare}}, {});
  t.Add(new QV::RenderableNodeDisabledImpl(), {}, {}, {{0, clip}}, {});
  // The empty value leaves no parameter behind, so the judge sees a transition without any.
  t.Add(new QV::RenderableNodeTransitionImpl(), P{{"Empty", ""}}, {}, {}, {});

  std::string lines;
  for (const std::string& line : t.lines) lines += line + "\n";
  int status = 0;
  std::istringstream out(framesmith_test::RunPythonJudge("nodes", kJudge, lines, &status));
  ASSERT_EQ(status, 0);
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    std::string id, inputHash;
    // Each node has one line of two ids. If the judge printed too few, the read fails here rather
    // than comparing empty strings.
    ASSERT_TRUE(out >> id >> inputHash);
    EXPECT_EQ(t.nodes[i]->GetNodeID().ToString(), id) << t.lines[i];
    EXPECT_EQ(t.inputHashes[i].ToString(), inputHash) << t.lines[i];
  }
  EXPECT_EQ(t.nodes[0]->GetNodeID(), t.nodes[1]->GetNodeID());
  // Without operators nothing is mixed in after the input hash, so the two are equal.
  EXPECT_EQ(t.inputHashes[0], t.nodes[0]->GetNodeID());
}

TEST(RenderableNodeCommonImpl, WhatChangesTheId) {
  // Builds a fresh node per case. A transition suits this because it accepts empty inputs, whereas
  // a compositor with one throws in Finalize.
  auto make = [](const std::function<void(RenderableNodeCommonImpl&)>& fill) {
    auto node = QV::MakeNode<QV::RenderableNodeTransitionImpl>();
    fill(*node);
    node->Finalize();
    return node->GetNodeID();
  };
  const RenderableNodeRef a = Leaf("a");
  const RenderableNodeRef b = Leaf("b");
  // Each case below repeats this node with one thing changed, so a differing id can be put down to
  // that change.
  const com::GUID base = make([&](auto& n) {
    n.SetParameter(Name("P"), "1", true);
    n.AddInput(10, a);
  });
  struct Case {
    const char* name;
    std::function<void(RenderableNodeCommonImpl&)> fill;
    bool same;
  } const cases[] = {
      {"an unhashed parameter",
       [&](auto& n) {
         n.SetParameter(Name("P"), "1", true);
         n.SetParameter(Name("Q"), "2", false);
         n.AddInput(10, a);
       },
       true},
      {"a hashed value",
       [&](auto& n) {
         n.SetParameter(Name("P"), "2", true);
         n.AddInput(10, a);
       },
       false},
      {"a hashed name",
       [&](auto& n) {
         n.SetParameter(Name("R"), "1", true);
         n.AddInput(10, a);
       },
       false},
      {"an input offset",
       [&](auto& n) {
         n.SetParameter(Name("P"), "1", true);
         n.AddInput(11, a);
       },
       false},
      {"an input node",
       [&](auto& n) {
         n.SetParameter(Name("P"), "1", true);
         n.AddInput(10, b);
       },
       false},
      {"an empty input",
       [&](auto& n) {
         n.SetParameter(Name("P"), "1", true);
         n.AddInput(10, {});
       },
       false},
      {"one input more",
       [&](auto& n) {
         n.SetParameter(Name("P"), "1", true);
         n.AddInput(10, a);
         // Even an empty input at offset 0 changes the id, because the hash takes in a label and
         // the offset for each input.
         n.AddInput(0, {});
       },
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(make(c.fill) == base, c.same) << c.name;
}

TEST(RenderableNodeCommonImpl, ParameterPrecedence) {
  auto node = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
  // Hashed and unhashed values of one name live side by side. The hashed one wins on reading,
  // whichever was set first, and a second hashed value is ignored.
  node->SetParameter(Name("Both"), "unhashed", false);
  node->SetParameter(Name("Both"), "hashed", true);
  node->SetParameter(Name("Both"), "later", true);  // the first value stays
  node->SetParameter(Name("Only"), "u", false);
  node->SetParameter(Name("Gone"), "x", true);
  node->SetParameter(Name("Gone"), "", true);  // an empty value removes it
  std::string value = "untouched";
  EXPECT_EQ(node->GetParameter(Name("Both"), value), 0);
  EXPECT_EQ(value, "hashed");
  EXPECT_EQ(node->GetParameter(Name("Only"), value), 0);
  EXPECT_EQ(value, "u");
  value = "untouched";
  // A name that isn't found gives this error code and leaves the caller's string alone.
  EXPECT_EQ(node->GetParameter(Name("Gone"), value), static_cast<std::int32_t>(0xA00F0001u));
  EXPECT_EQ(value, "untouched");
  // The stale entry must be gone afterwards: the map is replaced, not added to.
  YW::NodeParameterMap all{{Name("Stale"), "s"}};
  EXPECT_EQ(node->GetParameters(all), 0);
  EXPECT_EQ(all, (YW::NodeParameterMap{{Name("Both"), "hashed"}, {Name("Only"), "u"}}));
}

// Each guard names its expression, source and line.
TEST(RenderableNodeCommonImpl, GuardsOfBothPhases) {
  // One node stays mutable and the other is frozen, so each guard can be met from its wrong phase.
  // `mutableNode` must not be finalized by any case, as later cases and the parent below rely on
  // it.
  auto mutableNode = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
  auto frozen = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
  frozen->Finalize();
  RenderableNodeRef out;
  yulmediatypes::TickTime offset = 0;
  QV::PrefetcherList list;
  QV::RenderParams params;
  // The reported line number is compared along with the expression and the source, so a guard that
  // reports another number fails this test.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* expression;
    const char* source;
    int line;
  } const cases[] = {
      {"SetParameter", [&] { frozen->SetParameter(Name("a"), "b", true); }, "mMutable",
       "RenderableNodeCommonImpl", 163},
      {"AddInput", [&] { frozen->AddInput(0, {}); }, "mMutable", "RenderableNodeCommonImpl", 196},
      {"AddOperator", [&] { frozen->AddOperator(Leaf("x")); }, "mMutable", "RenderableNodeCommonImpl", 202},
      {"GetInput", [&] { mutableNode->GetInput(0, offset, out); }, "!mMutable", "RenderableNodeCommonImpl",
       245},
      {"GetOperatorNode", [&] { mutableNode->GetOperatorNode(0, out); }, "!mMutable",
       "RenderableNodeCommonImpl", 265},
      {"GetNodeID", [&] { mutableNode->GetNodeID(); }, "!mMutable", "RenderableNodeCommonImpl", 277},
      {"GetNodeFlags", [&] { mutableNode->GetNodeFlags(); }, "!mMutable", "RenderableNodeCommonImpl", 283},
      {"Finalize", [&] { frozen->Finalize(); }, "mMutable", "RenderableNodeCommonImpl", 289},
      {"Prefetch (common)",
       [&] {
         // The disabled node uses the common Prefetch, while the compositor has its own with its
         // own guard; hence the two entries with different sources.
         auto disabled = QV::MakeNode<QV::RenderableNodeDisabledImpl>();
         disabled->Prefetch({}, params, list);
       },
       "!mMutable", "RenderableNodeCommonImpl", 310},
      {"Prefetch (compositor)", [&] { mutableNode->Prefetch({}, params, list); }, "!mMutable",
       "RenderableNodeCompositorImpl", 78},
      {"Prefetch with fewer track indices",
       [&] {
         auto c = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
         // AddTrackInput records an input and a track index, AddInput an input alone. That makes
         // two inputs against one index, which Prefetch must reject before it pairs them up.
         c->AddTrackInput(0, Leaf("a"), 0);
         c->AddInput(0, Leaf("b"));
         c->Finalize();
         params.maxTrackIndex = 0;
         c->Prefetch({}, params, list);
       },
       "mInputs.size() == mTrackIndices.size()", "RenderableNodeCompositorImpl", 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Doesn't stop the test, so the remaining cases still run.
      ADD_FAILURE() << "no contract violation";
    } catch (const yulcore::debug::ContractViolation& e) {
      EXPECT_STREQ(e.what(), "An input contract violation has occurred!");
      EXPECT_EQ(e.Expression(), c.expression);
      EXPECT_EQ(e.Source(), c.source);
      EXPECT_EQ(e.Line(), c.line);
    }
  }
  // A parent of a mutable input cannot be finished, and stays mutable.
  auto parent = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
  // The input is accepted here; the error comes from Finalize, which needs answers that a mutable
  // child refuses to give. The parent may be marked as frozen only once all of that has succeeded.
  parent->AddInput(0, RenderableNodeRef(mutableNode.Get()));
  EXPECT_THROW(parent->Finalize(), yulcore::debug::ContractViolation);
  EXPECT_TRUE(parent->IsMutable());
  // An empty operator throws, and the node stays mutable.
  auto clip = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::TimeTransformRef(), false, 0xFF);
  // Like a mutable input, the empty operator is noticed in Finalize and not when it is added.
  clip->AddOperator({});
  EXPECT_THROW(clip->Finalize(), KWB::NullInterfaceException);
  EXPECT_TRUE(clip->IsMutable());
}

// Tells whether a node offers an interface. A successful query adds a reference, which is released
// at once. The cast from the void pointer relies on each interface beginning with KWBUnknown.
bool Answers(const RenderableNodeRef& node, const com::GUID& iid) {
  void* face = nullptr;
  const bool answered = node->QueryInterface(iid, &face) == 0 && face != nullptr;
  if (answered) static_cast<KWB::KWBUnknown*>(face)->Release();
  return answered;
}

TEST(RenderableNodeCommonImpl, FlagRulesOfTheNodeKinds) {
  const RenderableNodeRef opaqueStill = Flagged(0x5D, "a");
  const RenderableNodeRef moving = Flagged(0x54, "b");
  const RenderableNodeRef reusableOnly = Flagged(0x40, "c");
  auto compositor = [](std::vector<RenderableNodeRef> inputs) {
    auto c = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
    for (const auto& input : inputs) c->AddInput(0, input);
    return c->Finalize();
  };
  auto transition = [](std::vector<RenderableNodeRef> inputs) {
    auto t = QV::MakeNode<QV::RenderableNodeTransitionImpl>();
    for (const auto& input : inputs) t->AddInput(0, input);
    return t->Finalize();
  };
  auto clip = [](const RenderableNodeRef& media, bool unbounded, std::uint32_t capabilities,
                 bool withOperator) {
    auto c = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::TimeTransformRef(), unbounded, capabilities);
    c->AddInput(0, media);
    if (withOperator) {
      auto effect = QV::MakeNode<QV::RenderableNodeEffectImpl>("AE.Blur", false);
      // Comes before the clip's own Finalize, which reads the operator's id and would fail on a
      // mutable effect.
      effect->Finalize();
      c->AddOperator(RenderableNodeRef(effect.Get()));
    }
    return c->Finalize();
  };
  struct Case {
    // Flags are worked out while the table is being filled, so each Finalize has already run when
    // the loop starts.
    const char* name;
    std::uint32_t flags, expected;
  } const cases[] = {
      {"compositor without inputs", compositor({}), 0x5C},
      {"compositor over a still and a moving input", compositor({opaqueStill, moving}), 0x54},
      {"compositor over one opaque still", compositor({opaqueStill}), 0x5C},
      {"transition with an empty side", transition({opaqueStill, {}}), 0x04},
      {"transition over a reusable-only input", transition({reusableOnly}), 0x00},
      {"clip passes its media", clip(opaqueStill, false, 0xFF, false), 0x5D},
      {"clip of unbounded content", clip(opaqueStill, true, 0xFF, false), 0x4D},
      {"clip lacking the still capability", clip(opaqueStill, false, 0x04, false), 0x15},
      {"clip with an effect", clip(opaqueStill, false, 0xFF, true), 0x5C},
      {"media still, opaque", QV::MakeNode<QV::RenderableNodeMediaImpl>(true, true)->Finalize(), 0x5D},
      {"media importer", QV::MakeNode<QV::RenderableNodeMediaImporterImpl>(false, false)->Finalize(), 0x54},
      {"effect", QV::MakeNode<QV::RenderableNodeEffectImpl>("x", false)->Finalize(), 0x44},
      {"still effect", QV::MakeNode<QV::RenderableNodeEffectImpl>("x", true)->Finalize(), 0x4C},
  };
  for (const Case& c : cases) EXPECT_EQ(c.flags, c.expected) << c.name;

  // An empty input is an error for a compositor, although the transition above takes one as an
  // empty side and still gets flags.
  auto withEmpty = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
  withEmpty->AddInput(0, {});
  EXPECT_THROW(withEmpty->Finalize(), KWB::NullInterfaceException);
}

TEST(RenderableNodeCommonImpl, DisabledNodeKeepsItsInputWithoutAPicture) {
  const RenderableNodeRef media = Leaf("m");
  RenderableNodeRef disabled;
  QV::CreateDisabledNode(disabled, media);
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->GetNodeType().str(), "RenderableNodeDisabledImpl");
  EXPECT_EQ(disabled->GetNodeFlags(), media->GetNodeFlags());
  // Flags are taken over from the input but the id is not, so a disabled node can't be mistaken
  // for the media it wraps.
  EXPECT_NE(disabled->GetNodeID(), media->GetNodeID());
  // Starts at -1 so that the 0 below must have been written by GetInput.
  yulmediatypes::TickTime offset = -1;
  RenderableNodeRef input;
  ASSERT_EQ(disabled->GetInput(0, offset, input), 0);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(input.Get(), media.Get());
  // Without a producer provider nothing can render this node, yet it still takes part in
  // prefetching.
  EXPECT_FALSE(Answers(disabled, QV::kIID_IRenderableNodeProducerProvider));
  EXPECT_TRUE(Answers(disabled, QV::kIID_IRenderableNodePrefetchProvider));
  EXPECT_TRUE(Answers(media, QV::kIID_IRenderableNodeProducerProvider));
  EXPECT_FALSE(Answers(media, QV::kIID_IRenderableKeyframeOwner));
  const RenderableNodeRef effect = [] {
    auto e = QV::MakeNode<QV::RenderableNodeEffectImpl>("x", false);
    e->Finalize();
    return RenderableNodeRef(e.Get());
  }();
  EXPECT_TRUE(Answers(effect, QV::kIID_IRenderableKeyframeOwner));
  EXPECT_FALSE(Answers(effect, QV::kIID_IRenderableNodePrefetchProvider));
  EXPECT_TRUE(Answers(effect, KWB::kIID_KWBUnknown));
  // Points at itself to be something other than null; a refused query has to clear it.
  void* none = &none;
  EXPECT_EQ(effect->QueryInterface(YW::kIID_IRenderableCutlist, &none), KWB::kResult_NoInterface);
  EXPECT_EQ(none, nullptr);
  // A disabled node around an empty one cannot say its flags.
  auto broken = QV::MakeNode<QV::RenderableNodeDisabledImpl>();
  broken->AddInput(0, {});
  EXPECT_THROW(broken->Finalize(), KWB::NullInterfaceException);
}

// A node that records the instants it is asked to prefetch.
class RecordingNode : public QV::RenderableNodeCommonImpl {
 public:
  KWB::ImmutableString GetNodeType() const override { return KWB::ImmutableString("RecordingNode"); }
  std::int32_t PrefetchOwnMedia(const YW::TickTimeRange& times, const QV::RenderParams&,
                                QV::PrefetcherList&) override {
    seen.push_back(times);
    // An unusual result, so that a test can recognise it when Prefetch passes it on.
    return 7;
  }
  std::vector<YW::TickTimeRange> seen;
};

TEST(RenderableNodeCommonImpl, PrefetchShiftsMapsAndLimitsTracks) {
  std::vector<KWB::InterfaceRef<RecordingNode>> leaves;
  auto compositor = QV::MakeNode<QV::RenderableNodeCompositorImpl>();
  for (std::uint32_t track = 0; track < 3; ++track) {
    auto leaf = QV::MakeNode<RecordingNode>();
    // Gives each leaf its own id; without it the three would be identical nodes.
    leaf->SetParameter(Name("Track"), std::to_string(track), true);
    leaf->Finalize();
    leaves.push_back(leaf);
    // The offsets are 100, 200 and 300, so a shift by the wrong input's offset shows up in the
    // recorded times.
    compositor->AddTrackInput(100 * (track + 1), RenderableNodeRef(leaf.Get()), track);
  }
  compositor->Finalize();
  QV::PrefetcherList list;
  QV::RenderParams params;
  struct Case {
    std::uint32_t maxTrack;
    std::vector<std::size_t> expected;
  } const cases[] = {{0xFFFFFFFFu, {1, 1, 1}}, {0, {1, 0, 0}}, {1, {1, 1, 0}}};
  // The limit is inclusive: 0 still reaches track 0, and 1 reaches tracks 0 and 1. The largest
  // value lets all three through.
  for (const Case& c : cases) {
    for (auto& leaf : leaves) leaf->seen.clear();
    params.maxTrackIndex = c.maxTrack;
    compositor->Prefetch({1000, 1050}, params, list);
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(leaves[i]->seen.size(), c.expected[i]) << "track " << i << " max " << c.maxTrack;
      if (c.expected[i] != 0) {
        // An input's offset is subtracted from both instants: for track 1 it is 200, so {1000,
        // 1050} becomes {800, 850}.
        const yulmediatypes::TickTime offset = 100 * static_cast<yulmediatypes::TickTime>(i + 1);
        EXPECT_EQ(leaves[i]->seen[0], (YW::TickTimeRange{1000 - offset, 1050 - offset}));
      }
    }
  }
  // A clip maps its input's instants through its time transform (twice the
  // speed from clip time 0, source time 500 there).
  auto leaf = QV::MakeNode<RecordingNode>();
  leaf->Finalize();
  auto clip = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::CreateTimeTransform(0, 2.0, 500, 0), false, 0xFF);
  clip->AddInput(10, RenderableNodeRef(leaf.Get()));
  clip->Finalize();
  // The clip answers 0 although its leaf's own media gave 7, so results from inputs aren't passed
  // up.
  EXPECT_EQ(clip->Prefetch({110, 130}, params, list), 0);
  ASSERT_EQ(leaf->seen.size(), 1u);
  // The offset comes off first and the transform follows: 110 - 10 = 100 and 500 + 2 x 100 = 700,
  // then 130 - 10 = 120 and 500 + 240 = 740. The other order would give 710 for the first.
  EXPECT_EQ(leaf->seen[0], (YW::TickTimeRange{700, 740}));
  // The node's own media gets the unshifted instants and gives the result.
  auto own = QV::MakeNode<RecordingNode>();
  // The empty input is skipped by Prefetch, and its offset of 5 must not shift the times that the
  // node's own media gets.
  own->AddInput(5, {});
  own->Finalize();
  EXPECT_EQ(own->Prefetch({1, 2}, params, list), 7);
  EXPECT_EQ(own->seen, (std::vector<YW::TickTimeRange>{{1, 2}}));
}

TEST(RenderableNodeCommonImpl, MulticamNodeParameters) {
  KWB::InterfaceRef<QV::RenderableNodeMulticamImpl> multicam;
  QV::CreateMulticamNode(multicam, 3, true, false, false);
  YW::NodeParameterMap parameters;
  multicam->GetParameters(parameters);
  EXPECT_EQ(parameters, (YW::NodeParameterMap{{Name("MulticamNode::IsNonMultiCam"), "0"},
                                              {Name("MulticamNode::Recording"), "0"},
                                              {Name("MulticamNode::SelectedTrack"), "3"},
                                              {Name("MulticamNode::ShowProgram"), "1"}}));
  // The node comes back mutable, so inputs can still be added before it is finalized.
  EXPECT_TRUE(multicam->IsMutable());
  QV::CreateMulticamNode(multicam, 3, false, true, true);
  parameters.clear();
  multicam->GetParameters(parameters);
  // With IsNonMultiCam set, the selected track and the recording state are left out altogether,
  // even though a track was passed.
  EXPECT_EQ(parameters, (YW::NodeParameterMap{{Name("MulticamNode::IsNonMultiCam"), "1"},
                                              {Name("MulticamNode::ShowProgram"), "0"}}));
}

}  // namespace

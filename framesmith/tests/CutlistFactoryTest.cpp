#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Stackroot/PreviewMedia.h"
#include "Stackroot/testing/SequenceModel.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/CountedObject.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/tests/PreviewStreams.h"
#include "framesmith/tests/TestNodes.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using framesmith_test::Flagged;
using framesmith_test::Leaf;
using framesmith_test::MakeCutlist;
using framesmith_test::ReadSeg;
using framesmith_test::Segments;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::kTime_Max;
using yulmediatypes::kTime_Min;
using yulmediatypes::TickTime;
using YW::RenderableCutlistRef;
using YW::RenderableNodeRef;

using framesmith_test::PreviewStream;

// Preview media with one stream of length 100, handed out for the video type alone. `asked` goes
// up before the type is checked, so refused requests count too; it is mutable because the
// interface method is const.
class PreviewFile : public YW::CountedObject<JQ::IPreviewMedia, JQ::kIID_IPreviewMedia> {
 public:
  KWB::InterfaceRef<KWB::KWBUnknown> GetStreamOfType(const com::GUID& type) const override {
    ++asked;
    if (type != YW::kMediaType_Video) return {};
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IPreviewStream*>(stream.Get()));
  }
  KWB::InterfaceRef<PreviewStream> stream{new PreviewStream(100)};
  mutable int asked = 0;
};

// A preview source over a preview file, `length` long.
class PreviewSource : public JQ::IPreviewSource, public JQ::IPreviewSourceLength {
 public:
  PreviewSource(KWB::InterfaceRef<PreviewFile> file, TickTime length)
      : file_(std::move(file)), length_(length) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    // The unknown is answered from one fixed base, so repeated queries for it give the same
    // pointer. The casts are needed because the result is a bare `void*` and the two interface
    // bases lie at different addresses within the object.
    if (iid == JQ::kIID_IPreviewSource || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::IPreviewSource*>(this);
    if (iid == JQ::kIID_IPreviewSourceLength) return static_cast<JQ::IPreviewSourceLength*>(this);
    return nullptr;
  }
  KWB::InterfaceRef<JQ::IPreviewMedia> GetPreviewMedia() const override {
    return KWB::InterfaceRef<JQ::IPreviewMedia>(file_.Get());
  }
  std::int64_t GetPreviewSourceLength() const override { return length_; }

 private:
  KWB::InterfaceRef<PreviewFile> file_;
  TickTime length_;
};

// The times are read on the scale of the map key the item is filed under: cutlist time under a
// cutlist's hash, node time under a node's id.
YW::PreviewItem Item(TickTime start, TickTime end, const KWB::InterfaceRef<PreviewFile>& file) {
  YW::PreviewItem item;
  item.start = start;
  item.end = end;
  item.media = YW::UnknownRef(file.Get());
  return item;
}

// The preview node a file's segments show (made through the memo).
com::GUID PreviewIdOf(const KWB::InterfaceRef<PreviewFile>& file) {
  // The memo lives for one call, so each call reaches the file again and adds one to its `asked`.
  // Tests that compare that count must include it. The id still matches segments laid later
  // through other memos, since it depends on the file and not on the memo.
  QV::PreviewNodeMemo memo;
  RenderableNodeRef node;
  QV::GetOrCreatePreviewNode(node, memo, YW::UnknownRef(file.Get()));
  return node->GetNodeID();
}

// A bottom segment shows only where the top leaves a gap, and each piece keeps its own place in
// node time. In "bottom across two top segments" the bottom runs from 5 at node time 0, so its
// piece at 10 starts at node time 10 - 5 = 5 and its piece at 30 starts at 25.
TEST(CutlistFactory, MergeKeepsTheTopAndFillsItsGaps) {
  const RenderableNodeRef t = Leaf("top");
  const RenderableNodeRef b = Leaf("bottom");
  const com::GUID T = t->GetNodeID();
  const com::GUID B = b->GetNodeID();
  struct Case {
    const char* name;
    std::vector<framesmith_test::Seg> top, bottom;
    std::vector<ReadSeg> out;
  } const cases[] = {
      {"top inside bottom",
       {{10, 20, 0, t}},
       {{0, 30, 0, b}},
       {{0, 10, 0, B}, {10, 20, 0, T}, {20, 30, 20, B}}},
      {"bottom inside a top gap",
       {{0, 10, 0, t}, {40, 50, 0, t}},
       {{20, 30, 7, b}},
       {{0, 10, 0, T}, {20, 30, 7, B}, {40, 50, 0, T}}},
      {"bottom across two top segments",
       {{0, 10, 0, t}, {20, 30, 100, t}},
       {{5, 40, 0, b}},
       {{0, 10, 0, T}, {10, 20, 5, B}, {20, 30, 100, T}, {30, 40, 25, B}}},
      {"bottom ending where the top starts",
       {{10, 20, 0, t}},
       {{0, 10, 0, b}},
       {{0, 10, 0, B}, {10, 20, 0, T}}},
      {"bottom wholly under the top", {{0, 100, 0, t}}, {{10, 20, 0, b}, {30, 40, 0, b}}, {{0, 100, 0, T}}},
  };
  for (const Case& c : cases) {
    RenderableCutlistRef merged;
    QV::MergeCutlists(merged, MakeCutlist(c.top), MakeCutlist(c.bottom));
    EXPECT_EQ(Segments(merged), c.out) << c.name;
  }
  // With one side empty or null there is nothing to combine, and the other cutlist itself comes
  // back. The pointers are compared, not the segments, so an equal copy would fail. The last call
  // puts the filled cutlist on top to cover the opposite side.
  const RenderableCutlistRef bottom = MakeCutlist({{0, 10, 0, b}});
  const RenderableCutlistRef empty = MakeCutlist({});
  RenderableCutlistRef out;
  QV::MergeCutlists(out, empty, bottom);
  EXPECT_EQ(out.Get(), bottom.Get());
  QV::MergeCutlists(out, {}, bottom);
  EXPECT_EQ(out.Get(), bottom.Get());
  QV::MergeCutlists(out, bottom, empty);
  EXPECT_EQ(out.Get(), bottom.Get());
}

TEST(CutlistFactory, PreviewsOverTheCutlistAndItsNodes) {
  const RenderableNodeRef own = Leaf("own");
  const com::GUID OWN = own->GetNodeID();
  auto file = KWB::InterfaceRef<PreviewFile>(new PreviewFile);
  const com::GUID P = PreviewIdOf(file);
  const RenderableCutlistRef base = MakeCutlist({{0, 30, 0, own}});
  RenderableCutlistRef out;
  // With no previews the base cutlist itself is returned, not a rebuilt equal one.
  QV::ApplyPreviewRenders(out, base, {});
  EXPECT_EQ(out.Get(), base.Get());

  // A preview of the whole cutlist over [0, 10).
  YW::PreviewRenderMap whole;
  whole[base->GetHash()] = {Item(0, 10, file)};
  QV::ApplyPreviewRenders(out, base, whole);
  // The preview starts at its own time 0, while the rest of the base segment resumes at node time
  // 10, as if the covered part had played.
  EXPECT_EQ(Segments(out), (std::vector<ReadSeg>{{0, 10, 0, P}, {10, 30, 10, OWN}}));

  // A node's preview [60, 80) of node time within its segment [100, 200)
  // from node time 50; a second item wholly outside adds nothing.
  const RenderableCutlistRef shifted = MakeCutlist({{100, 200, 50, own}});
  YW::PreviewRenderMap perNode;
  // Node time 60 is 10 past the segment's first node time of 50, so the preview starts at 100 + 10
  // = 110 and ends at 130, where the node resumes at 80. The segment shows node times 50 to 150,
  // which leaves 500 to 600 outside.
  perNode[OWN] = {Item(60, 80, file), Item(500, 600, file)};
  QV::ApplyPreviewRenders(out, shifted, perNode);
  EXPECT_EQ(Segments(out),
            (std::vector<ReadSeg>{{100, 110, 50, OWN}, {110, 130, 0, P}, {130, 200, 80, OWN}}));
  // Once by PreviewIdOf and once for each laying: the memo made one node for
  // both items.
  EXPECT_EQ(file->asked, 3);

  // Per-node previews win over whole-cutlist ones.
  auto other = KWB::InterfaceRef<PreviewFile>(new PreviewFile);
  const com::GUID Q = PreviewIdOf(other);
  // The expected rows below can tell the two previews apart only if different files give different
  // node ids.
  EXPECT_NE(P, Q);
  YW::PreviewRenderMap both;
  // This item is in cutlist time, so it also covers [0, 100), where the cutlist has no segment.
  // After the node's preview ends, it resumes at 130, its own distance from the item's start. The
  // node returns at 150 with node time 50 + (150 - 100) = 100.
  both[shifted->GetHash()] = {Item(0, 150, other)};
  both[OWN] = {Item(60, 80, file)};
  QV::ApplyPreviewRenders(out, shifted, both);
  EXPECT_EQ(Segments(out), (std::vector<ReadSeg>{
                               {0, 110, 0, Q}, {110, 130, 0, P}, {130, 150, 130, Q}, {150, 200, 100, OWN}}));
}

TEST(CutlistFactory, RepeatedPreviewsOfAnEndlessNode) {
  auto file = KWB::InterfaceRef<PreviewFile>(new PreviewFile);
  const com::GUID P = PreviewIdOf(file);
  const TickTime s = kTicksPerSecond;
  // Lays the items over [0, end) for an endless node, with a new memo each time. The cutlist is
  // finalized before its segments are read back.
  auto lay = [&](std::vector<YW::PreviewItem> items, TickTime end) {
    QV::MutableCutlistRef cutlist;
    QV::CreateMutableCutlist(cutlist);
    QV::PreviewNodeMemo memo;
    QV::AddPreviewItemSegments(cutlist, items, memo, 0, end, 0, YW::kNodeFlag_Endless);
    cutlist->Finalize();
    return Segments(QV::AsCutlist(cutlist));
  };
  // Each repetition starts again at preview time 0, and the last is cut at the segment's end: 4 +
  // 4 + 2 seconds make up 10.
  EXPECT_EQ(lay({Item(0, 4 * s, file)}, 10 * s),
            (std::vector<ReadSeg>{{0, 4 * s, 0, P}, {4 * s, 8 * s, 0, P}, {8 * s, 10 * s, 0, P}}));
  // When the repetitions fit exactly, no empty segment follows the last one.
  EXPECT_EQ(lay({Item(0, 4 * s, file)}, 8 * s),
            (std::vector<ReadSeg>{{0, 4 * s, 0, P}, {4 * s, 8 * s, 0, P}}));
  // Half a second of preview is laid once and not repeated, although the node is endless and most
  // of the range stays bare.
  EXPECT_EQ(lay({Item(0, s / 2, file)}, 8 * s), (std::vector<ReadSeg>{{0, s / 2, 0, P}}));
  auto longer = KWB::InterfaceRef<PreviewFile>(new PreviewFile);
  // The second item starts at 5 seconds, past the end at 3, so it lays nothing. The first still
  // repeats to fill the last second.
  EXPECT_EQ(lay({Item(0, 2 * s, file), Item(5 * s, 7 * s, longer)}, 3 * s),
            (std::vector<ReadSeg>{{0, 2 * s, 0, P}, {2 * s, 3 * s, 0, P}}));
  // An item without length lays nothing; repeating it would never move forward.
  EXPECT_TRUE(lay({Item(5, 5, file)}, 3 * s).empty());
  // Over a segment without end the repetitions stop at 10,000; the cutlist's
  // own node shows after them.
  const std::vector<ReadSeg> endless = lay({Item(0, 2 * s, file)}, kTime_Max);
  // Asserted and not just expected, because `back()` on an empty vector is undefined.
  ASSERT_EQ(endless.size(), QV::kMaxPreviewRepeats);
  EXPECT_EQ(endless.back().end, 2 * s * QV::kMaxPreviewRepeats);
}

// Each end of the range moves outward to a segment bound, then on over neighbours that cannot be
// kept; here nodes flagged 0x40 can be. From 50 to 60 the ends fall inside [40, 55) and [55, 100),
// giving 40 to 100. If the segment before 40 cannot be kept, the start moves on to 0. An empty
// range stays as it is, even inside such a segment.
TEST(CutlistFactory, RangeWidensOverSegmentsThatCannotBeKept) {
  const RenderableNodeRef keep1 = Flagged(0x40, "k1");
  const RenderableNodeRef keep2 = Flagged(0x40, "k2");
  const RenderableNodeRef keep3 = Flagged(0x40, "k3");
  const RenderableNodeRef fresh = Flagged(0x00, "f");
  struct Case {
    const char* name;
    std::vector<framesmith_test::Seg> existing;
    TickTime t0, t1, w0, w1;
  } const cases[] = {
      {"all kept", {{0, 40, 0, keep1}, {40, 55, 0, keep2}, {55, 100, 0, keep3}}, 50, 60, 40, 100},
      {"first one not kept", {{0, 40, 0, fresh}, {40, 55, 0, keep2}, {55, 100, 0, keep3}}, 50, 60, 0, 100},
      {"range on bounds", {{0, 40, 0, keep1}, {40, 55, 0, keep2}, {55, 100, 0, keep3}}, 40, 55, 40, 55},
      {"empty range", {{0, 40, 0, fresh}}, 50, 50, 50, 50},
  };
  for (const Case& c : cases) {
    // The range is widened in place, so each case works on copies of its constant bounds.
    TickTime t0 = c.t0, t1 = c.t1;
    QV::WidenRangeToSegments(MakeCutlist(c.existing), t0, t1);
    EXPECT_EQ(t0, c.w0) << c.name;
    EXPECT_EQ(t1, c.w1) << c.name;
  }
}

TEST(CutlistFactory, RangeUpdateSplicesAFreshBuild) {
  const RenderableNodeRef kept = Flagged(0x40, "kept");
  const RenderableNodeRef old = Flagged(0x40, "old");
  const RenderableNodeRef rebuilt = Leaf("rebuilt");
  const RenderableCutlistRef existing = MakeCutlist({{0, 40, 0, kept}, {40, 55, 0, old}, {55, 100, 0, old}});
  std::vector<std::pair<TickTime, TickTime>> asked;
  // The builder records the range it was asked for and returns far more than that, so the test
  // also shows that the update trims the fresh cutlist.
  const QV::CutlistBuilder build = [&](TickTime t0, TickTime t1, RenderableCutlistRef& out) {
    asked.emplace_back(t0, t1);
    out = MakeCutlist({{-1000, 1000, 0, rebuilt}});
    return 0;
  };
  RenderableCutlistRef out;
  // The range 50 to 60 widens to 40 to 100 before the builder is called. The fresh segment starts
  // at -1000 with node time 0, so cut at 40 it begins at node time 1040. The segment before 40 is
  // carried over untouched.
  ASSERT_EQ(QV::UpdateCutlistRange(build, 50, 60, existing, out), 0);
  EXPECT_EQ(asked, (std::vector<std::pair<TickTime, TickTime>>{{40, 100}}));
  EXPECT_EQ(Segments(out),
            (std::vector<ReadSeg>{{0, 40, 0, kept->GetNodeID()}, {40, 100, 1040, rebuilt->GetNodeID()}}));
  // Open ranges and a missing cutlist rebuild everything.
  asked.clear();
  QV::UpdateCutlistRange(build, kTime_Min, 60, existing, out);
  QV::UpdateCutlistRange(build, 0, kTime_Max, existing, out);
  QV::UpdateCutlistRange(build, 10, 20, {}, out);
  EXPECT_EQ(asked, (std::vector<std::pair<TickTime, TickTime>>(3, {kTime_Min, kTime_Max})));
  // A failed build leaves the out cutlist as it was.
  const RenderableCutlistRef before = out;
  EXPECT_EQ(QV::UpdateCutlistRange([](TickTime, TickTime, RenderableCutlistRef&) { return -5; }, 50, 60,
                                   existing, out),
            -5);
  EXPECT_EQ(out.Get(), before.Get());
}

// Start and shutdown return the number of starts still open. The factory is installed by the first
// start, stays the same object through the second, and goes away when the count reaches 0; one
// more shutdown leaves the count at 0.
TEST(CutlistFactory, InstalledByTheCountedStart) {
  EXPECT_FALSE(YW::GetCutlistFactory());
  EXPECT_EQ(QV::framesmith::Initialize(), 1);
  // This reference keeps the factory usable after the last shutdown has uninstalled it, and the
  // rest of the test builds cutlists through it.
  const YW::RenderableCutlistFactoryRef factory = YW::GetCutlistFactory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(QV::framesmith::Initialize(), 2);
  EXPECT_EQ(YW::GetCutlistFactory().Get(), factory.Get());
  EXPECT_EQ(QV::framesmith::Shutdown(), 1);
  EXPECT_TRUE(YW::GetCutlistFactory());
  EXPECT_EQ(QV::framesmith::Shutdown(), 0);
  EXPECT_FALSE(YW::GetCutlistFactory());
  EXPECT_EQ(QV::framesmith::Shutdown(), 0);

  // The preview stream's cutlist: one segment over its length, its preview
  // node under a compositor.
  auto stream = KWB::InterfaceRef<PreviewStream>(new PreviewStream(500));
  RenderableCutlistRef cutlist;
  ASSERT_EQ(
      factory->CreatePreviewCutlist(YW::UnknownRef(static_cast<JQ::IPreviewStream*>(stream.Get())), cutlist),
      0);
  const std::vector<ReadSeg> segments = Segments(cutlist);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].start, 0);
  EXPECT_EQ(segments[0].end, 500);
  RenderableNodeRef node;
  ASSERT_EQ(cutlist->GetNode(segments[0].id, node), 0);
  EXPECT_EQ(node->GetNodeType().str(), "RenderableNodeCompositorImpl");
  // A preview source's cutlist: its file's video stream over the source's
  // length.
  auto file = KWB::InterfaceRef<PreviewFile>(new PreviewFile);
  RenderableCutlistRef sourceCutlist;
  ASSERT_EQ(
      factory->CreatePreviewSourceCutlist(
          YW::UnknownRef(static_cast<JQ::IPreviewSource*>(new PreviewSource(file, 900))), sourceCutlist),
      0);
  const std::vector<ReadSeg> sourceSegments = Segments(sourceCutlist);
  ASSERT_EQ(sourceSegments.size(), 1u);
  // The end comes from the source's length of 900, not from the file's stream, which is 100 long.
  EXPECT_EQ(sourceSegments[0].end, 900);
  EXPECT_EQ(file->asked, 1);
  // Pointing the variable at itself makes it non-null beforehand, so the check below proves that a
  // failed query clears the out pointer.
  void* none = &none;
  EXPECT_EQ(factory->QueryInterface(YW::kIID_IRenderableCutlist, &none), KWB::kResult_NoInterface);
  EXPECT_EQ(none, nullptr);
}

}  // namespace

namespace {

// A sequence that, while its tracks are read, asks the factory for the
// cutlist of `inner` (itself, or another sequence that asks for it): what a
// clip showing a nested sequence does from inside the outer build.
class SelfNestingSequence : public JQ::testing::Sequence {
 public:
  // An answer is stored when the nested request returns, so every read made with `inner` and
  // `factory` set adds one. The limit of 100 reads ends the recursion if nested requests are not
  // refused, so the test then fails on its counts and does not run out of stack.
  std::vector<JQ::UnknownRef> GetTracks() const override {
    ++reads;
    if (reads < 100 && inner != nullptr && factory) {
      RenderableCutlistRef nested;
      answers.push_back(factory->CreateSequenceCutlist(inner->AsUnknown(), nested));
    }
    return Sequence::GetTracks();
  }
  YW::RenderableCutlistFactoryRef factory;
  // Not counted: two sequences can point at each other without keeping each other alive, but the
  // target must outlive any build that reads the tracks.
  const JQ::testing::Sequence* inner = nullptr;
  mutable int reads = 0;
  mutable std::vector<std::int32_t> answers;
};

}  // namespace

TEST(CutlistFactory, ASequenceNestedInItselfIsRefusedInsteadOfRecursed) {
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  // The literal is too large for a signed 32-bit integer, so it is cast to the negative value that
  // the factory's results are compared with.
  const std::int32_t kNested = static_cast<std::int32_t>(0xA00F0001u);

  // Directly: the inner request for the sequence being built is refused, the
  // outer build goes on.
  KWB::InterfaceRef<SelfNestingSequence> self(new SelfNestingSequence);
  self->AddTrack()->AddClip(0, 10, "A");
  self->factory = factory;
  self->inner = self.Get();
  RenderableCutlistRef cutlist;
  EXPECT_EQ(factory->CreateSequenceCutlist(self->AsUnknown(), cutlist), 0);
  EXPECT_LT(self->reads, 10);
  // One answer means the refusal came at the first nested request, and also that the outer build
  // read the tracks just once.
  EXPECT_EQ(self->answers, (std::vector<std::int32_t>{kNested}));
  EXPECT_EQ(Segments(cutlist).size(), 1u);

  // Through another sequence (A shows B, B shows A), and by a range update.
  KWB::InterfaceRef<SelfNestingSequence> a(new SelfNestingSequence), b(new SelfNestingSequence);
  a->AddTrack()->AddClip(0, 10, "A");
  b->AddTrack()->AddClip(0, 20, "B");
  a->factory = b->factory = factory;
  a->inner = b.Get();
  b->inner = a.Get();
  RenderableCutlistRef updated;
  // Building `a` asks for `b`, whose build asks for `a` again. That innermost request is refused
  // and recorded in `b`, while `b` itself still builds and gives `a` a 0. With no existing cutlist
  // the update rebuilds everything, so this path too has to note which sequence is being built.
  EXPECT_EQ(factory->UpdateSequenceCutlist(a->AsUnknown(), 0, 5, {}, updated), 0);
  EXPECT_LT(a->reads + b->reads, 10);
  EXPECT_EQ(b->answers, (std::vector<std::int32_t>{kNested}));
  EXPECT_EQ(a->answers, (std::vector<std::int32_t>{0}));

  // Once a build is over, the same sequence builds again; other threads
  // have their own lists.
  self->inner = nullptr;
  EXPECT_EQ(factory->CreateSequenceCutlist(self->AsUnknown(), cutlist), 0);
  std::int32_t onOtherThread = -1;
  // The join comes before the result is read, so the two threads never touch `cutlist` or
  // `onOtherThread` at once. The starting value of -1 cannot be mistaken for success.
  std::thread([&] { onOtherThread = factory->CreateSequenceCutlist(self->AsUnknown(), cutlist); }).join();
  EXPECT_EQ(onOtherThread, 0);
}

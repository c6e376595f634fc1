/*
 * Checks how a sequence is swept into a cutlist of half-open segments, each with a compositor node
 * whose inputs are the layers in play there. The sequences come from an in-memory model; Build
 * turns one into a cutlist and Show flattens that into lines of text, so expected results are
 * plain strings. The Python model prints the same text form, which lets random timelines be
 * compared line by line. The steps beneath, clip records and track cursors, are tested directly,
 * and the factory is tested for range rebuilds and for cutlists over one track, clip, medium or
 * importer stream.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Stackroot/testing/SequenceModel.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "framesmith/tests/TestNodes.h"
#include "ingesthub/API/QV/Inc/MediaDocuments.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using JQ::testing::ClipItemRef;
using JQ::testing::Sequence;
using JQ::testing::SequenceRef;
using JQ::testing::TrackRef;
using QV::TrackItemSegment;
using yulmediatypes::kTime_Max;
using yulmediatypes::kTime_Min;
using yulmediatypes::TickTime;
using YW::RenderableCutlistRef;
using YW::RenderableNodeRef;

// A clip item has more than one interface (IClipItemSource is another), so the cast names the one
// to hand over. MakeRandomTimeline casts back through the same ITrackItem.
JQ::UnknownRef Unknown(const ClipItemRef& item) {
  return JQ::UnknownRef(static_cast<JQ::ITrackItem*>(item.Get()));
}

// A clip node's input 0 is its medium, and the source name is read from there. A clip without a
// medium shows as "?" instead of failing, so the mismatch appears in the compared text.
std::string SourceOf(const RenderableNodeRef& clip) {
  TickTime offset = 0;
  RenderableNodeRef media;
  if (clip->GetInput(0, offset, media) != 0 || !media) return "?";
  std::string name;
  media->GetParameter(KWB::ImmutableString("MediaNode::Source"), name);
  return name;
}

// What a compositor input shows: "A" (a clip of source A), "-A" (A
// disabled), "A>B" (a transition), each with its offset and track index.
std::string Describe(const RenderableNodeRef& node) {
  const std::string type = node->GetNodeType().str();
  if (type == "RenderableNodeClipImpl") return SourceOf(node);
  TickTime offset = 0;
  RenderableNodeRef input;
  if (type == "RenderableNodeDisabledImpl") {
    node->GetInput(0, offset, input);
    // The offset of the wrapped input is dropped from the text, so a wrong offset inside a
    // disabled node would not show up in these comparisons.
    return "-" + Describe(input);
  }
  if (type == "RenderableNodeTransitionImpl") {
    std::string out;
    // GetInput returns nonzero past the last input, which ends the loop. A side without a clip
    // still succeeds but hands back no node and shows as 0, as in "(A@-8>0@0)".
    for (std::uint32_t i = 0; node->GetInput(i, offset, input) == 0; ++i)
      out += (i ? ">" : "") + (input ? Describe(input) : std::string("0")) + "@" + std::to_string(offset);
    return "(" + out + ")";
  }
  // A node of another type appears under its type name, which makes an unexpected one readable in
  // a failure.
  return type;
}

// Each segment as "[start,end)+nodeStart: input@offset#track ...".
std::vector<std::string> Show(const RenderableCutlistRef& cutlist) {
  // In the expected lines, an input's own time is the node time minus its offset. "[5,10)+5: A@0#0
  // B@5#1" starts at node time 5, so A is at 5 - 0 = 5 and B, which begins at 5 on the timeline,
  // is at 5 - 5 = 0.
  std::vector<std::string> out;
  for (const framesmith_test::ReadSeg& s : framesmith_test::Segments(cutlist)) {
    RenderableNodeRef node;
    cutlist->GetNode(s.id, node);
    // The track indices are read from the concrete compositor class. They run parallel to the
    // inputs, so index i belongs to input i.
    auto compositor = KWB::InterfaceRef<QV::RenderableNodeCompositorImpl>(
        dynamic_cast<QV::RenderableNodeCompositorImpl*>(node.Get()));
    std::string line = "[" + std::to_string(s.start) + "," + std::to_string(s.end) + ")+" +
                       std::to_string(s.sourceStart) + ":";
    TickTime offset = 0;
    RenderableNodeRef input;
    for (std::uint32_t i = 0; node->GetInput(i, offset, input) == 0; ++i)
      line += " " + Describe(input) + "@" + std::to_string(offset) + "#" +
              std::to_string(compositor->GetTrackIndices()[i]);
    out.push_back(line);
  }
  return out;
}

// The default range covers the whole timeline. A failed build is reported here and the cutlist is
// still returned, so callers do not check the result again.
RenderableCutlistRef Build(const SequenceRef& sequence, TickTime start = kTime_Min,
                           TickTime end = kTime_Max) {
  RenderableCutlistRef out;
  EXPECT_EQ(QV::BuildSequenceCutlist(sequence->AsUnknown(), start, end, out), 0);
  return out;
}

using Lines = std::vector<std::string>;

TEST(SegmentBuilder, ClipRecordsAndTheirRanges) {
  SequenceRef sequence(new Sequence);
  TrackRef track = sequence->AddTrack();
  const ClipItemRef plain = track->AddClip(10, 20, "A");
  TrackItemSegment record;
  QV::MakeClipItemSegment({}, Unknown(plain), 4, 2, record);
  EXPECT_EQ(
      (std::vector<TickTime>{record.extentStart, record.extentEnd, record.visibleStart, record.visibleEnd}),
      (std::vector<TickTime>{10, 20, 10, 20}));
  EXPECT_EQ(record.itemTag, 4u);
  EXPECT_EQ(record.trackIndex, 2u);
  // Source-bound: 5 into a source of length 100 at 10, longer than the source.
  const ClipItemRef bound = track->AddClip(10, 200, "B", {}, false, 5, 100);
  // The source's zero falls at 10 - 5 = 5 and its end at 5 + 100 = 105. The clip asks to run to
  // 200, but the visible stretch stops at 105, where the source runs out.
  QV::MakeClipItemSegment({}, Unknown(bound), 0, 0, record);
  EXPECT_EQ(
      (std::vector<TickTime>{record.extentStart, record.extentEnd, record.visibleStart, record.visibleEnd}),
      (std::vector<TickTime>{5, 105, 10, 105}));
  // A still has content at every time; an endless source keeps its open end.
  const ClipItemRef still = track->AddClip(10, 20, "S", {}, true, 0, 10, true);
  QV::MakeClipItemSegment({}, Unknown(still), 0, 0, record);
  EXPECT_EQ((std::vector<TickTime>{record.extentStart, record.extentEnd}),
            (std::vector<TickTime>{kTime_Min, kTime_Max}));
  const ClipItemRef endless = track->AddClip(10, 20, "E", {}, false, -50, kTime_Max);
  // The start offset is -50, so the extent begins at 10 + 50 = 60. The open end has to stay
  // kTime_Max exactly and not be shifted along with the start.
  QV::MakeClipItemSegment({}, Unknown(endless), 0, 0, record);
  EXPECT_EQ((std::vector<TickTime>{record.extentStart, record.extentEnd, record.visibleEnd}),
            (std::vector<TickTime>{60, kTime_Max, 20}));
  // Transitions cut the visible stretch but not the reach.
  const ClipItemRef joined = track->AddClip(10, 20, "J");
  // The last two arguments are the outgoing and the incoming clip, so this transition sits on the
  // head of the clip and the next one on its tail.
  track->AddTransition(8, 12, {}, joined);
  track->AddTransition(18, 22, joined, {});
  QV::MakeClipItemSegment({}, Unknown(joined), 0, 0, record);
  // The head transition covers the clip up to 12 and the tail transition takes over at 18.
  EXPECT_EQ((std::vector<TickTime>{record.visibleStart, record.visibleEnd}), (std::vector<TickTime>{12, 18}));
  // With its transitions the clip reaches from 8 to 22. The two ends are treated differently: a
  // range that ends exactly at 8 counts as overlapping, while one that starts at 22 does not.
  struct Case {
    TickTime t0, t1;
    bool overlaps;
  } const cases[] = {{6, 7, false}, {7, 8, true}, {22, 30, false}, {21, 30, true}};
  for (const Case& c : cases)
    EXPECT_EQ(QV::TrackItemOverlapsRange(Unknown(joined), c.t0, c.t1), c.overlaps) << c.t0 << ".." << c.t1;
  // A dangling link is no transition.
  joined->head->linked = false;
  QV::MakeClipItemSegment({}, Unknown(joined), 0, 0, record);
  // With the head link gone the clip is visible from its own start again, 10 instead of 12.
  EXPECT_EQ(record.visibleStart, 10);
  // A disabled clip takes no part.
  joined->disabled = true;
  EXPECT_FALSE(QV::TrackItemOverlapsRange(Unknown(joined), kTime_Min, kTime_Max));
  QV::MakeClipItemSegment({}, Unknown(joined), 0, 0, record);
  // The same record was filled by the calls above, so a disabled clip must leave it without a node
  // and not merely untouched.
  EXPECT_FALSE(record.node);
}

TEST(SegmentBuilder, CursorOperations) {
  // Tracks 0 and 2 stay empty, to show how the cursor functions treat a track with nothing on it.
  QV::TrackLists lists(3);
  lists[1].push_back({0, 0, 10, 20, framesmith_test::Leaf("a"), 1, 1, false});
  lists[1].push_back({0, 0, 20, 21, framesmith_test::Leaf("b"), 1, 1, false});
  std::vector<QV::TrackCursor> cursors;
  // The cursors and the gathered results point into the lists, so the lists must stay alive and
  // unchanged while they are in use.
  QV::InitTrackCursors(lists, cursors);
  // The next change lies strictly after the time given: at 10, where a segment starts, the answer
  // is that segment's end at 20.
  struct Case {
    TickTime t, next;
  } const cases[] = {{5, 10}, {10, 20}, {15, 20}};
  for (const Case& c : cases) EXPECT_EQ(QV::NextChangeTime(cursors, c.t), c.next) << c.t;
  std::vector<const TrackItemSegment*> active;
  // With true each track keeps its slot and an idle one holds null, so the position tells the
  // track. With false the idle tracks are left out. The vector is refilled each time, not appended
  // to.
  QV::GatherActiveSegments(cursors, 12, active, true);
  EXPECT_EQ(active, (std::vector<const TrackItemSegment*>{nullptr, &lists[1][0], nullptr}));
  QV::GatherActiveSegments(cursors, 12, active, false);
  EXPECT_EQ(active, (std::vector<const TrackItemSegment*>{&lists[1][0]}));
  // Ends are exclusive, so at 20 the first segment is already over and the cursor rests on the
  // second.
  QV::AdvanceTrackCursors(cursors, 20);
  ASSERT_FALSE(cursors[1].Empty());
  EXPECT_EQ(cursors[1].next->visibleEnd, 21);
  QV::AdvanceTrackCursors(cursors, 21);
  EXPECT_TRUE(cursors[1].Empty());
  // With the tracks used up there is no further change, and kTime_Max says so.
  EXPECT_EQ(QV::NextChangeTime(cursors, 21), kTime_Max);
}

TEST(SegmentBuilder, TracksSweptIntoSegments) {
  // A case fills an empty sequence, builds it over the range from start to end and compares the
  // lines from Show. Track indices count from 0 in the order in which the tracks are added, the
  // lowest first.
  struct Case {
    const char* name;
    std::function<void(Sequence&)> fill;
    TickTime start, end;
    Lines expected;
  } const cases[] = {
      {"two overlapping tracks",
       [](Sequence& s) {
         s.AddTrack()->AddClip(0, 10, "A");
         s.AddTrack()->AddClip(5, 15, "B");
       },
       kTime_Min,
       kTime_Max,
       {"[0,5)+0: A@0#0", "[5,10)+5: A@0#0 B@5#1", "[10,15)+5: B@0#1"}},
      {"the same in [3, 12)",
       [](Sequence& s) {
         // The range cuts the outer segments and moves the node start with them: the first begins
         // at 3 with node time 3, not 0, so it shows the same picture as in the full build.
         s.AddTrack()->AddClip(0, 10, "A");
         s.AddTrack()->AddClip(5, 15, "B");
       },
       3,
       12,
       {"[3,5)+3: A@0#0", "[5,10)+5: A@0#0 B@5#1", "[10,12)+5: B@0#1"}},
      {"a gap shows nothing",
       [](Sequence& s) {
         // Between 10 and 20 no track is active, so no segment is made there; an empty compositor
         // would be wrong.
         TrackRef t = s.AddTrack();
         t->AddClip(0, 10, "A");
         t->AddClip(20, 30, "B");
       },
       kTime_Min,
       kTime_Max,
       {"[0,10)+0: A@0#0", "[20,30)+0: B@0#0"}},
      {"a transition joins two clips",
       [](Sequence& s) {
         TrackRef t = s.AddTrack();
         const ClipItemRef a = t->AddClip(0, 10, "A");
         const ClipItemRef b = t->AddClip(10, 20, "B");
         // The transition node starts at time 0 when the timeline is at 8. A is then at 0 + 8 = 8
         // and B at 0 - 2 = -2, two ticks before its first frame at 10.
         t->AddTransition(8, 12, a, b);
       },
       kTime_Min,
       kTime_Max,
       {"[0,8)+0: A@0#0", "[8,12)+0: (A@-8>B@2)@0#0", "[12,20)+2: B@0#0"}},
      {"a pending transition not taken by the next clip",
       [](Sequence& s) {
         TrackRef t = s.AddTrack();
         const ClipItemRef a = t->AddClip(0, 10, "A");
         const ClipItemRef b = t->AddClip(20, 30, "B");
         // Each transition has a clip on one side only. They must stay two separate segments with
         // the empty side shown as 0, and the gap from 12 to 18 must stay empty.
         t->AddTransition(8, 12, a, {});
         t->AddTransition(18, 22, {}, b);
       },
       kTime_Min,
       kTime_Max,
       {"[0,8)+0: A@0#0", "[8,12)+0: (A@-8>0@0)@0#0", "[18,22)+0: (0@0>B@2)@0#0", "[22,30)+2: B@0#0"}},
      {"an opaque top layer hides what is below",
       [](Sequence& s) {
         s.AddTrack()->AddClip(0, 10, "A");
         s.AddTrack()->AddClip(0, 10, "B");
         s.AddTrack()->AddClip(0, 10, "C", {}, true);
       },
       kTime_Min,
       kTime_Max,
       {"[0,10)+0: C@0#2"}},
      {"unless a layer there points at them",
       [](Sequence& s) {
         s.AddTrack()->AddClip(0, 10, "A");
         s.AddTrack()->AddClip(0, 10, "B");
         s.AddTrack()->AddClip(0, 10, "C", {}, true);
         // The effect on D names track 1, so B is kept although C covers it. It enters disabled
         // because it serves just as an input to D, while A, which nothing names, is dropped.
         s.AddTrack()->AddClip(0, 10, "D", {JQ::testing::LayerEffect(1)});
       },
       kTime_Min,
       kTime_Max,
       {"[0,10)+0: -B@0#1 C@0#2 D@0#3"}},
      {"a clip with an effect is not opaque",
       [](Sequence& s) {
         s.AddTrack()->AddClip(0, 10, "A");
         // Layer 7 does not exist here. Having an effect at all is enough to stop the opaque clip
         // from hiding A.
         s.AddTrack()->AddClip(0, 10, "C", {JQ::testing::LayerEffect(7)}, true);
       },
       kTime_Min,
       kTime_Max,
       {"[0,10)+0: A@0#0 C@0#1"}},
      {"a Track Matte's layer enters disabled even on top",
       [](Sequence& s) {
         s.AddTrack()->AddClip(0, 10, "A");
         // The matte names track 2, the visible top layer. Being used as a matte disables it
         // there, though nothing covers it.
         s.AddTrack()->AddClip(0, 10, "B", {JQ::testing::TrackMatte(2)});
         s.AddTrack()->AddClip(0, 10, "M");
       },
       kTime_Min,
       kTime_Max,
       {"[0,10)+0: A@0#0 B@0#1 -M@0#2"}},
      {"a hidden chain referenced from a visible track",
       [](Sequence& s) {
         // A names H1 and H1 names H2, so references have to be followed through hidden layers. H3
         // is hidden too but not named by a layer, so it stays out.
         s.AddTrack()->AddClip(0, 10, "A", {JQ::testing::LayerEffect(1)});
         s.AddTrack(true)->AddClip(0, 10, "H1", {JQ::testing::LayerEffect(2)});
         s.AddTrack(true)->AddClip(0, 10, "H2");
         s.AddTrack(true)->AddClip(0, 10, "H3");
       },
       kTime_Min,
       kTime_Max,
       {"[0,10)+0: A@0#0 -H1@0#1 -H2@0#2"}},
      {"only hidden, unreferenced layers: no segment",
       [](Sequence& s) {
         // From 0 to 10 nothing would be shown, so no segment is made. The hidden track still
         // counts in the numbering, which is why A has index 1.
         s.AddTrack(true)->AddClip(0, 10, "H");
         s.AddTrack()->AddClip(20, 30, "A");
       },
       kTime_Min,
       kTime_Max,
       {"[20,30)+0: A@0#1"}},
      {"a still enters at offset zero without lowering the base",
       [](Sequence& s) {
         // At 40 the still alone would put the node start at 40. It is passed over when a moving
         // layer is present, so the node starts at B's source time, 30, and both offsets are 0.
         s.AddTrack()->AddClip(0, 100, "S", {}, false, 0, 10, true);
         s.AddTrack()->AddClip(40, 60, "B", {}, false, 30);
       },
       kTime_Min,
       kTime_Max,
       {"[0,40)+0: S@0#0", "[40,60)+30: S@0#0 B@0#1", "[60,100)+60: S@0#0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceRef sequence(new Sequence);
    c.fill(*sequence);
    EXPECT_EQ(Show(Build(sequence, c.start, c.end)), c.expected);
  }
}

TEST(SegmentBuilder, FactoryBuildsAndRebuildsRanges) {
  SequenceRef sequence(new Sequence);
  TrackRef lower = sequence->AddTrack();
  TrackRef upper = sequence->AddTrack();
  lower->AddClip(0, 100, "A");
  const ClipItemRef moving = upper->AddClip(20, 30, "B");
  upper->AddClip(60, 70, "C");
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  RenderableCutlistRef whole;
  ASSERT_EQ(factory->CreateSequenceCutlist(sequence->AsUnknown(), whole), 0);
  EXPECT_EQ(Show(whole), Show(Build(sequence)));
  // B moves to [40, 50): rebuilding [20, 50) gives what a whole build gives.
  moving->start = 40;
  // The clip is changed in place, so the cutlist built before is now out of date from 20 to 50.
  moving->end = 50;
  RenderableCutlistRef updated;
  // The range must cover both the old place, [20, 30), and the new one, [40, 50). With the old one
  // left out, the segment showing B at 20 would survive from the previous cutlist.
  ASSERT_EQ(factory->UpdateSequenceCutlist(sequence->AsUnknown(), 20, 50, whole, updated), 0);
  EXPECT_EQ(Show(updated), Show(Build(sequence)));
  // The hash is compared as well because the text from Show leaves some things out, such as the
  // offset inside a disabled input.
  EXPECT_EQ(updated->GetHash(), Build(sequence)->GetHash());
  // One track alone.
  RenderableCutlistRef track;
  // A track on its own is numbered from 0, although it is track 1 of the sequence.
  ASSERT_EQ(factory->CreateTrackCutlist(JQ::UnknownRef(static_cast<JQ::ITrack*>(upper.Get())), track), 0);
  EXPECT_EQ(Show(track), (Lines{"[40,50)+0: B@0#0", "[60,70)+0: C@0#0"}));
  // Something that is no sequence.
  EXPECT_THROW(factory->CreateSequenceCutlist({}, track), KWB::NullInterfaceException);
}

}  // namespace

namespace {

// Random timelines built in the in-memory model and written as JSON for the
// python model: 1 to 6 tracks (some hidden), clips with gaps, transitions
// between neighbours and dangling ones, stills, opaque layers, layer and
// Track Matte effects, disabled clips, and ranges.
struct RandomTimeline {
  // The sequence and the JSON describe the same timeline for two builders. A property added to one
  // has to be added to the other, or the comparison fails for no real reason.
  SequenceRef sequence{new Sequence};
  std::string json;
  TickTime start = kTime_Min, end = kTime_Max;
};

// Draws from the generator in a fixed order, so adding or moving a draw changes each timeline that
// follows for the same seed.
RandomTimeline MakeRandomTimeline(std::mt19937& random) {
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto pick = [&](int lo, int hi) {
    // Both ends are included, and hi must not be below lo: pick(1, 6) takes the remainder by 6 and
    // adds 1, giving 1 to 6.
    return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1));
  };
  RandomTimeline out;
  if (chance(30)) {
    out.start = pick(-10, 60);
    out.end = out.start + pick(1, 120);
  }
  const int tracks = pick(1, 6);
  std::string tracksJson;
  int transitionId = 0;
  for (int ti = 0; ti < tracks; ++ti) {
    const bool hidden = chance(20);
    TrackRef track = out.sequence->AddTrack(hidden);
    std::string clips, transitions;
    TickTime t = pick(-5, 20);
    ClipItemRef previous;
    const int count = pick(0, 5);
    for (int ci = 0; ci < count; ++ci) {
      // Without a gap the clip begins exactly where the previous one ends, which is the condition
      // for a transition below.
      const int gap = chance(40) ? 0 : pick(1, 15);
      t += gap;
      const TickTime length = pick(5, 40);
      const TickTime offset = pick(0, 20);
      // The source may end up to 10 ticks before the clip does or run up to 20 past it. With
      // offset 3, length 20 and a draw of -10 it is 13 long, so it runs out after 10 of the clip's
      // 20 ticks. The minimum of 1 keeps it from being empty.
      const TickTime duration = std::max<TickTime>(1, offset + length + pick(-10, 20));
      const bool still = chance(10), opaque = chance(30), disabled = chance(10);
      std::vector<JQ::ClipEffectRef> effects;
      std::string effectsJson;
      for (int e = 0; e < 2; ++e) {
        if (!chance(20)) continue;
        const bool matte = chance(50);
        // Besides real tracks this yields targets that do not exist: 0xFFFFFFFF, and the value of
        // tracks itself, one past the last index. A layer may also name its own track.
        const std::uint32_t layer = chance(15) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(pick(0, tracks));
        effects.push_back(JQ::ClipEffectRef(
            new JQ::testing::Effect(matte ? "LW.VSTL Legacy Key Track Matte" : "AE.Layer Blend",
                                    {YW::KeyframedParameterRef(new JQ::testing::LayerParameter(layer))})));
        effectsJson += std::string(effectsJson.empty() ? "" : ",") +
                       "{\"matte\":" + (matte ? "true" : "false") + ",\"track\":" + std::to_string(layer) +
                       "}";
      }
      // Unique within the timeline, because the links are later filled in by searching for this
      // name.
      const std::string name = "t" + std::to_string(ti) + "c" + std::to_string(ci);
      const ClipItemRef clip = track->AddClip(t, t + length, name, effects, opaque, offset, duration, still);
      clip->disabled = disabled;
      // A transition across the cut from the previous clip, or one hanging
      // off the previous clip's end alone.
      if (previous && gap == 0 && chance(40)) {
        const TickTime before = pick(1, 4), after = pick(1, 4);
        // The limits keep the transition at least one tick inside both clips. For a cut at 30 with
        // 3 before and 2 after it runs from 27 to 32.
        const TickTime ts = std::max(previous->start + 1, t - before),
                       te = std::min(t + length - 1, t + after);
        const auto transition = track->AddTransition(ts, te, previous, chance(85) ? clip : ClipItemRef());
        transitions += std::string(transitions.empty() ? "" : ",") +
                       "{\"id\":" + std::to_string(transitionId) + ",\"start\":" + std::to_string(ts) +
                       ",\"end\":" + std::to_string(te) + "}";
        // The model has no id of its own, so the name carries the number that the JSON uses and
        // the link step below reads it back.
        transition->name = std::to_string(transitionId);
        ++transitionId;
      }
      // HEAD and TAIL followed by the clip's name are placeholders. The tail transition is made
      // along with the following clip, so it is not known yet when this text is written.
      clips += std::string(clips.empty() ? "" : ",") + "{\"name\":\"" + name +
               "\",\"start\":" + std::to_string(t) + ",\"end\":" + std::to_string(t + length) +
               ",\"offset\":" + std::to_string(offset) + ",\"duration\":" + std::to_string(duration) +
               ",\"still\":" + (still ? "true" : "false") + ",\"opaque\":" + (opaque ? "true" : "false") +
               ",\"disabled\":" + (disabled ? "true" : "false") + ",\"effects\":[" + effectsJson +
               "],\"head\":HEAD" + name + ",\"tail\":TAIL" + name + "}";
      previous = clip;
      t += length;
    }
    tracksJson += std::string(tracksJson.empty() ? "" : ",") + "{\"index\":" + std::to_string(ti) +
                  ",\"hidden\":" + (hidden ? "true" : "false") + ",\"clips\":[" + clips +
                  "],\"transitions\":[" + transitions + "]}";
  }
  // The links are known only once every clip is made.
  for (const TrackRef& track : out.sequence->tracks) {
    for (const JQ::UnknownRef& item : track->items) {
      auto* clip = dynamic_cast<JQ::testing::ClipItem*>(static_cast<JQ::ITrackItem*>(item.Get()));
      // A track's items include its transitions, which have no head or tail.
      if (clip == nullptr) continue;
      const std::string name = clip->clip->GetClipSource()->GetSourceName();
      // Swaps one placeholder for the id of its transition, or for -1 where there is none. HEAD is
      // followed by a comma and TAIL by a closing brace, so both endings are tried. Each clip
      // wrote both placeholders, so one of the searches finds its text.
      auto replace = [&](const std::string& key, const JQ::testing::TransitionRef& link) {
        const std::size_t at = tracksJson.find(key + name + "}");
        const std::size_t atComma = tracksJson.find(key + name + ",");
        const std::size_t where = at != std::string::npos ? at : atComma;
        tracksJson.replace(where, key.size() + name.size(), link ? link->name : "-1");
      };
      replace("HEAD", clip->head);
      replace("TAIL", clip->tail);
    }
  }
  const std::string range = "[" + std::to_string(out.start) + "," + std::to_string(out.end) + "]";
  out.json = "{\"range\":" + range + ",\"tracks\":[" + tracksJson + "]}";
  return out;
}

TEST(SegmentBuilder, RandomTimelinesMatchThePythonModel) {
  // A fixed seed, so a failing timeline number means the same timeline on the next run.
  std::mt19937 random(2026);
  std::vector<RandomTimeline> timelines;
  std::string json = "[";
  for (int i = 0; i < 300; ++i) {
    timelines.push_back(MakeRandomTimeline(random));
    json += (i ? ",\n" : "") + timelines.back().json;
  }
  json += "]";
  const std::string input = kelvra::testkit::TempPath("timelines.json");
  kelvra::testkit::WriteFile(input, json);
  int status = 0;
  // The model gets the timelines as one JSON array in a file. KELVRA_SOURCE_DIR has to be set in
  // the environment, since the path to the script is built from it.
  std::istringstream out(
      kelvra::testkit::RunTool("/usr/bin/python3 " +
                                   kelvra::testkit::Quote(std::string(std::getenv("KELVRA_SOURCE_DIR")) +
                                                          "/framesmith/tests/segment_model.py") +
                                   " " + kelvra::testkit::Quote(input),
                               &status));
  ASSERT_EQ(status, 0);
  int segments = 0;
  for (std::size_t i = 0; i < timelines.size(); ++i) {
    Lines expected;
    // The model prints the timelines in input order, one line a segment, and closes each with
    // "--". Reading up to that mark keeps the two sides in step even when a timeline has no
    // segments.
    std::string line;
    while (std::getline(out, line) && line != "--") expected.push_back(line);
    const Lines mine = Show(Build(timelines[i].sequence, timelines[i].start, timelines[i].end));
    // The timeline's JSON goes into the failure message, so the case can be given to the model by
    // itself.
    EXPECT_EQ(mine, expected) << "timeline " << i << ": " << timelines[i].json;
    segments += static_cast<int>(mine.size());
  }
  // Guards against a run that agrees because both sides produce next to nothing: 300 timelines
  // must give more than two segments each on average.
  EXPECT_GT(segments, 600);
}

}  // namespace

namespace {

// An importer's video stream whose properties know its duration or not.
class ImporterStream final : public ingesthub::IMediaStream, public ingesthub::IMediaSourceProperties {
 public:
  explicit ImporterStream(ingesthub::MediaProperty<TickTime> duration) : duration_(duration) {}
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    // The remaining count is kept in a local because the member is gone once the object has
    // deleted itself.
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // A request for the base interface gets the IMediaStream face, so the same address comes back
    // each time, as COM identity requires.
    if (iid == ingesthub::kIID_IMediaStream || iid == KWB::kIID_KWBUnknown)
      *object = static_cast<ingesthub::IMediaStream*>(this);
    else if (iid == ingesthub::kIID_IMediaSourceProperties)
      *object = static_cast<ingesthub::IMediaSourceProperties*>(this);
    else
      *object = nullptr;
    if (*object == nullptr) return KWB::kResult_NoInterface;
    // The caller receives a reference of its own and has to release it.
    AddRef();
    return 0;
  }
  com::GUID GetMediaType() override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override {
    // The stream is its own properties object, so the reference returned here also keeps the
    // stream alive.
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<ingesthub::IMediaSourceProperties*>(this));
  }
  ingesthub::MediaProperty<std::uint32_t> GetSourceCount() override { return {}; }
  KWB::InterfaceRef<ingesthub::IMediaSource> GetMediaSource(std::uint32_t) override { return {}; }
  std::int32_t Open(std::int32_t, ingesthub::MediaOpenHandler, std::int64_t*) override { return 0; }
  ingesthub::MediaProperty<TickTime> GetDuration() override { return duration_; }
  ingesthub::MediaProperty<std::int64_t> GetFrameCount() override { return {}; }
  ingesthub::MediaProperty<yulmediatypes::FrameRate> GetFrameRate() override {
    return {yulmediatypes::kFrameRate_Zero, ingesthub::MediaPropertyState::Unset, false};
  }

 private:
  ingesthub::MediaProperty<TickTime> duration_;
  // Starts at 0, so the first InterfaceRef to take the object brings it to 1 and the last one to
  // let go deletes it.
  std::atomic<std::int32_t> count_{0};
};

TEST(SingleSourceCutlists, OneSegmentEach) {
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  auto unknown = [](KWB::KWBUnknown* object) { return JQ::UnknownRef(object); };
  TrackRef track = SequenceRef(new Sequence)->AddTrack();
  const ClipItemRef clip = track->AddClip(100, 150, "A", {}, false, 30, 200);
  using JQ::testing::Media;
  struct Case {
    const char* name;
    std::function<std::int32_t(RenderableCutlistRef&)> make;
    TickTime start, end;
    const char* type;
  } const cases[] = {
      {"clip item: its whole source, the start offset at zero",
       [&](RenderableCutlistRef& out) {
         // The source is 200 long and the clip starts 30 into it. With that point at time zero,
         // the segment runs from -30 to 200 - 30 = 170; the clip's place on the track, 100 to 150,
         // plays no part.
         return factory->CreateClipItemCutlist(unknown(static_cast<JQ::IClipItemSource*>(clip.Get())), out);
       },
       -30, 170, "RenderableNodeClipImpl"},
      {"medium over its duration",
       [&](RenderableCutlistRef& out) {
         return factory->CreateMediaCutlist(unknown(static_cast<JQ::IMediaObject*>(new Media("m", 500))),
                                            out);
       },
       0, 500, "RenderableNodeMediaImpl"},
      {"a still for ever",
       [&](RenderableCutlistRef& out) {
         // The duration of -1 is accepted because the medium is a still; the same value without
         // the still flag throws further down.
         return factory->CreateMediaCutlist(unknown(static_cast<JQ::IMediaObject*>(new Media("s", -1, true))),
                                            out);
       },
       0, kTime_Max, "RenderableNodeMediaImpl"},
      {"an importer of unknown length: 30 seconds",
       [&](RenderableCutlistRef& out) {
         // The 777 must be ignored here, since its state is Pending and not Known. The next case
         // gives the same number as Known and gets it used.
         return factory->CreateMediaImporterCutlist(
             unknown(static_cast<ingesthub::IMediaStream*>(
                 new ImporterStream({777, ingesthub::MediaPropertyState::Pending, false}))),
             out);
       },
       0, 30 * yulmediatypes::kTicksPerSecond, "RenderableNodeMediaImporterImpl"},
      {"an importer that knows its length",
       [&](RenderableCutlistRef& out) {
         return factory->CreateMediaImporterCutlist(
             unknown(static_cast<ingesthub::IMediaStream*>(
                 new ImporterStream({777, ingesthub::MediaPropertyState::Known, true}))),
             out);
       },
       0, 777, "RenderableNodeMediaImporterImpl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderableCutlistRef out;
    ASSERT_EQ(c.make(out), 0);
    const std::vector<framesmith_test::ReadSeg> segments = framesmith_test::Segments(out);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].start, c.start);
    EXPECT_EQ(segments[0].end, c.end);
    // The segment begins at node time 0 even where its start on the timeline is negative, as in
    // the clip case.
    EXPECT_EQ(segments[0].sourceStart, 0);
    RenderableNodeRef compositor, input;
    ASSERT_EQ(out->GetNode(segments[0].id, compositor), 0);
    // Preset to a value that would fail the check, so a GetInput that leaves the offset unwritten
    // is noticed.
    TickTime offset = -1;
    ASSERT_EQ(compositor->GetInput(0, offset, input), 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(input->GetNodeType().str(), c.type);
  }
  // A medium that is no still must say how long it is.
  RenderableCutlistRef out;
  EXPECT_THROW(factory->CreateMediaCutlist(unknown(static_cast<JQ::IMediaObject*>(new Media("m", -1))), out),
               KWB::NullInterfaceException);
  // Nor is a medium a preview source.
  EXPECT_THROW(
      factory->CreatePreviewSourceCutlist(unknown(static_cast<JQ::IMediaObject*>(new Media("m", 1))), out),
      KWB::NullInterfaceException);
}

}  // namespace

/*
 * Checks how a track holding multicam clips is turned into a cutlist, with one segment for each
 * stretch in which the selected camera and the set of present cameras stay the same. Model
 * sequences with short tick ranges are built first, then passed to the range collector or the
 * cutlist builder. The resulting segments are written out as text lines by walking each node's
 * parameters and inputs, so an expected cutlist reads as a list of strings. The tests also follow
 * the base cutlist, which a call creates when it is given none and which later calls can take
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Stackroot/testing/SequenceModel.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/MulticamCutlist.h"
#include "framesmith/tests/TestNodes.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using JQ::testing::ClipItemRef;
using JQ::testing::MulticamSource;
using JQ::testing::MulticamSourceRef;
using JQ::testing::Sequence;
using JQ::testing::SequenceRef;
using JQ::testing::TrackRef;
using yulmediatypes::TickTime;
using YW::RenderableCutlistRef;
using YW::RenderableNodeRef;

// The status is not looked at: a node that does not set the value reads as "?", which matches
// neither a flag nor a camera number.
std::string Parameter(const RenderableNodeRef& node, const char* name) {
  std::string value = "?";
  node->GetParameter(KWB::ImmutableString(name), value);
  return value;
}

// The source name a node shows through compositors, clips and media.
std::string Shown(const RenderableNodeRef& node) {
  // A missing node shows as "-", while "?" below marks a node that has neither a source name nor a
  // first input.
  if (!node) return "-";
  std::string name;
  if (node->GetParameter(KWB::ImmutableString("MediaNode::Source"), name) == 0) return name;
  TickTime offset = 0;
  RenderableNodeRef input;
  if (node->GetInput(0, offset, input) != 0) return "?";
  // Only input 0 is followed, so a node with several inputs is shown by its first one.
  return Shown(input);
}

// "[start,end)+nodeStart camera N: source@offset ..." per segment; "own:"
// for a piece of the track's own clips.
std::vector<std::string> Show(const RenderableCutlistRef& cutlist) {
  std::vector<std::string> out;
  for (const framesmith_test::ReadSeg& s : framesmith_test::Segments(cutlist)) {
    RenderableNodeRef node;
    cutlist->GetNode(s.id, node);
    std::string line =
        "[" + std::to_string(s.start) + "," + std::to_string(s.end) + ")+" + std::to_string(s.sourceStart);
    if (Parameter(node, "MulticamNode::IsNonMultiCam") == "1") {
      line += " own: " + Shown(node);
    } else {
      line += " camera " + Parameter(node, "MulticamNode::SelectedTrack") + ":";
      TickTime offset = 0;
      RenderableNodeRef input;
      // The loop ends at the first input the node refuses, not at an empty one. A camera with no
      // picture still takes its place as "-", so the position in the line remains the camera's
      // track index.
      for (std::uint32_t i = 0; node->GetInput(i, offset, input) == 0; ++i)
        line += " " + Shown(input) + "@" + std::to_string(offset);
    }
    out.push_back(line);
  }
  return out;
}

// Three cameras: 0 over [0, 100), 1 over [0, 50), 2 over [20, 80).
SequenceRef Cameras() {
  SequenceRef cameras(new Sequence);
  cameras->AddTrack()->AddClip(0, 100, "cam0");
  cameras->AddTrack()->AddClip(0, 50, "cam1");
  cameras->AddTrack()->AddClip(20, 80, "cam2");
  return cameras;
}

JQ::UnknownRef Source(const MulticamSourceRef& source) {
  return JQ::UnknownRef(static_cast<JQ::IMulticamSource*>(source.Get()));
}
JQ::UnknownRef Track(const TrackRef& track) { return JQ::UnknownRef(static_cast<JQ::ITrack*>(track.Get())); }

TEST(MulticamCutlist, RunsOfOneSourceAtOnePlacement) {
  // Both sources have the same cameras but are separate objects. The case with another source
  // relies on this: runs are told apart by the source itself, not by its content.
  const MulticamSourceRef a(new MulticamSource(Cameras()));
  const MulticamSourceRef b(new MulticamSource(Cameras()));
  struct Case {
    const char* name;
    std::function<void(JQ::testing::Track&)> fill;
    // The origin is the timeline position of source time 0, that is a clip's start minus the
    // source time it shows there. A clip at 10 showing source time 30 has origin 10 - 30 = -20.
    std::vector<std::vector<TickTime>> ranges;  // start, end, origin
  } const cases[] = {
      {"one source, one origin, a gap between",
       [&](auto& t) {
         t.AddSourceClip(0, 10, "m", Source(a), 0);
         // 15 - 15 gives origin 0 again, so the clip joins the first run and the range spans the
         // empty stretch from 10 to 15 as well.
         t.AddSourceClip(15, 25, "m", Source(a), 15);
       },
       {{0, 25, 0}}},
      {"a different origin starts a new run",
       [&](auto& t) {
         t.AddSourceClip(0, 10, "m", Source(a), 0);
         t.AddSourceClip(10, 20, "m", Source(a), 30);
       },
       {{0, 10, 0}, {10, 20, -20}}},
      {"another source starts a new run",
       [&](auto& t) {
         t.AddSourceClip(0, 10, "m", Source(a), 0);
         t.AddSourceClip(10, 20, "m", Source(b), 10);
       },
       {{0, 10, 0}, {10, 20, 0}}},
      {"a plain clip between ends the run",
       [&](auto& t) {
         t.AddSourceClip(0, 10, "m", Source(a), 0);
         t.AddClip(10, 12, "plain");
         t.AddSourceClip(12, 20, "m", Source(a), 12);
       },
       {{0, 10, 0}, {12, 20, 0}}},
      {"a disabled clip between does not",
       [&](auto& t) {
         t.AddSourceClip(0, 10, "m", Source(a), 0);
         // The same clip as in the case above, but disabled: it is passed over, and the run goes
         // on from 0 to 20.
         t.AddClip(10, 12, "plain")->disabled = true;
         t.AddSourceClip(12, 20, "m", Source(a), 12);
       },
       {{0, 20, 0}}},
      {"a source that is no multicam",
       [&](auto& t) {
         // The source is built with `false`, so it does not count as a multicam although it has
         // cameras, and no range is collected.
         t.AddSourceClip(0, 10, "m", Source(MulticamSourceRef(new MulticamSource(Cameras(), false))), 0);
       },
       {}},
  };
  for (const Case& c : cases) {
    TrackRef track(new JQ::testing::Track(0, false));
    c.fill(*track);
    std::vector<QV::MulticamClipRange> ranges;
    QV::CollectMulticamClipRanges(Track(track), ranges);
    std::vector<std::vector<TickTime>> got;
    for (const auto& r : ranges) got.push_back({r.start, r.end, r.sourceOrigin});
    EXPECT_EQ(got, c.ranges) << c.name;
  }
}

TEST(MulticamCutlist, CamerasSelectedOverTime) {
  const MulticamSourceRef source(new MulticamSource(Cameras()));
  SequenceRef sequence(new Sequence);
  TrackRef track = sequence->AddTrack();
  track->AddClip(-20, 0, "before");
  track->AddSourceClip(0, 40, "m", Source(source), 10);  // source time 10 at timeline 0
  track->AddClip(40, 60, "after");
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  RenderableCutlistRef base, out;
  // Camera 1 from the start, camera 2 from 15.
  ASSERT_EQ(factory->CreateMulticamCutlist(base, sequence->AsUnknown(), Track(track), {{-100, 1}, {15, 2}},
                                           true, false, out),
            0);
  // Source time is timeline time plus 10. Camera 2 begins at source time 20, which cuts the clip
  // at 10; the selection key makes the cut at 15. Camera 1 ends at source time 50, exactly the
  // clip's end at 40, so it adds no cut. The number after each @ is where that camera's clip
  // begins in the source.
  EXPECT_EQ(Show(out), (std::vector<std::string>{
                           "[-20,0)+-20 own: before",
                           "[0,10)+10 camera 1: cam0@0 cam1@0 -@0",
                           "[10,15)+20 camera 1: cam0@0 cam1@0 cam2@20",
                           "[15,40)+25 camera 2: cam0@0 cam1@0 cam2@20",
                           "[40,60)+0 own: after",
                       }));
  ASSERT_TRUE(base);  // built by the call, and kept for the next
  RenderableCutlistRef again;
  ASSERT_EQ(
      factory->CreateMulticamCutlist(base, sequence->AsUnknown(), Track(track), {{0, 0}}, true, false, again),
      0);
  // Element 0 is the track's own clip "before", so element 1 is the first multicam segment. It
  // shows the new selection although the base was reused.
  EXPECT_EQ(Show(again)[1], "[0,10)+10 camera 0: cam0@0 cam1@0 -@0");
  // Before the first key the selection holds camera 0 up to that key.
  ASSERT_EQ(
      factory->CreateMulticamCutlist(base, sequence->AsUnknown(), Track(track), {{5, 2}}, true, false, again),
      0);
  // The cut at 5 comes from the key alone, since no camera begins or ends there; without it the
  // segment would run on to 10.
  EXPECT_EQ(Show(again)[1], "[0,5)+10 camera 0: cam0@0 cam1@0 -@0");
}

TEST(MulticamCutlist, SourceBeforeTheTimelineAndNoSelection) {
  // The clip shows source time 50 at timeline 0: the origin is -50, and no
  // selection key ends any step.
  const MulticamSourceRef source(new MulticamSource(Cameras()));
  SequenceRef sequence(new Sequence);
  TrackRef track = sequence->AddTrack();
  track->AddSourceClip(0, 40, "m", Source(source), 50);
  RenderableCutlistRef base, out;
  ASSERT_EQ(QV::BuildMulticamCutlist(base, sequence->AsUnknown(), Track(track), {}, false, true, out), 0);
  // Source time runs from 50 to 90. Camera 1 ends at 50, and ends are exclusive, so it is absent
  // from the start. Camera 2 ends at 80, which is 30 on the timeline and makes the only cut. With
  // no keys at all, camera 0 is the selection throughout.
  EXPECT_EQ(Show(out), (std::vector<std::string>{"[0,30)+50 camera 0: cam0@0 -@0 cam2@20",
                                                 "[30,40)+80 camera 0: cam0@0 -@0 -@0"}));
}

TEST(MulticamCutlist, TrackWithoutMulticamClipsKeepsItsBase) {
  SequenceRef sequence(new Sequence);
  TrackRef track = sequence->AddTrack();
  track->AddClip(0, 10, "plain");
  // This base deliberately does not match the track, with [0, 5) against the clip's [0, 10) and
  // another source name. The handle comparison below shows it is passed through, not rebuilt from
  // the track.
  RenderableCutlistRef base = framesmith_test::MakeCutlist({{0, 5, 0, framesmith_test::Leaf("x")}});
  RenderableCutlistRef out;
  ASSERT_EQ(QV::BuildMulticamCutlist(base, sequence->AsUnknown(), Track(track), {}, false, false, out), 0);
  EXPECT_EQ(out.Get(), base.Get());
}

}  // namespace

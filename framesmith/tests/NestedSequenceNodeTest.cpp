// The media node of a clip that shows a whole sequence, or one camera track
// of a multicam source: the ranges in which its picture stands still are
// the sequence's (or track's) own, and plug-ins reach the sequence through
// the node's timeline id while the node lives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "KWBFoundation/WeakReference.h"
#include "Stackroot/testing/SequenceModel.h"
#include "Tapewell/CutlistFactory.h"
#include "framesmith/Inc/ClipNodeBuilder.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeProducer.h"

namespace {

using yulmediatypes::TickTime;
constexpr TickTime kSecond = yulmediatypes::kTicksPerSecond;

JQ::testing::SequenceRef Inner() {
  JQ::testing::SequenceRef inner(new JQ::testing::Sequence);
  inner->width = 64;
  inner->height = 48;
  return inner;
}

// The media node of a clip showing `inner` from its start for 6 s.
YW::RenderableNodeRef NestedNode(const JQ::testing::SequenceRef& inner) {
  // The outer sequence lives only for this call, so the returned node has to answer its callers
  // after that sequence is gone.
  JQ::testing::Sequence outer;
  const JQ::testing::ClipItemRef item =
      outer.AddTrack()->AddSourceClip(0, 6 * kSecond, "inner", inner->AsUnknown(), 0);
  YW::RenderableNodeRef node;
  QV::CreateMediaNodeForSequenceClip(node, item->clip);
  return node;
}

// A node without the provider interface yields an empty list, just like a node that never stands
// still, so callers cannot tell the two apart. Empty ranges from the node are passed on
// unfiltered.
std::vector<YW::TickTimeRange> UniformRanges(const YW::RenderableNodeRef& node, TickTime start,
                                             TickTime end) {
  const auto provider =
      QV::QueryAs<QV::IRenderableNodeProducerProvider>(node.Get(), QV::kIID_IRenderableNodeProducerProvider);
  std::vector<YW::TickTimeRange> ranges;
  if (provider) provider->GetUniformRanges(start, end, ranges);
  return ranges;
}

TEST(NestedSequenceNode, ItsStillRangesAreTheNestedSequences) {
  // The expected ranges cover the first 10 s in the nested sequence's own time. The outer clip
  // lasts only 6 s, yet the ranges run on to 10 s, so the clip's length does not cut them.
  struct Case {
    const char* name;
    void (*build)(JQ::testing::Sequence&);
    std::vector<YW::TickTimeRange> expected;
  } cases[] = {
      // What the sequence leaves empty after its last clip stands still too.
      {"a still picture, then moving pictures",
       [](JQ::testing::Sequence& s) {
         auto& track = *s.AddTrack();
         track.AddClip(0, 2 * kSecond, "still", {}, true, 0, -1, true);
         track.AddClip(2 * kSecond, 4 * kSecond, "moving", {}, true);
       },
       {{0, 2 * kSecond}, {4 * kSecond, 10 * kSecond}}},
      {"moving pictures only",
       [](JQ::testing::Sequence& s) { s.AddTrack()->AddClip(0, 4 * kSecond, "moving", {}, true); },
       {{4 * kSecond, 10 * kSecond}}},
      {"two stills on two tracks, apart",
       [](JQ::testing::Sequence& s) {
         // The lower track stands in [0, 1 s); the upper one moves until 3 s and stands until 5 s.
         // The emptiness after 5 s is still too, but stays a range of its own and is not merged
         // with the clip before it.
         s.AddTrack()->AddClip(0, 1 * kSecond, "low", {}, true, 0, -1, true);
         auto& upper = *s.AddTrack();
         upper.AddClip(1 * kSecond, 3 * kSecond, "moving", {}, true);
         upper.AddClip(3 * kSecond, 5 * kSecond, "high", {}, true, 0, -1, true);
       },
       {{0, 1 * kSecond}, {3 * kSecond, 5 * kSecond}, {5 * kSecond, 10 * kSecond}}},
  };
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JQ::testing::SequenceRef inner = Inner();
    c.build(*inner);
    // The judge: the nested sequence's cutlist, built by itself.
    YW::RenderableCutlistRef cutlist;
    ASSERT_EQ(factory->CreateSequenceCutlist(inner->AsUnknown(), cutlist), 0);
    const auto info =
        QV::QueryAs<YW::IRenderableExtendedStillInfo>(cutlist.Get(), YW::kIID_IRenderableExtendedStillInfo);
    ASSERT_TRUE(info);
    std::vector<YW::TickTimeRange> own;
    info->GetStillRanges(0, 3 * kSecond, own);
    const YW::RenderableNodeRef node = NestedNode(inner);
    ASSERT_TRUE(node);
    // Both lists come from the same window and are compared unfiltered, so any empty ranges must
    // agree as well.
    EXPECT_EQ(UniformRanges(node, 0, 3 * kSecond), own);
    std::vector<YW::TickTimeRange> whole;
    // The table lists only ranges with a length, so empty ones are dropped before comparing.
    for (const YW::TickTimeRange& r : UniformRanges(node, 0, 10 * kSecond))
      if (r.first < r.second) whole.push_back(r);
    EXPECT_EQ(whole, c.expected);
    inner->tracks.clear();
  }
}

TEST(NestedSequenceNode, TheTimelineIdNamesTheSequenceWhileTheNodeLives) {
  const JQ::testing::SequenceRef inner = Inner();
  inner->AddTrack()->AddClip(0, 4 * kSecond, "moving", {}, true);
  YW::RenderableNodeRef node = NestedNode(inner);
  ASSERT_TRUE(node);
  std::string text;
  ASSERT_EQ(node->GetParameter(KWB::ImmutableString("MediaNode::NestedSequenceTimelineID"), text), 0);
  // The parameter is a decimal number written as text, and the number is the key for the lookup
  // below.
  const std::int32_t id = std::stoi(text);
  ASSERT_NE(id, 0);
  auto timeline = KWB::QueryRef<QV::TimelineSuiteObject>(QV::GetRefFromCallbackInstanceID(id).Get(),
                                                         QV::TimelineSuiteObject::kIID);
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->GetSequence().Get(), inner->AsUnknown().Get());
  // A weak holder finds the object while the node (or anyone) holds it.
  auto weakFace = KWB::QueryRef<KWB::IWeakReferenceCapable>(timeline.Get(), KWB::kIID_IWeakReferenceCapable);
  ASSERT_TRUE(weakFace);
  EXPECT_EQ(weakFace.Get(), static_cast<KWB::IWeakReferenceCapable*>(timeline.Get()));
  const KWB::WeakReference weak = weakFace->GetWeakReference();
  // The reference Lock returns is a temporary that is gone after this statement, so it does not
  // hold up the expiry checked at the end.
  EXPECT_EQ(weak.Lock().Get(), static_cast<KWB::KWBUnknown*>(timeline.Get()));

  // A second clip of the same sequence: the same node, its own id.
  const YW::RenderableNodeRef again = NestedNode(inner);
  // The second node lives to the end of the test. The failed lookup below thus also shows that it
  // does not keep the first node's id working, although both nodes report the same node id.
  std::string otherText;
  ASSERT_EQ(again->GetParameter(KWB::ImmutableString("MediaNode::NestedSequenceTimelineID"), otherText), 0);
  EXPECT_NE(otherText, text);
  EXPECT_EQ(again->GetNodeID(), node->GetNodeID());

  // Dropping the node ends its id at once, while the object lives on through timeline and
  // weakFace. Both must be reset before the weak reference can expire, since each of them holds
  // the same object.
  node.Reset();
  EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(id));
  EXPECT_FALSE(weak.Expired()) << "still held here";
  timeline.Reset();
  weakFace.Reset();
  EXPECT_TRUE(weak.Expired()) << "the object went with its last reference";
  EXPECT_FALSE(weak.Lock());
  inner->tracks.clear();
}

// A clip of a multicam source shows its selected camera track alone: the
// node stands still where that track does, names the track, and hands the
// track's cutlists to plug-ins; a track the source lacks is offline.
TEST(MulticamTrackNode, ShowsTheSelectedCameraTrackAlone) {
  // Track 0 stands in [0, 2 s), track 1 moves in [0, 4 s) and track 2 stands in [1 s, 3 s). The
  // spans overlap, so a node showing more than the selected track would report other ranges.
  const JQ::testing::SequenceRef cameras = Inner();
  cameras->AddTrack()->AddClip(0, 2 * kSecond, "still", {}, true, 0, -1, true);
  cameras->AddTrack()->AddClip(0, 4 * kSecond, "moving", {}, true);
  cameras->AddTrack()->AddClip(1 * kSecond, 3 * kSecond, "still", {}, true, 0, -1, true);
  // For track 2 the empty stretches before 1 s and after 3 s are still as well and stay apart from
  // the clip's own range, which makes three. Selecting 3 goes past the last index, 2, and yields
  // no ranges at all, not even for empty time.
  const struct {
    std::uint32_t selected;
    bool shown;
    std::vector<YW::TickTimeRange> stillRanges;
  } cases[] = {
      {0, true, {{0, 2 * kSecond}, {2 * kSecond, 10 * kSecond}}},
      {1, true, {{4 * kSecond, 10 * kSecond}}},
      {2, true, {{0, 1 * kSecond}, {1 * kSecond, 3 * kSecond}, {3 * kSecond, 10 * kSecond}}},
      {3, false, {}},
  };
  // Gathers the node ids over the loop: each selection must give a new one, the offline case
  // included.
  std::vector<com::GUID> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    const JQ::testing::MulticamSourceRef multicam(new JQ::testing::MulticamSource(cameras));
    multicam->selected = c.selected;
    JQ::testing::Sequence outer;
    const JQ::testing::ClipItemRef item = outer.AddTrack()->AddSourceClip(
        0, 6 * kSecond, "multicam", JQ::UnknownRef(static_cast<JQ::IMulticamSource*>(multicam.Get())), 0);
    YW::RenderableNodeRef node;
    QV::CreateMediaNodeForSequenceClip(node, item->clip);
    ASSERT_TRUE(node);
    std::string text;
    // The track number is reported even for the missing track 3; only the timeline id further down
    // depends on the track being there.
    ASSERT_EQ(node->GetParameter(KWB::ImmutableString("MediaNode::SelectedMulticamTrack"), text), 0);
    EXPECT_EQ(text, std::to_string(c.selected));
    std::vector<YW::TickTimeRange> ranges;
    for (const YW::TickTimeRange& r : UniformRanges(node, 0, 10 * kSecond))
      if (r.first < r.second) ranges.push_back(r);
    EXPECT_EQ(ranges, c.stillRanges);
    for (const com::GUID& id : ids) EXPECT_NE(node->GetNodeID(), id);
    ids.push_back(node->GetNodeID());

    std::string idText;
    const bool named =
        node->GetParameter(KWB::ImmutableString("MediaNode::SelectedMulticamTrackTimelineID"), idText) == 0;
    EXPECT_EQ(named, c.shown);
    // The offline case ends here, as it has no timeline to look up.
    if (!named) continue;
    const auto timeline = KWB::QueryRef<QV::TimelineSuiteObject>(
        QV::GetRefFromCallbackInstanceID(std::stoi(idText)).Get(), QV::TimelineSuiteObject::kIID);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->GetFrameRate(), cameras->rate);
    const YW::RenderableCutlistProviderRef provider = timeline->GetCutlistProvider();
    ASSERT_TRUE(provider);
    YW::RenderableCutlistRef shown;
    // Positive results count as success too, not just 0.
    ASSERT_GE(provider->GetCutlist(shown, true), 0);
    ASSERT_TRUE(shown);
    const auto info =
        QV::QueryAs<YW::IRenderableExtendedStillInfo>(shown.Get(), YW::kIID_IRenderableExtendedStillInfo);
    ASSERT_TRUE(info);
    std::vector<YW::TickTimeRange> own;
    // Compared unfiltered over the same 10 s, so the cutlist and the node must agree on empty
    // ranges too.
    info->GetStillRanges(0, 10 * kSecond, own);
    EXPECT_EQ(own, UniformRanges(node, 0, 10 * kSecond)) << "the track the plug-ins see is the one shown";
  }
  cameras->tracks.clear();
}

}  // namespace

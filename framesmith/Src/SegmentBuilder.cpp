/*
 * Turns the clips and transitions of a track, or of a whole track group, into a cutlist of render
 * nodes. BuildTrackSegments first lists each track's segments with the time they are visible and
 * the extent their node covers. SweepSegmentsIntoCutlist then moves one cursor per track from
 * change to change, and BuildIntervalNode composites whatever is active between two changes. The
 * sweep relies on each track's segments being in time order, and its cursors point into the lists,
 * which must stay unchanged until it ends.
 */
#include "framesmith/Inc/SegmentBuilder.h"

#include <algorithm>
#include <string>

#include "framesmith/Inc/ClipNodeBuilder.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using yulmediatypes::kTime_Max;
using yulmediatypes::kTime_Min;
using yulmediatypes::kTime_Zero;
using yulmediatypes::SaturatingAdd;
using yulmediatypes::SaturatingSubtract;
using yulmediatypes::TickTime;

// Query leaves a missing face for the caller to test; Require is for faces the code cannot go on
// without.
template <class T>
KWB::InterfaceRef<T> Query(const JQ::UnknownRef& object, const com::GUID& iid) {
  return QueryAs<T>(object.Get(), iid);
}
template <class T>
KWB::InterfaceRef<T> Require(const JQ::UnknownRef& object, const com::GUID& iid) {
  return RequireAs<T>(object.Get(), iid);
}

// A clip item that takes part in rendering: its clip face, or empty for an
// item without kind, a null item or a disabled clip. A clip-kind item
// without the clip face throws.
KWB::InterfaceRef<JQ::IClipTrackItem> RenderedClip(const JQ::UnknownRef& item) {
  const auto trackItem = Query<JQ::ITrackItem>(item, JQ::kIID_ITrackItem);
  if (!trackItem || trackItem->GetItemKind() == JQ::kItemKind_None) return {};
  auto clip = Require<JQ::IClipTrackItem>(item, JQ::kIID_IClipTrackItem);
  if (clip->IsDisabled()) return {};
  return clip;
}

}  // namespace

void CreateClipNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& context, const JQ::UnknownRef& item,
                    std::uint32_t trackIndex) {
  auto node = MakeNode<RenderableNodeClipImpl>(YW::TimeTransformRef(), false, 0xFFFFFFFFu);
  BuildFromClip(*node, context, item, trackIndex);
  out = YW::RenderableNodeRef(node.Get());
}

// Takes both offsets as timeline times. The full node receives them as they are, while the plain
// node built here gets them relative to the transition's start.
void CreateTransitionNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& holder,
                          const YW::RenderableNodeRef& nodeA, TickTime offsetA,
                          const YW::RenderableNodeRef& nodeB, TickTime offsetB) {
  // An item that names the instance drawing it makes the full node.
  if (Query<JQ::ITransitionInstanceHolder>(holder, JQ::kIID_ITransitionInstanceHolder)) {
    RenderableNodeTransitionImpl::Create(out, holder, nodeA, offsetA, nodeB, offsetB);
    return;
  }
  const auto item = Require<JQ::ITrackItem>(holder, JQ::kIID_ITrackItem);
  const auto transition = Query<JQ::ITransitionTrackItem>(holder, JQ::kIID_ITransitionTrackItem);
  // A side whose extent starts at 40 under a transition starting at 100 gets -60: its own time
  // zero lies 60 before the transition. A missing or endless side has no such start and gets zero.
  auto relative = [&](const YW::RenderableNodeRef& side, TickTime offset) {
    if (!side || (side->GetNodeFlags() & YW::kNodeFlag_Endless) != 0) return kTime_Zero;
    return SaturatingSubtract(offset, item->GetStart());
  };
  auto node = MakeNode<RenderableNodeTransitionImpl>();
  if (transition)
    node->SetParameter(KWB::ImmutableString("TransitionNode::MatchName"), transition->GetMatchName(), true);
  node->SetParameter(KWB::ImmutableString("TransitionNode::Length"),
                     std::to_string(SaturatingSubtract(item->GetEnd(), item->GetStart())), true);
  // Both sides are passed in A, B order, an empty one included, as happens for a transition with a
  // clip on one side only.
  node->AddInput(relative(nodeA, offsetA), nodeA);
  node->AddInput(relative(nodeB, offsetB), nodeB);
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

// A transition with no linked item is treated as no transition at all, so callers need only test
// for an empty reference.
KWB::InterfaceRef<JQ::ITransitionTrackItem> ToTransitionItem(const JQ::UnknownRef& link) {
  auto transition = Query<JQ::ITransitionTrackItem>(link, JQ::kIID_ITransitionTrackItem);
  if (!transition || !transition->GetLinkedItem()) return {};
  return transition;
}

KWB::InterfaceRef<JQ::ITransitionTrackItem> HeadTransitionOf(
    const KWB::InterfaceRef<JQ::IClipTrackItem>& clip) {
  if (clip->IsDisabled()) return {};
  return ToTransitionItem(clip->GetHeadTransition());
}

KWB::InterfaceRef<JQ::ITransitionTrackItem> TailTransitionOf(
    const KWB::InterfaceRef<JQ::IClipTrackItem>& clip) {
  if (clip->IsDisabled()) return {};
  return ToTransitionItem(clip->GetTailTransition());
}

namespace {
JQ::UnknownRef AsUnknown(const KWB::InterfaceRef<JQ::ITransitionTrackItem>& t) {
  return JQ::UnknownRef(t.Get());
}
}  // namespace

// Tests the clip widened by its transitions, so a clip that lies outside the range is still taken
// when its head or tail transition reaches in. The end is exclusive but a start equal to t1
// counts: a clip from 100 to 200 overlaps the range 0 to 100, yet not 200 to 300.
bool TrackItemOverlapsRange(const JQ::UnknownRef& item, TickTime t0, TickTime t1) {
  const auto clip = RenderedClip(item);
  if (!clip) return false;
  const auto trackItem = Require<JQ::ITrackItem>(item, JQ::kIID_ITrackItem);
  TickTime start = trackItem->GetStart();
  TickTime end = trackItem->GetEnd();
  if (const auto head = HeadTransitionOf(clip))
    start = std::min(start, Require<JQ::ITrackItem>(AsUnknown(head), JQ::kIID_ITrackItem)->GetStart());
  if (const auto tail = TailTransitionOf(clip))
    end = std::max(end, Require<JQ::ITrackItem>(AsUnknown(tail), JQ::kIID_ITrackItem)->GetEnd());
  return t0 < end && t1 >= start;
}

// Fills two ranges: the extent, which places the node's own time on the timeline, and the visible
// part, where the clip is shown without a transition. An empty node tells the caller that the item
// gives no segment; the other fields are then left as they were.
void MakeClipItemSegment(const JQ::UnknownRef& context, const JQ::UnknownRef& item, std::uint32_t itemTag,
                         std::uint32_t trackIndex, TrackItemSegment& out) {
  const auto clip = RenderedClip(item);
  if (!clip) {
    out.node.Reset();
    return;
  }
  CreateClipNode(out.node, context, item, trackIndex);
  const JQ::ClipRef clipObject = clip->GetClip();
  if (!clipObject) throw KWB::NullInterfaceException();
  const JQ::ClipSourceRef source = clipObject->GetClipSource();
  const auto trackItem = Require<JQ::ITrackItem>(item, JQ::kIID_ITrackItem);
  out.visibleStart = trackItem->GetStart();
  const std::uint32_t flags = out.node->GetNodeFlags();
  constexpr std::uint32_t kTimeless =
      YW::kNodeFlag_Timeless | YW::kNodeFlag_Endless | YW::kNodeFlag_SourceBound;
  // All three flags together are needed for an extent open at both ends; a node that is only
  // source-bound goes to the next branch.
  if ((flags & kTimeless) == kTimeless) {
    out.extentStart = kTime_Min;
    out.extentEnd = kTime_Max;
  } else if ((flags & YW::kNodeFlag_SourceBound) != 0) {
    // An endless source (kTime_Max long) keeps its open end.
    out.extentStart = SaturatingSubtract(out.visibleStart, source->GetSourceStartOffset());
    // A clip placed at 100 that starts 30 into a source 500 long has the extent 70 to 570, so
    // handles outside the cut are covered as well.
    out.extentEnd = SaturatingAdd(out.extentStart, source->GetSourceDuration());
  } else {
    out.extentStart = out.visibleStart;
    out.extentEnd = trackItem->GetEnd();
  }
  // A source that runs out before the item does ends the visible part early: with an extent end of
  // 570 and an item end of 600, it is 570.
  out.visibleEnd = std::min(trackItem->GetEnd(), out.extentEnd);
  // The transition's own segment covers this stretch, so the clip's begins where the head
  // transition ends. The extent was set before and stays put, which keeps the node's timing
  // independent of the trim.
  if (const auto head = HeadTransitionOf(clip))
    out.visibleStart =
        std::max(out.visibleStart, Require<JQ::ITrackItem>(AsUnknown(head), JQ::kIID_ITrackItem)->GetEnd());
  // Likewise the visible part stops where the tail transition starts, so that the two segments do
  // not overlap on one track.
  if (const auto tail = TailTransitionOf(clip))
    out.visibleEnd =
        std::min(out.visibleEnd, Require<JQ::ITrackItem>(AsUnknown(tail), JQ::kIID_ITrackItem)->GetStart());
  out.itemTag = itemTag;
  out.trackIndex = trackIndex;
}

// Without a track item face nothing is written, and callers skip the record because its node is
// still empty.
void MakeTransitionItemSegment(const JQ::UnknownRef& holder, std::uint32_t itemTag,
                               const YW::RenderableNodeRef& nodeA, TickTime offsetA,
                               const YW::RenderableNodeRef& nodeB, TickTime offsetB, TrackItemSegment& out) {
  const auto item = Query<JQ::ITrackItem>(holder, JQ::kIID_ITrackItem);
  if (!item) return;
  // kTime_Min is the extent start of a clip open at both ends. It is a marker and not a position,
  // so zero replaces it before any arithmetic.
  if (offsetA == kTime_Min) offsetA = kTime_Zero;
  if (offsetB == kTime_Min) offsetB = kTime_Zero;
  out.extentStart = out.visibleStart = item->GetStart();
  out.extentEnd = out.visibleEnd = item->GetEnd();
  CreateTransitionNode(out.node, holder, nodeA, offsetA, nodeB, offsetB);
  out.itemTag = itemTag;
}

void InitTrackCursors(const TrackLists& lists, std::vector<TrackCursor>& cursors) {
  cursors.clear();
  for (const TrackRecords& records : lists) cursors.push_back({records.begin(), records.end()});
}

// Cursors only move forward, so successive calls must not go back in time. A segment that ends
// exactly at `time` is already passed.
void AdvanceTrackCursors(std::vector<TrackCursor>& cursors, TickTime time) {
  for (TrackCursor& cursor : cursors)
    while (!cursor.Empty() && cursor.next->visibleEnd <= time) ++cursor.next;
}

// Expects cursors already advanced to `time`. At 50, a segment running to 80 on one track and one
// starting at 60 on another give 60. When every cursor has run out the answer is kTime_Max.
TickTime NextChangeTime(const std::vector<TrackCursor>& cursors, TickTime time) {
  TickTime next = kTime_Max;
  for (const TrackCursor& cursor : cursors) {
    if (cursor.Empty()) continue;
    const TickTime candidate =
        cursor.next->visibleStart <= time ? cursor.next->visibleEnd : cursor.next->visibleStart;
    next = std::min(next, candidate);
  }
  return next;
}

// Results keep track order. With placeholders there is one element per track, null where nothing
// is active, so an index still names its track; without them the list is packed.
void GatherActiveSegments(const std::vector<TrackCursor>& cursors, TickTime time,
                          std::vector<const TrackItemSegment*>& out, bool withPlaceholders) {
  out.clear();
  out.reserve(cursors.size());
  for (const TrackCursor& cursor : cursors) {
    if (!cursor.Empty() && cursor.next->visibleStart <= time)
      out.push_back(&*cursor.next);
    else if (withPlaceholders)
      out.push_back(nullptr);
  }
}

std::int32_t BuildSequenceCutlist(const JQ::UnknownRef& trackGroup, TickTime start, TickTime end,
                                  YW::RenderableCutlistRef& out) {
  TrackLists lists;
  BuildSequenceTrackSegments(trackGroup, start, end, lists);
  SweepSegmentsIntoCutlist(lists, start, end, out);
  return out ? 0 : kResult_NotFound;
}

// Runs the same sweep over a single list, with no context and the track treated as shown, whatever
// its own hidden state.
std::int32_t BuildTrackCutlist(const JQ::UnknownRef& track, TickTime start, TickTime end,
                               YW::RenderableCutlistRef& out) {
  TrackLists lists(1);
  BuildTrackSegments({}, track, false, 0, start, end, lists[0]);
  SweepSegmentsIntoCutlist(lists, start, end, out);
  return out ? 0 : kResult_NotFound;
}

// Hidden tracks are built too, with trackFlag set, because a shown track may refer to them. Each
// track keeps its place in `out` even when it yields nothing, and that place is also the item tag.
void BuildSequenceTrackSegments(const JQ::UnknownRef& trackGroup, TickTime start, TickTime end,
                                TrackLists& out) {
  const auto list = Require<JQ::ITrackList>(trackGroup, JQ::kIID_ITrackList);
  const std::vector<JQ::UnknownRef> tracks = list->GetTracks();
  out.assign(tracks.size(), {});
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto track = Require<JQ::ITrack>(tracks[i], JQ::kIID_ITrack);
    const auto holder = Query<JQ::ITrackItemHolder>(tracks[i], JQ::kIID_ITrackItemHolder);
    BuildTrackSegments(trackGroup, JQ::UnknownRef(holder.Get()), track->IsTrackHidden(),
                       static_cast<std::uint32_t>(i), start, end, out[i]);
  }
}

// A transition shared by two clips must become one segment with both nodes. The tail transition of
// a clip is therefore held in `pending`, with that clip's node in `outgoing`, until the next
// overlapping clip shows whether its head is the same object. For clips A and B sharing T the
// records come out as A, T, B, which is the time order the cursors need.
void BuildTrackSegments(const JQ::UnknownRef& context, const JQ::UnknownRef& track, bool trackFlag,
                        std::uint32_t itemTag, TickTime start, TickTime end, TrackRecords& out) {
  const auto itemsFace = Query<JQ::ITrackItems>(track, JQ::kIID_ITrackItems);
  if (!itemsFace) return;
  std::vector<JQ::UnknownRef> items;
  itemsFace->GetTrackItems(1, items);
  if (items.empty()) return;
  out.reserve(out.size() + items.size());
  KWB::InterfaceRef<JQ::ITransitionTrackItem> pending;
  YW::RenderableNodeRef outgoing;
  TickTime outgoingOffset = kTime_Zero;
  // Emits the held transition with its outgoing side only, then clears all three variables so that
  // the node cannot leak into a later transition.
  auto flush = [&] {
    TrackItemSegment record;
    MakeTransitionItemSegment(AsUnknown(pending), itemTag, outgoing, outgoingOffset, {}, kTime_Zero, record);
    record.trackFlag = trackFlag;
    if (record.node) out.push_back(record);
    pending.Reset();
    outgoing.Reset();
    outgoingOffset = kTime_Zero;
  };
  for (const JQ::UnknownRef& item : items) {
    if (!TrackItemOverlapsRange(item, start, end)) continue;
    TrackItemSegment clipRecord;
    // The track index comes from the track itself and is what references between tracks are
    // matched against; itemTag is only the caller's label.
    MakeClipItemSegment(context, item, itemTag, Require<JQ::ITrack>(track, JQ::kIID_ITrack)->GetTrackIndex(),
                        clipRecord);
    clipRecord.trackFlag = trackFlag;
    const auto clip = Query<JQ::IClipTrackItem>(item, JQ::kIID_IClipTrackItem);
    if (clip) {
      const auto head = HeadTransitionOf(clip);
      // The next clip does not share the held transition, so it ends on nothing. It has to be
      // written before this clip's own head transition replaces it.
      if (pending && outgoing && !SameObject(head.Get(), pending.Get())) flush();
      pending = head;
      if (pending) {
        TrackItemSegment record;
        // If the held transition was just flushed, or there was none, `outgoing` is empty and this
        // one fades in from nothing.
        MakeTransitionItemSegment(AsUnknown(pending), itemTag, outgoing, outgoingOffset, clipRecord.node,
                                  clipRecord.extentStart, record);
        record.trackFlag = trackFlag;
        if (record.node) out.push_back(record);
        pending.Reset();
        outgoing.Reset();
        outgoingOffset = kTime_Zero;
      }
    }
    if (clipRecord.node) out.push_back(clipRecord);
    if (clip) {
      // Held back until the incoming side is known. The extent start goes with the node, since
      // clipRecord is gone by the next round.
      if (const auto tail = TailTransitionOf(clip)) {
        pending = tail;
        outgoing = clipRecord.node;
        outgoingOffset = clipRecord.extentStart;
      }
    }
  }
  // The last clip's tail transition has no successor to complete it.
  if (pending && outgoing) flush();
}

// Walks the intervals between changes and clips them to the range. For one segment from 100 to 200
// and the range 0 to 150, the sweep jumps from kTime_Min to 0, finds nothing up to 100, adds 100
// to 150 and stops. A cutlist is made even when there are no tracks.
void SweepSegmentsIntoCutlist(const TrackLists& lists, TickTime start, TickTime end,
                              YW::RenderableCutlistRef& out, const NodeWrapper& wrap) {
  TickTime t0 = kTime_Min;
  TickTime t1 = kTime_Max;
  std::vector<TrackCursor> cursors;
  InitTrackCursors(lists, cursors);
  MutableCutlistRef cutlist;
  CreateMutableCutlist(cutlist);
  if (!cursors.empty()) {
    AdvanceTrackCursors(cursors, t0);
    t1 = NextChangeTime(cursors, t0);
    std::vector<const TrackItemSegment*> active;
    // Once all cursors have run out t1 is kTime_Max, so an unbounded range ends here and a bounded
    // one at the test below.
    while (t0 != t1) {
      if (t0 >= end) break;
      const TickTime s = std::max(t0, start);
      const TickTime e = std::min(t1, end);
      active.clear();
      // An interval wholly before the range has e <= s; it is stepped over with `active` empty and
      // adds nothing.
      if (e > s) {
        // The range begins inside this interval, so the sweep restarts at `start` and works out
        // the next change from there.
        if (s > t0) {
          t0 = s;
          AdvanceTrackCursors(cursors, t0);
          t1 = NextChangeTime(cursors, t0);
          continue;
        }
        // No placeholders: BuildIntervalNode dereferences every pointer it is given.
        GatherActiveSegments(cursors, t0, active, false);
      }
      if (!active.empty()) {
        YW::RenderableNodeRef node;
        TickTime base = 0;
        BuildIntervalNode(active, node, base);
        if (node && wrap) node = wrap(node);
        // The third argument is where in the node's time the interval begins: with a base of 70
        // and t0 at 100 it is 30. A wrapper that returns an empty node drops the interval.
        if (node) cutlist->AddSegment(t0, e, SaturatingSubtract(t0, base), node);
      }
      t0 = e;
      AdvanceTrackCursors(cursors, t0);
      t1 = NextChangeTime(cursors, t0);
    }
  }
  cutlist->Finalize();
  out = AsCutlist(cutlist);
}

// Starts from what the shown tracks refer to and follows references through hidden ones. If a
// shown track refers to 2, hidden track 2 to 4, and 4 to nothing, `all` becomes 2 and 4. Hidden
// tracks nobody reaches contribute nothing.
void ResolveTrackReferences(const std::vector<const TrackItemSegment*>& records, TrackIndexSet& all,
                            TrackIndexSet& mattes) {
  std::map<std::uint32_t, YW::RenderableNodeRef> hidden;
  for (const TrackItemSegment* record : records) {
    if (record->trackFlag)
      hidden[record->trackIndex] = record->node;
    else
      CollectTrackReferences(record->node, all, mattes);
  }
  TrackIndexSet frontier = all;
  TrackIndexSet next;
  while (!frontier.empty() && !hidden.empty()) {
    for (std::uint32_t index : frontier) {
      const auto found = hidden.find(index);
      if (found == hidden.end()) continue;
      TrackIndexSet freshAll, freshMattes;
      CollectTrackReferences(found->second, freshAll, freshMattes);
      all.insert(freshAll.begin(), freshAll.end());
      next.insert(freshAll.begin(), freshAll.end());
      mattes.insert(freshMattes.begin(), freshMattes.end());
      // Each hidden node is read once at most, so tracks that refer to each other cannot keep the
      // loop going.
      hidden.erase(found);
    }
    frontier.swap(next);
    next.clear();
  }
}

// Needs records without nulls, each with a node. The first pass finds the topmost opaque shown
// record and the earliest extent start that matters; the second adds the inputs with offsets from
// that start, returned as `base`. Extents starting at 70 and 100 give base 70 and offsets 0 and
// 30.
void BuildIntervalNode(const std::vector<const TrackItemSegment*>& records, YW::RenderableNodeRef& node,
                       TickTime& base) {
  if (records.empty()) return;
  TrackIndexSet all, mattes;
  ResolveTrackReferences(records, all, mattes);
  auto isMatte = [&](const TrackItemSegment& r) { return mattes.count(r.trackIndex) != 0; };
  auto isReferenced = [&](const TrackItemSegment& r) { return all.count(r.trackIndex) != 0; };
  TickTime low = kTime_Max;
  std::size_t limit = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TrackItemSegment& r = *records[i];
    if (!r.trackFlag && !isMatte(r)) {
      // An opaque record covers all those before it, so their starts no longer count and `low` is
      // gathered afresh from here.
      if ((r.node->GetNodeFlags() & YW::kNodeFlag_Opaque) != 0) {
        low = kTime_Max;
        limit = i;
      }
    } else if (r.trackFlag && !isMatte(r)) {
      continue;
    }
    if (r.extentStart != kTime_Min) low = std::min(low, r.extentStart);
  }
  // Nothing with a finite start, or a start before zero, puts the base at 0.
  if (low == kTime_Max || low < 0) low = 0;
  KWB::InterfaceRef<RenderableNodeCompositorImpl> compositor;
  RenderableNodeCompositorImpl::Create(compositor);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TrackItemSegment& r = *records[i];
    // A referenced record below the opaque one may start before `low`, in which case its offset is
    // negative.
    const TickTime offset = r.extentStart == kTime_Min ? kTime_Zero : SaturatingSubtract(r.extentStart, low);
    YW::RenderableNodeRef entering;
    // A matte never draws itself, whether its track is shown or hidden, but stays in as a disabled
    // input for the track using it.
    if (isMatte(r)) {
      CreateDisabledNode(entering, r.node);
    } else if (i < limit || r.trackFlag) {
      // Covered and hidden records are dropped unless another track refers to them.
      if (!isReferenced(r)) continue;
      CreateDisabledNode(entering, r.node);
    } else {
      entering = r.node;
    }
    compositor->AddTrackInput(offset, entering, r.itemTag);
  }
  compositor->Finalize();
  // `node` and `base` are left alone, and the sweep then adds no segment for this interval.
  if (compositor->GetInputCount() == 0) return;
  node = YW::RenderableNodeRef(compositor.Get());
  base = low;
}

// The input goes in at offset zero, so the wrapped node keeps its own timing.
void WrapInCompositor(YW::RenderableNodeRef& out, const YW::RenderableNodeRef& node) {
  KWB::InterfaceRef<RenderableNodeCompositorImpl> compositor;
  RenderableNodeCompositorImpl::Create(compositor);
  compositor->AddInput(kTime_Zero, node);
  compositor->Finalize();
  out = YW::RenderableNodeRef(compositor.Get());
}

}  // namespace QV

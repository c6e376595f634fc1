#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Stackroot/SequenceModel.h"
#include "Tapewell/RenderableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"

// Tracks of a sequence into cutlists: one record per clip and transition,
// a sweep over all tracks at once, and for each piece of time one
// compositor over the layers that show there.
namespace QV {

// One track item: where its node has content (extent) and where the item
// shows on its own, between its transitions (visible).
struct TrackItemSegment {
  yulmediatypes::TickTime extentStart = 0;
  yulmediatypes::TickTime extentEnd = 0;
  yulmediatypes::TickTime visibleStart = 0;
  yulmediatypes::TickTime visibleEnd = 0;
  YW::RenderableNodeRef node;
  // The track's place in the sequence's track list (the compositor input's
  // track index).
  std::uint32_t itemTag = 0;
  // The track's own index, which layer parameters name (clips only).
  std::uint32_t trackIndex = 0;
  // The track is hidden.
  bool trackFlag = false;
};
using TrackRecords = std::vector<TrackItemSegment>;
using TrackLists = std::vector<TrackRecords>;

struct TrackCursor {
  TrackRecords::const_iterator next;
  TrackRecords::const_iterator end;
  bool Empty() const { return next == end; }
};

// The node builders of clip and transition items.
void CreateClipNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& context, const JQ::UnknownRef& item,
                    std::uint32_t trackIndex);
void CreateTransitionNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& holder,
                          const YW::RenderableNodeRef& nodeA, yulmediatypes::TickTime offsetA,
                          const YW::RenderableNodeRef& nodeB, yulmediatypes::TickTime offsetB);

// A link converted to a transition item; empty unless it links an item.
KWB::InterfaceRef<JQ::ITransitionTrackItem> ToTransitionItem(const JQ::UnknownRef& link);
KWB::InterfaceRef<JQ::ITransitionTrackItem> HeadTransitionOf(
    const KWB::InterfaceRef<JQ::IClipTrackItem>& clip);
KWB::InterfaceRef<JQ::ITransitionTrackItem> TailTransitionOf(
    const KWB::InterfaceRef<JQ::IClipTrackItem>& clip);
// Whether the item with its transitions reaches into [t0, t1] (an item
// starting at t1 does, one ending at t0 does not).
bool TrackItemOverlapsRange(const JQ::UnknownRef& item, yulmediatypes::TickTime t0,
                            yulmediatypes::TickTime t1);
void MakeClipItemSegment(const JQ::UnknownRef& context, const JQ::UnknownRef& item, std::uint32_t itemTag,
                         std::uint32_t trackIndex, TrackItemSegment& out);
void MakeTransitionItemSegment(const JQ::UnknownRef& holder, std::uint32_t itemTag,
                               const YW::RenderableNodeRef& nodeA, yulmediatypes::TickTime offsetA,
                               const YW::RenderableNodeRef& nodeB, yulmediatypes::TickTime offsetB,
                               TrackItemSegment& out);

void InitTrackCursors(const TrackLists& lists, std::vector<TrackCursor>& cursors);
// Passes every front record that ends at or before `time`.
void AdvanceTrackCursors(std::vector<TrackCursor>& cursors, yulmediatypes::TickTime time);
// The next visible start or end after `time` (kTime_Max when none).
yulmediatypes::TickTime NextChangeTime(const std::vector<TrackCursor>& cursors, yulmediatypes::TickTime time);
// The records showing at `time`, in track order; with placeholders a null
// entry for each track showing nothing.
void GatherActiveSegments(const std::vector<TrackCursor>& cursors, yulmediatypes::TickTime time,
                          std::vector<const TrackItemSegment*>& out, bool withPlaceholders);

// 0 and the cutlist of a sequence's tracks (or one track) over
// [start, end), or 0xA00F0001.
std::int32_t BuildSequenceCutlist(const JQ::UnknownRef& trackGroup, yulmediatypes::TickTime start,
                                  yulmediatypes::TickTime end, YW::RenderableCutlistRef& out);
std::int32_t BuildTrackCutlist(const JQ::UnknownRef& track, yulmediatypes::TickTime start,
                               yulmediatypes::TickTime end, YW::RenderableCutlistRef& out);
void BuildSequenceTrackSegments(const JQ::UnknownRef& trackGroup, yulmediatypes::TickTime start,
                                yulmediatypes::TickTime end, TrackLists& out);
void BuildTrackSegments(const JQ::UnknownRef& context, const JQ::UnknownRef& track, bool trackFlag,
                        std::uint32_t itemTag, yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                        TrackRecords& out);
// `wrap`, when given, makes each piece's node into the node its segment
// shows (empty: the piece shows nothing).
using NodeWrapper = std::function<YW::RenderableNodeRef(const YW::RenderableNodeRef&)>;
void SweepSegmentsIntoCutlist(const TrackLists& lists, yulmediatypes::TickTime start,
                              yulmediatypes::TickTime end, YW::RenderableCutlistRef& out,
                              const NodeWrapper& wrap = {});
// The compositor of one piece of time and the timeline time of its time
// zero; outputs untouched when no layer enters.
void BuildIntervalNode(const std::vector<const TrackItemSegment*>& records, YW::RenderableNodeRef& node,
                       yulmediatypes::TickTime& base);
void ResolveTrackReferences(const std::vector<const TrackItemSegment*>& records, TrackIndexSet& all,
                            TrackIndexSet& mattes);
void WrapInCompositor(YW::RenderableNodeRef& out, const YW::RenderableNodeRef& node);

}  // namespace QV

/*
 * Turns a track whose clips show multicam sources into a cutlist where one multicam node, with an
 * input per camera, draws each stretch of time. BuildMulticamCutlist first sees to a base cutlist,
 * then gathers the segments of each distinct source and the timeline ranges that show them. Each
 * range is swept in the source's local time and cut wherever a camera's segments or the selected
 * camera change, and the result is merged with the base. The source map is keyed by object
 * identity, so the lookup per range must form its key just as the collector does.
 */
#include "framesmith/Inc/MulticamCutlist.h"

#include <algorithm>

#include "Tapewell/Source.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/MutableCutlist.h"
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

std::vector<JQ::UnknownRef> ItemsOf(const JQ::UnknownRef& track) {
  const auto items = RequireAs<JQ::ITrackItems>(track.Get(), JQ::kIID_ITrackItems);
  std::vector<JQ::UnknownRef> out;
  items->GetTrackItems(1, out);
  return out;
}

// The multicam source an enabled clip item shows, or empty.
KWB::InterfaceRef<JQ::IMulticamSourceObject> MulticamOf(const KWB::InterfaceRef<JQ::IClipTrackItem>& clip) {
  const JQ::ClipRef clipObject = clip->GetClip();
  const JQ::ClipSourceRef source = clipObject->GetClipSource();
  const JQ::UnknownRef object = source->GetSourceObject();
  const auto multicam = QueryAs<JQ::IMulticamSource>(object.Get(), JQ::kIID_IMulticamSource);
  if (!multicam || !multicam->IsMulticam()) return {};
  return multicam->GetMulticamSource();
}

// The track's own clips, each piece under a multicam node that shows it as
// it is.
void BuildWrappedTrackCutlist(YW::RenderableCutlistRef& out, const JQ::UnknownRef& trackGroup,
                              const JQ::UnknownRef& holder, bool showProgram) {
  TrackLists lists(1);
  BuildTrackSegments(trackGroup, holder, false, 0, kTime_Min, kTime_Max, lists[0]);
  SweepSegmentsIntoCutlist(lists, kTime_Min, kTime_Max, out, [&](const YW::RenderableNodeRef& node) {
    KWB::InterfaceRef<RenderableNodeMulticamImpl> multicam;
    // Input 0 is selected because exactly one input is added, and it is added before Finalize.
    CreateMulticamNode(multicam, 0, showProgram, false, true);
    multicam->AddInput(kTime_Zero, node);
    multicam->Finalize();
    return YW::RenderableNodeRef(multicam.Get());
  });
}

}  // namespace

std::int32_t BuildMulticamCutlist(YW::RenderableCutlistRef& base, const JQ::UnknownRef& trackGroup,
                                  const JQ::UnknownRef& multicamTrack, const YW::KeyedValueMap& selection,
                                  bool showProgram, bool recording, YW::RenderableCutlistRef& out) {
  // An empty base is built here and left in the caller's variable, so the caller can pass the same
  // one in again. Without an enabled multicam clip, out becomes that base unchanged.
  if (!base) {
    const auto holder = QueryAs<KWB::KWBUnknown>(multicamTrack.Get(), JQ::kIID_ITrackItemHolder);
    BuildWrappedTrackCutlist(base, trackGroup, holder, showProgram);
  }
  MulticamSourceMap sources;
  CollectMulticamSources(multicamTrack, sources);
  if (sources.empty()) {
    out = base;
    return 0;
  }
  std::vector<MulticamClipRange> ranges;
  CollectMulticamClipRanges(multicamTrack, ranges);
  MutableCutlistRef cutlist;
  CreateMutableCutlist(cutlist);
  for (const MulticamClipRange& range : ranges) {
    const auto entry = sources.find(QueryAs<KWB::KWBUnknown>(range.source.Get(), KWB::kIID_KWBUnknown).Get());
    if (entry == sources.end()) continue;
    AddMulticamRangeSegments(range, entry->second.second, selection, showProgram, recording, cutlist);
  }
  cutlist->Finalize();
  MergeCutlists(out, AsCutlist(cutlist), base);
  return 0;
}

// A source shown by several clips is built once, over its whole time, so that every range can
// later be cut from the same lists. The entry holds a reference to the source next to its
// segments.
void CollectMulticamSources(const JQ::UnknownRef& multicamTrack, MulticamSourceMap& out) {
  for (const JQ::UnknownRef& item : ItemsOf(multicamTrack)) {
    const auto clip = QueryAs<JQ::IClipTrackItem>(item.Get(), JQ::kIID_IClipTrackItem);
    if (!clip || clip->IsDisabled()) continue;
    const auto source = MulticamOf(clip);
    if (!source) continue;
    KWB::KWBUnknown* key = QueryAs<KWB::KWBUnknown>(source.Get(), KWB::kIID_KWBUnknown).Get();
    if (out.count(key) != 0) continue;
    auto& entry = out[key];
    entry.first = source;
    BuildSequenceTrackSegments(source->GetTrackGroup(YW::kMediaType_Video), kTime_Min, kTime_Max,
                               entry.second);
    // The nodes are wrapped here, once per source, so ranges that share a source also share the
    // wrapped nodes.
    for (TrackRecords& records : entry.second)
      for (TrackItemSegment& record : records)
        WrapInCompositor(record.node, YW::RenderableNodeRef(record.node));
  }
}

// Neighbouring clips that continue the same source become one range. A clip at 0 to 50 with source
// offset 10 has origin -10, and one at 50 to 80 with offset 60 has it too, giving a single range 0
// to 80. An enabled clip without a multicam source closes the pending range, while disabled clips
// and items that are not clips are passed over.
void CollectMulticamClipRanges(const JQ::UnknownRef& multicamTrack, std::vector<MulticamClipRange>& out) {
  MulticamClipRange pending;
  // A set source marks the pending range as in use, so flushing twice in a row adds nothing.
  auto flush = [&] {
    if (pending.source) out.push_back(pending);
    pending = {};
  };
  for (const JQ::UnknownRef& item : ItemsOf(multicamTrack)) {
    const auto clip = QueryAs<JQ::IClipTrackItem>(item.Get(), JQ::kIID_IClipTrackItem);
    if (!clip || clip->IsDisabled()) continue;
    const auto source = MulticamOf(clip);
    if (!source) {
      flush();
      continue;
    }
    const auto trackItem = QueryAs<JQ::ITrackItem>(item.Get(), JQ::kIID_ITrackItem);
    const JQ::ClipRef clipObject = clip->GetClip();
    MulticamClipRange next{
        trackItem->GetStart(), trackItem->GetEnd(),
        SaturatingSubtract(trackItem->GetStart(), clipObject->GetClipSource()->GetSourceStartOffset()),
        source};
    if (pending.source && SameObject(pending.source.Get(), next.source.Get()) &&
        pending.sourceOrigin == next.sourceOrigin) {
      pending.end = std::max(pending.end, next.end);
      continue;
    }
    flush();
    pending = next;
  }
  // The last range has no successor to push it out, so it is flushed here.
  flush();
}

void AddMulticamRangeSegments(const MulticamClipRange& range, const TrackLists& lists,
                              const YW::KeyedValueMap& selection, bool showProgram, bool recording,
                              const MutableCutlistRef& cutlist) {
  // Local times are the source's own: timeline time minus the origin, held
  // at the open ends so that an endless selection step ends the sweep.
  const TickTime origin = range.sourceOrigin;
  const TickTime localEnd = SaturatingSubtract(range.end, origin);
  std::vector<TrackCursor> cursors;
  InitTrackCursors(lists, cursors);
  if (cursors.empty()) return;
  if (!range.source) throw KWB::NullInterfaceException();
  TickTime t0 = SaturatingSubtract(range.start, origin);
  std::vector<const TrackItemSegment*> entries;
  // Each pass handles one interval in which neither the cameras' segments nor the selection
  // change. The cursors must be advanced to t0 before they are asked for the next change, and the
  // loop ends once no time is left before localEnd.
  while (true) {
    AdvanceTrackCursors(cursors, t0);
    TickTime t1 = std::min(NextChangeTime(cursors, t0), localEnd);
    if (t0 >= t1) break;
    const TickTime timelineStart = SaturatingAdd(t0, origin);
    std::uint32_t camera = 0;
    TickTime nextKey = kTime_Max;
    LookupKeyedValue(timelineStart, selection, camera, nextKey);
    // Selection keys are in timeline time and must be shifted before the comparison. With origin
    // 800, a key at 1100 cuts the sweep at local time 300.
    t1 = std::min(t1, SaturatingSubtract(nextKey, origin));
    GatherActiveSegments(cursors, t0, entries, true);
    if (!entries.empty()) {
      YW::RenderableNodeRef node;
      TickTime base = 0;
      BuildMulticamIntervalNode(entries, node, base, camera, showProgram, recording);
      // Suppose the range starts at 1000 with origin 800 and the node's base is 100. The segment
      // then starts at 1000 with offset 1000 - (100 + 800) = 100, which is local time 200 counted
      // from the base.
      if (node)
        cutlist->AddSegment(timelineStart, SaturatingAdd(t1, origin),
                            SaturatingSubtract(timelineStart, SaturatingAdd(base, origin)), node);
    }
    t0 = t1;
  }
}

void BuildMulticamIntervalNode(const std::vector<const TrackItemSegment*>& entries,
                               YW::RenderableNodeRef& node, TickTime& base, std::uint32_t selectedTrack,
                               bool showProgram, bool recording) {
  if (entries.empty()) return;
  TickTime low = kTime_Max;
  for (const TrackItemSegment* e : entries)
    if (e != nullptr && !e->trackFlag && e->extentStart != kTime_Min) low = std::min(low, e->extentStart);
  // A negative start, or no camera with a bounded start, leaves the base at zero.
  if (low == kTime_Max || low < 0) low = 0;
  KWB::InterfaceRef<RenderableNodeMulticamImpl> multicam;
  CreateMulticamNode(multicam, selectedTrack, showProgram, recording, false);
  for (const TrackItemSegment* e : entries) {
    // Empty cameras keep their place: the input index is the camera index.
    if (e == nullptr || e->trackFlag) {
      multicam->AddInput(kTime_Zero, {});
      continue;
    }
    // Inputs are placed relative to the base: starts of 100 and 250 give base 100 and offsets 0
    // and 150. An input with an open start gets offset zero.
    multicam->AddInput(e->extentStart == kTime_Min ? kTime_Zero : SaturatingSubtract(e->extentStart, low),
                       e->node);
  }
  multicam->Finalize();
  node = YW::RenderableNodeRef(multicam.Get());
  base = low;
}

}  // namespace QV

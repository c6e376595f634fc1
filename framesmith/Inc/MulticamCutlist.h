#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Stackroot/SequenceModel.h"
#include "Tapewell/CutlistFactory.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/SegmentBuilder.h"

// Multicam tracks into cutlists: wherever a run of multicam clips lies, a
// multicam node over every camera track of the source with the camera the
// selection names at that time; elsewhere the track's own clips.
namespace QV {

// A run of clips of one multicam source at one placement.
struct MulticamClipRange {
  yulmediatypes::TickTime start = 0;
  yulmediatypes::TickTime end = 0;
  // The timeline time of the source's time zero.
  yulmediatypes::TickTime sourceOrigin = 0;
  KWB::InterfaceRef<JQ::IMulticamSourceObject> source;
};

// Camera track records of each multicam source (keyed by identity), each
// record's node under a compositor.
using MulticamSourceMap =
    std::map<KWB::KWBUnknown*, std::pair<KWB::InterfaceRef<JQ::IMulticamSourceObject>, TrackLists>>;

// 0; `base` (the track's own cutlist, built when empty) with the multicam
// runs over it.
std::int32_t BuildMulticamCutlist(YW::RenderableCutlistRef& base, const JQ::UnknownRef& trackGroup,
                                  const JQ::UnknownRef& multicamTrack, const YW::KeyedValueMap& selection,
                                  bool showProgram, bool recording, YW::RenderableCutlistRef& out);
void CollectMulticamSources(const JQ::UnknownRef& multicamTrack, MulticamSourceMap& out);
void CollectMulticamClipRanges(const JQ::UnknownRef& multicamTrack, std::vector<MulticamClipRange>& out);
void AddMulticamRangeSegments(const MulticamClipRange& range, const TrackLists& lists,
                              const YW::KeyedValueMap& selection, bool showProgram, bool recording,
                              const MutableCutlistRef& cutlist);
void BuildMulticamIntervalNode(const std::vector<const TrackItemSegment*>& entries,
                               YW::RenderableNodeRef& node, yulmediatypes::TickTime& base,
                               std::uint32_t selectedTrack, bool showProgram, bool recording);

}  // namespace QV

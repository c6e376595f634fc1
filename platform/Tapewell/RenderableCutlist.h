#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/RenderableNode.h"
#include "Tapewell/TickTimeRange.h"
#include "com/Guid.h"

namespace YW {

// {36644276-D282-49EB-B213-CC82F80D62E1}
inline constexpr com::GUID kIID_IRenderableCutlist{
    0x36644276, 0xD282, 0x49EB, {0xB2, 0x13, 0xCC, 0x82, 0xF8, 0x0D, 0x62, 0xE1}};
// {7D228CC9-6B2E-41D7-8952-498FB74682DB}
inline constexpr com::GUID kIID_IRenderableExtendedStillInfo{
    0x7D228CC9, 0x6B2E, 0x41D7, {0x89, 0x52, 0x49, 0x8F, 0xB7, 0x46, 0x82, 0xDB}};

// An order of Guids (field by field) for maps keyed by node or cutlist id.
struct GuidLess {
  bool operator()(const com::GUID& a, const com::GUID& b) const {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return a.data4 < b.data4;
  }
};

// A finished timeline: disjoint segments in time order, each showing a node
// from a node time on (output time t of a segment is node time
// sourceStart + t - start). Everything but GetSegmentCount is for a finished
// cutlist only (an input contract violation "!mMutable" before).
class IRenderableCutlist : public KWB::KWBUnknown {
 public:
  virtual std::uint32_t GetSegmentCount() const = 0;
  // The hash of every segment and node id, which is also the cutlist's id:
  // equal cutlists render equal pictures.
  virtual com::GUID GetHash() const = 0;
  // 0, or 0xA00F0001 (outputs untouched) past the last segment.
  virtual std::int32_t GetSegment(std::uint32_t index, yulmediatypes::TickTime& start,
                                  yulmediatypes::TickTime& end, yulmediatypes::TickTime& sourceStart,
                                  com::GUID& nodeID) const = 0;
  // 0 and the node held under `nodeID`, or 0xA00F0001 (node untouched).
  virtual std::int32_t GetNode(const com::GUID& nodeID, RenderableNodeRef& node) const = 0;
  // The node whose segment holds the earlier of the two instants, and the
  // two instants in that node's own time. No segment there: 0, `node` empty
  // and `nodeTimes` left as it was. Negative on failure.
  virtual std::int32_t GetNodeAtTime(const TickTimeRange& fieldTimes, RenderableNodeRef& node,
                                     TickTimeRange& nodeTimes) const = 0;
  // 0 and the segment holding `time`, or 0xA00F0001.
  virtual std::int32_t GetSegmentAtTime(yulmediatypes::TickTime time, std::uint32_t& index,
                                        yulmediatypes::TickTime& start, yulmediatypes::TickTime& end,
                                        yulmediatypes::TickTime& sourceStart, com::GUID& nodeID) const = 0;
};
using RenderableCutlistRef = KWB::InterfaceRef<IRenderableCutlist>;

// How long a cutlist's picture stays unchanged: half-open ranges of output
// time, sorted by start.
class IRenderableExtendedStillInfo : public KWB::KWBUnknown {
 public:
  // 0 and the still range holding `time`, or (time, time) when none does.
  virtual std::int32_t GetStillRangeAt(yulmediatypes::TickTime time, TickTimeRange& range) const = 0;
  // Appends every still range that overlaps [start, end], cut to it.
  virtual void GetStillRanges(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                              std::vector<TickTimeRange>& ranges) const = 0;
  virtual void GetCutlist(RenderableCutlistRef& cutlist) = 0;
};

}  // namespace YW

#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/RenderableCutlist.h"
#include "com/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// {396E71DB-1CEF-499D-8E7B-27DEED22306B}
inline constexpr com::GUID kIID_IMutableCutlist{
    0x396E71DB, 0x1CEF, 0x499D, {0x8E, 0x7B, 0x27, 0xDE, 0xED, 0x22, 0x30, 0x6B}};

// A cutlist being built: segments added in any order, then Finalize sorts
// them, cuts overlaps (the earlier start wins), joins continuous neighbours
// of one node, drops empty ones, hashes the result and works out the still
// ranges. After Finalize the object no longer answers this interface.
class IMutableCutlist : public YW::IRenderableCutlist {
 public:
  // Shows `node` over [start, end) from node time `sourceStart`; nodes are
  // kept by id (a later node of the same id replaces the earlier). An empty
  // node throws KWB::NullInterfaceException.
  virtual void AddSegment(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                          yulmediatypes::TickTime sourceStart, const YW::RenderableNodeRef& node) = 0;
  // Input contract violation "mMutable" on a finished cutlist.
  virtual void Finalize() = 0;
};
using MutableCutlistRef = KWB::InterfaceRef<IMutableCutlist>;

// A new empty cutlist to build.
void CreateMutableCutlist(MutableCutlistRef& out);
// The finished cutlist behind `cutlist`, seen as a cutlist.
YW::RenderableCutlistRef AsCutlist(const MutableCutlistRef& cutlist);

// Sorted lists of half-open still ranges [first, second).
namespace StillRangeList {
// Both ends of every range moved by `offset`.
void Shift(std::vector<YW::TickTimeRange>& ranges, yulmediatypes::TickTime offset);
// The range holding `time`, or (time, time).
YW::TickTimeRange FindContaining(const std::vector<YW::TickTimeRange>& ranges, yulmediatypes::TickTime time);
// Appends every range overlapping [start, end], cut to it.
void CollectOverlaps(const std::vector<YW::TickTimeRange>& ranges, yulmediatypes::TickTime start,
                     yulmediatypes::TickTime end, std::vector<YW::TickTimeRange>& out);
}  // namespace StillRangeList

}  // namespace QV

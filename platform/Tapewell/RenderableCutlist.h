#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/TickTimeRange.h"
#include "com/Guid.h"

namespace YW {

inline constexpr com::GUID kIID_IRenderableNode{
    0x7C3B21A4, 0x5E0D, 0x4B8F, {0x9A, 0x61, 0x2D, 0x4E, 0x8F, 0x13, 0xC0, 0x57}};
inline constexpr com::GUID kIID_IRenderableCutlist{
    0x1F6A9D30, 0x84C2, 0x4E71, {0xB3, 0x0E, 0x5C, 0x97, 0xA2, 0x48, 0x6D, 0x19}};

// One node of a render graph: what a segment of a cutlist shows. Its id says
// what it renders; two nodes with one id render the same pictures.
class IRenderableNode : public KWB::KWBUnknown {
 public:
  virtual com::GUID GetNodeID() const = 0;
};
using RenderableNodeRef = KWB::InterfaceRef<IRenderableNode>;

// A finished timeline: disjoint segments in time order, each showing a node.
class IRenderableCutlist : public KWB::KWBUnknown {
 public:
  // The hash of every segment and node: equal cutlists render equal pictures.
  virtual com::GUID GetHash() const = 0;
  // The node whose segment holds the earlier of the two instants, and the
  // two instants in that node's own time. No segment there: 0, `node` empty
  // and `nodeTimes` left as it was. Negative on failure.
  virtual std::int32_t GetNodeAtTime(const TickTimeRange& fieldTimes, RenderableNodeRef& node,
                                     TickTimeRange& nodeTimes) const = 0;
};
using RenderableCutlistRef = KWB::InterfaceRef<IRenderableCutlist>;

}  // namespace YW

#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "Tapewell/TimeTransform.h"
#include "com/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace YW {

// {D8F24158-F4F3-4749-8AB1-3B96D99B5D0D}
inline constexpr com::GUID kIID_IRenderableNode{
    0xD8F24158, 0xF4F3, 0x4749, {0x8A, 0xB1, 0x3B, 0x96, 0xD9, 0x9B, 0x5D, 0x0D}};

// A node's named parameters: name to UTF-8 text, in name order.
using NodeParameterMap = std::map<KWB::ImmutableString, std::string>;

// The bits of a node's flag word that cutlist builders read.
inline constexpr std::uint32_t kNodeFlag_Opaque = 0x01;       // hides everything below it
inline constexpr std::uint32_t kNodeFlag_Timeless = 0x04;     // with 0x08 and 0x10: content at every time
inline constexpr std::uint32_t kNodeFlag_Endless = 0x08;      // content without end; its previews repeat
inline constexpr std::uint32_t kNodeFlag_SourceBound = 0x10;  // content bounded by the clip's source
inline constexpr std::uint32_t kNodeFlag_Reusable = 0x40;     // its segments may survive a range rebuild

class IRenderableNode;
using RenderableNodeRef = KWB::InterfaceRef<IRenderableNode>;

// One node of a render graph: what a segment of a cutlist shows. A node is
// filled while mutable and read-only for good after Finalize; its id, flags,
// inputs and operators may be read only then (an input contract violation
// "!mMutable" before). Two nodes with one id render the same pictures.
class IRenderableNode : public KWB::KWBUnknown {
 public:
  virtual com::GUID GetNodeID() const = 0;
  virtual KWB::ImmutableString GetNodeType() const = 0;
  virtual std::uint32_t GetNodeFlags() const = 0;
  // Every parameter, a hashed value winning over an unhashed one of the same
  // name; 0.
  virtual std::int32_t GetParameters(NodeParameterMap& parameters) const = 0;
  // 0 and the value, or 0xA00F0001 (value untouched) for an unknown name.
  virtual std::int32_t GetParameter(const KWB::ImmutableString& name, std::string& value) const = 0;
  virtual std::uint32_t GetInputCount() const = 0;
  // 0 with the input's offset (the parent time of the input's time zero) and
  // node, or 0xA00F0001 (outputs untouched) past the last input.
  virtual std::int32_t GetInput(std::uint32_t index, yulmediatypes::TickTime& offset,
                                RenderableNodeRef& node) const = 0;
  virtual std::uint32_t GetOperatorNodeCount() const = 0;
  virtual std::int32_t GetOperatorNode(std::uint32_t index, RenderableNodeRef& node) const = 0;
  // Mixes "NodeType::" and the type name into `hash`.
  virtual void MixNodeTypeHash(KWB::HashValue& hash) const = 0;
  // The flag word of this node's kind, computed once by Finalize.
  virtual std::uint32_t ComputeNodeFlags() const = 0;
  // The mapping of the parent's time into the node's media; empty for none.
  virtual TimeTransformRef GetTimeTransform() const = 0;
  // Hashes, flags, and the end of the mutable phase; the flag word.
  virtual std::uint32_t Finalize() = 0;
  virtual RenderableNodeRef& GetSelfReference(RenderableNodeRef& self) = 0;
};

}  // namespace YW

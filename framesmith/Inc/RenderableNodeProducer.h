#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/TickTimeRange.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderParams.h"

namespace QV {

inline constexpr com::GUID kIID_IRenderableNodeProducer{
    0x39E9D4A1, 0xC922, 0x4B3E, {0x84, 0x82, 0xDC, 0x9B, 0xA5, 0x17, 0xEB, 0xE4}};
inline constexpr com::GUID kIID_IRenderableNodeProducerProvider{
    0xE1C00DB3, 0x8169, 0x4C79, {0xA3, 0x48, 0xEF, 0x4A, 0xDA, 0x83, 0x4E, 0x74}};
inline constexpr com::GUID kIID_IRenderableNodePrefetchProvider{
    0x55F9D240, 0x516D, 0x48DE, {0xAF, 0xF6, 0xFD, 0x15, 0xAA, 0x9E, 0xC6, 0x03}};

// Renders the frames of one node for one request.
class IRenderableNodeProducer : public KWB::KWBUnknown {
 public:
  // The frame at `nodeTimes` into `frame`; negative on failure.
  virtual std::int32_t Render(const YW::TickTimeRange& nodeTimes, const RenderParams& params,
                              YW::VideoFrameRef& frame) = 0;
  // The key of that frame in the shared frame cache: equal keys, equal
  // pictures.
  virtual com::GUID GetFrameHash(const YW::TickTimeRange& nodeTimes, const RenderParams& params) = 0;
};
using RenderableNodeProducerRef = KWB::InterfaceRef<IRenderableNodeProducer>;

// A node that makes producers.
class IRenderableNodeProducerProvider : public KWB::KWBUnknown {
 public:
  virtual std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                                      const RenderParams& params) = 0;
  // Appends the ranges of [start, end] (cut to it) in which the node's
  // picture does not change; by default none.
  virtual void GetUniformRanges(yulmediatypes::TickTime /*start*/, yulmediatypes::TickTime /*end*/,
                                std::vector<YW::TickTimeRange>& /*ranges*/) const {}
};

// A node that can announce the frames a later request will want, so that
// their media is read ahead; what it starts it appends to `prefetchers`.
class IRenderableNodePrefetchProvider : public KWB::KWBUnknown {
 public:
  virtual std::int32_t Prefetch(const YW::TickTimeRange& nodeTimes, const RenderParams& params,
                                std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& prefetchers) = 0;
};

// Objects that answer a kind: its value, written through `kind`.
inline constexpr com::GUID kIID_IKindValue{
    0x8D0E5B62, 0x3A17, 0x4F4C, {0x91, 0xC8, 0x6B, 0x25, 0xE0, 0x7A, 0x14, 0xD3}};
class IKindValue : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetKindValue(std::int32_t* kind) const = 0;
};

}  // namespace QV

#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Tapewell/CountedObject.h"
#include "Tapewell/TimeTransform.h"
#include "framesmith/Inc/RenderableNodeContracts.h"
#include "framesmith/Inc/RenderableNodeProducer.h"

namespace QV {

// Renders one frame of a clip: the request mapped through the clip's input
// offset, time transform and frame hold, the input's frame through the
// shared frame cache (its field type restated on a copy where the mapping
// turned the field order round), conformed to the request when effects
// follow, then each effect's operator over it. Set up once by its creator
// (Init, SetInput, optionally SetFixedInput, SetOperators), then only read.
class ClipNodeProducer final
    : public YW::CountedObject<IRenderableNodeProducer, kIID_IRenderableNodeProducer> {
 public:
  static KWB::InterfaceRef<ClipNodeProducer> Create();

  void Init(const YW::RenderableNodeRef& owner, const YW::TimeTransformRef& transform,
            const yulmediatypes::FrameRate& frameRate, const com::GUID& nodeID, bool frameHoldFilters,
            yulmediatypes::TickTime frameHoldTime);
  // The input's producer for `times`; the node must make producers (else
  // KWB::NullInterfaceException).
  void SetInput(const YW::TickTimeRange& times, const RenderParams& params,
                const YW::RenderableNodeRef& inputNode, yulmediatypes::TickTime inputOffset);
  // A frame that stands in for the input.
  void SetFixedInput(const YW::VideoFrameRef& frame) { mFixedInput = frame; }
  // The operators of `operatorNodes` that run (with their input layers'
  // renderers made from `subTrees`), at `localTimes`.
  void SetOperators(const YW::TickTimeRange& localTimes, const RenderParams& params,
                    const std::vector<YW::RenderableNodeRef>& operatorNodes,
                    const std::vector<KWB::InterfaceRef<IRenderableNodeProducerProvider>>& subTrees,
                    bool conformInput);

  std::int32_t Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& frame) override;
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) override;

 private:
  ClipNodeProducer() = default;
  bool Holds() const;
  yulmediatypes::TickTime Map(yulmediatypes::TickTime time) const;
  YW::TickTimeRange LocalTimes(const YW::TickTimeRange& times) const;
  YW::TickTimeRange OuterTimes(const YW::TickTimeRange& times) const;
  YW::TickTimeRange InputTimes(const YW::TickTimeRange& times) const;

  struct ClipOperatorEntry {
    RenderableNodeOperatorRef op;
    SubTreeRenderRef layer;
  };

  YW::RenderableNodeRef mOwner;
  RenderableNodeProducerRef mInput;
  yulmediatypes::TickTime mInputOffset = 0;
  bool mInputTimeInvariant = false;
  YW::VideoFrameRef mFixedInput;
  YW::TimeTransformRef mTimeTransform;
  com::GUID mNodeID;
  std::vector<ClipOperatorEntry> mOperators;
  yulmediatypes::FrameRate mFrameRate = yulmediatypes::kFrameRate_Zero;
  bool mFrameHoldFilters = false;
  yulmediatypes::TickTime mFrameHoldTime = std::numeric_limits<yulmediatypes::TickTime>::max();
  bool mConformInput = false;
};

// `frame` as the request's output where effects need it so: itself when it
// covers the request and its fields suit it, else drawn onto a canvas at
// least as large as itself and centred on the request by a display offset.
YW::VideoFrameRef ConformFrameToRequest(YW::VideoFrameRef frame, const RenderParams& params);

}  // namespace QV

#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/RenderableNode.h"
#include "Tapewell/TickTimeRange.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/IntrinsicParameterProvider.h"
#include "framesmith/Inc/IntrinsicParameters.h"
#include "framesmith/Inc/RenderParams.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

// Faces of render-graph nodes beside the producer and prefetch ones
// (RenderableNodeProducer.h), and the helpers their producers share.
namespace QV {

// {C3698369-EA5D-44F0-8E77-66704395A0BA}
inline constexpr com::GUID kIID_SubTreeRender{
    0xC3698369, 0xEA5D, 0x44F0, {0x8E, 0x77, 0x66, 0x70, 0x43, 0x95, 0xA0, 0xBA}};

// What a sub-tree renderer answers: a frame was made, or none.
inline constexpr std::int32_t kResult_SubTreeRendered = 0x200D0000;
inline constexpr std::int32_t kResult_SubTreeNothing = static_cast<std::int32_t>(0xA00D0002u);

// One node rendered at any time, with its built-in motion, as the request
// it was made for moved to that time.
class SubTreeRender : public KWB::KWBUnknown {
 public:
  virtual std::int32_t RenderSubTree(const yulmediatypes::TickTime& time, YW::VideoFrameRef& out) = 0;
};
using SubTreeRenderRef = KWB::InterfaceRef<SubTreeRender>;

// A sub-tree renderer of `node` for `params` made at `times`; a later
// request at t renders as this one moved to t - `offset`.
void CreateSubtreeRenderer(SubTreeRenderRef& out, const RenderParams& params,
                           const YW::RenderableNodeRef& node, const YW::TickTimeRange& times,
                           const yulmediatypes::TickTime& offset);
// The same over a producer provider that is no node (a clip's sub-tree).
void CreateSubtreeRenderer(SubTreeRenderRef& out, const RenderParams& params,
                           const KWB::InterfaceRef<IRenderableNodeProducerProvider>& provider,
                           const YW::TickTimeRange& times, const yulmediatypes::TickTime& offset);

// {66FCA414-03D5-4334-A6D1-7710C7706E9D}
inline constexpr com::GUID kIID_IRenderableNodeOperator{
    0x66FCA414, 0x03D5, 0x4334, {0xA6, 0xD1, 0x77, 0x10, 0xC7, 0x70, 0x6E, 0x9D}};
// {41CD3EBD-AFB0-4E65-8B3F-69C15A786856}
inline constexpr com::GUID kIID_IRenderableNodeOperatorProvider{
    0x41CD3EBD, 0xAFB0, 0x4E65, {0x8B, 0x3F, 0x69, 0xC1, 0x5A, 0x78, 0x68, 0x56}};

// An effect run over a frame for one request.
class IRenderableNodeOperator : public KWB::KWBUnknown {
 public:
  // The effect over `input` into `output`, at the clip's own instants
  // `localTimes` and the sequence's `outerTimes`; `layer` renders the
  // effect's input layer. The effect's result.
  virtual std::int32_t Apply(const YW::TickTimeRange& localTimes, const YW::TickTimeRange& outerTimes,
                             const RenderParams& params, const yulmediatypes::FrameRate& itemRate,
                             const YW::VideoFrameRef& input, const SubTreeRenderRef& layer,
                             YW::VideoFrameRef& output) = 0;
  // The key of what Apply makes: equal keys, equal pictures.
  virtual com::GUID GetOperatorHash(const YW::TickTimeRange& times, const RenderParams& params) = 0;
};
using RenderableNodeOperatorRef = KWB::InterfaceRef<IRenderableNodeOperator>;

class IRenderableNodeOperatorProvider : public KWB::KWBUnknown {
 public:
  // Empty for the effects the compositor applies itself (Motion, Opacity).
  virtual std::int32_t CreateOperator(RenderableNodeOperatorRef& op, const YW::TickTimeRange& times,
                                      const RenderParams& params) = 0;
};

// The ranges that lie in both sorted lists of disjoint half-open ranges,
// into `out` (cleared first). After each pair the list whose range ends
// first moves on (both when they end together), so no overlap is lost.
void IntersectRangeLists(const std::vector<YW::TickTimeRange>& a, const std::vector<YW::TickTimeRange>& b,
                         std::vector<YW::TickTimeRange>& out);

}  // namespace QV

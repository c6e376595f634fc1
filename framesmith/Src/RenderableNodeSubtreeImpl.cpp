/*
 * Renders a single node at an arbitrary time, reusing the parameters of the request it was created
 * for. Both factory functions collect the node's producer and motion interfaces into one object.
 * Each render then shifts the stored request to the new time, creates a fresh producer, draws
 * through the frame cache and applies the node's motion if it has any.
 */
#include <atomic>

#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MotionCompositing.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeContracts.h"

namespace QV {
namespace {

using yulmediatypes::TickTime;

// Renders one node at any time as the request it was made for, moved there.
class RenderableNodeSubtreeImpl final : public YW::CountedObject<SubTreeRender, kIID_SubTreeRender> {
 public:
  RenderableNodeSubtreeImpl(const RenderParams& request,
                            KWB::InterfaceRef<IRenderableNodeProducerProvider> provider,
                            KWB::InterfaceRef<IRenderableNodeIntrinsicParameterProvider> motion,
                            const YW::TickTimeRange& times, TickTime offset)
      : params_(request),
        node_(std::move(provider)),
        motion_(std::move(motion)),
        times_(times),
        offset_(offset) {}

  std::int32_t RenderSubTree(const TickTime& time, YW::VideoFrameRef& out) override {
    // Clearing the result first means that an early return leaves no old frame behind.
    out.Reset();
    // Two clocks are in use: local is the node's own time, while the moved parameters stay on the
    // caller's clock.
    const TickTime local = time - offset_;
    // The stored request's field spacing and order, its earlier instant at
    // `local`.
    const TickTime i0 = params_.frameStart;
    const TickTime i1 = params_.frameEnd;
    // With a local time of 500, stored instants 100 and 140 give {500, 540}, and 140 and 100 give
    // {540, 500}. Equal instants give {500, 500}.
    const YW::TickTimeRange at =
        i0 < i1 ? YW::TickTimeRange{local, local + (i1 - i0)} : YW::TickTimeRange{local + (i0 - i1), local};
    RenderParams moved = params_;
    // Both instants move by the same amount, so their spacing and order survive. With times_.first
    // at 1000 and time at 1300, a frameStart of 1000 becomes 1300.
    moved.frameStart -= times_.first - time;
    moved.frameEnd -= times_.first - time;
    if (!node_) return kResult_SubTreeNothing;
    RenderableNodeProducerRef producer;
    node_->CreateProducer(producer, at, moved);
    out = RenderProducerFrameCached(producer, moved, at, {}, true);
    if (!out) return kResult_SubTreeNothing;
    if (motion_) {
      // Motion is read at both field instants, so a moving picture can be placed separately for
      // each field. A negative result means no values, and the defaults stand in.
      IntrinsicParameters first, second;
      if (motion_->GetIntrinsicParameters(at.first, first) < 0) MakeDefaultIntrinsicParameters(first);
      if (motion_->GetIntrinsicParameters(at.second, second) < 0) MakeDefaultIntrinsicParameters(second);
      YW::VideoFrameRef placed = ApplyMotion(out, first, second, moved);
      out = placed;
      if (!out) return kResult_SubTreeNothing;
    }
    return kResult_SubTreeRendered;
  }

 private:
  RenderParams params_;
  KWB::InterfaceRef<IRenderableNodeProducerProvider> node_;
  KWB::InterfaceRef<IRenderableNodeIntrinsicParameterProvider> motion_;
  YW::TickTimeRange times_;
  TickTime offset_;
};

}  // namespace

// A node without the producer interface still gets a renderer, which reports that there is nothing
// to draw; one without the motion interface is drawn without placement.
void CreateSubtreeRenderer(SubTreeRenderRef& out, const RenderParams& params,
                           const YW::RenderableNodeRef& node, const YW::TickTimeRange& times,
                           const TickTime& offset) {
  out = SubTreeRenderRef(new RenderableNodeSubtreeImpl(
      params, QueryAs<IRenderableNodeProducerProvider>(node.Get(), kIID_IRenderableNodeProducerProvider),
      QueryAs<IRenderableNodeIntrinsicParameterProvider>(node.Get(),
                                                         kIID_IRenderableNodeIntrinsicParameterProvider),
      times, offset));
}

// For callers that already hold the producer interface; motion is looked up on that same object.
void CreateSubtreeRenderer(SubTreeRenderRef& out, const RenderParams& params,
                           const KWB::InterfaceRef<IRenderableNodeProducerProvider>& provider,
                           const YW::TickTimeRange& times, const TickTime& offset) {
  out = SubTreeRenderRef(
      new RenderableNodeSubtreeImpl(params, provider,
                                    QueryAs<IRenderableNodeIntrinsicParameterProvider>(
                                        provider.Get(), kIID_IRenderableNodeIntrinsicParameterProvider),
                                    times, offset));
}

}  // namespace QV

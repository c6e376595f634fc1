#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Stackroot/TransitionInstance.h"
#include "com/Guid.h"
#include "framesmith/Inc/IntrinsicParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/RenderableNodeProducer.h"

namespace QV {

// Renders one request of a transition node: both inputs through their own
// producers (or two frames a plug-in supplied), each with its built-in
// motion, brought to one pixel format the transition instance draws in,
// then drawn by the instance into a new frame of the request.
class TransitionNodeProducer : public IRenderableNodeProducer {
 public:
  static KWB::InterfaceRef<TransitionNodeProducer> Create();

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  std::int32_t Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& frame) override;
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) override;

  // Filled by the node, in this order, before the first render. Exactly two
  // inputs (an input contract).
  void SetInputs(const std::vector<NodeInput>& inputs, const YW::TickTimeRange& times,
                 const RenderParams& params);
  void SetSuppliedFrames(const YW::VideoFrameRef& first, const YW::VideoFrameRef& second);
  void SetTransition(const KWB::InterfaceRef<JQ::ITransitionInstance>& instance,
                     const JQ::TransitionParameters& parameters, yulmediatypes::TickTime start,
                     yulmediatypes::TickTime end);
  void SetNodeID(const com::GUID& id) { mNodeID = id; }

 private:
  TransitionNodeProducer() = default;

  struct Input {
    KWB::InterfaceRef<IRenderableNodeProducerProvider> provider;
    RenderableNodeProducerRef producer;
    yulmediatypes::TickTime offset = 0;
    // The built-in motion at the request's two instants (the blend fields
    // stay at their defaults; all padding is zero, as the bytes are hashed).
    IntrinsicParameters motion[2];
  };
  YW::VideoFrameRef RenderInput(const Input& input, const YW::VideoFrameRef& supplied,
                                const YW::TickTimeRange& times, const RenderParams& params) const;

  std::atomic<std::int32_t> references_{0};
  Input mInputs[2];
  bool mUseSuppliedFrames = false;
  YW::VideoFrameRef mSuppliedFrames[2];
  yulmediatypes::TickTime mStart = 0;
  yulmediatypes::TickTime mEnd = 0;
  KWB::InterfaceRef<JQ::ITransitionInstance> mTransitionInstance;
  JQ::TransitionParameters mTransitionParameters;
  com::GUID mNodeID{};
};

}  // namespace QV

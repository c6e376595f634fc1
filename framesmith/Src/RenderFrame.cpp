#include "framesmith/Inc/RenderFrame.h"

#include <stdexcept>

#include "Pictline/SharedVideoFrameCache.h"
#include "framesmith/Inc/RenderFrameQueue.h"

namespace QV {

namespace {

std::atomic<std::int32_t> gRenderRequestCounter{1};

}  // namespace

std::int32_t NextRenderRequestID() { return gRenderRequestCounter.fetch_add(1) + 1; }

RenderFrame::~RenderFrame() { CancelAllOutstandingAsyncRequests(); }

void RenderFrame::SetFieldType(std::int32_t fieldType) {
  if (fieldType == -1) throw std::invalid_argument("inFieldType != yulmediatypes::kFieldType_Invalid");
  fieldType_ = fieldType == 3 ? 0 : static_cast<std::uint32_t>(fieldType);
}

bool RenderFrame::SetCompositeOnBlack(bool composite) {
  const bool previous = compositeOnBlack_;
  compositeOnBlack_ = composite;
  return previous;
}

RenderFrameRequest RenderFrame::BuildRequest(yulmediatypes::TickTime time,
                                             const yulmediatypes::FrameRate& rate, const RenderSource& source,
                                             const std::vector<yulmediatypes::PixelFormat>& formats,
                                             std::uint32_t priority, std::int32_t clientTag,
                                             std::int32_t requestId) const {
  RenderFrameRequest::Setup setup;
  setup.time = time;
  setup.frameRate = rate;
  const bool ownSource = sourceRect_ == KWB::ParamRect{};
  setup.sourceRect = ownSource ? source.bounds : sourceRect_;
  setup.sourcePixelAspectRatio = ownSource ? source.pixelAspectRatio : sourceRatio_;
  setup.outputRect = outputRect_;
  setup.outputPixelAspectRatio = outputRatio_;
  setup.requestedFormats = formats;
  setup.renderQuality = renderQuality_;
  setup.deinterlaceQuality = deinterlaceQuality_;
  setup.fieldType = fieldType_;
  setup.renderFlags = cacheFlags_;
  setup.compositeOnBlack = compositeOnBlack_;
  setup.priority = priority;
  setup.clientTag = clientTag;
  setup.caller = this;
  setup.requestId = requestId;
  setup.client = client_;
  setup.producer = source.producer;
  return RenderFrameRequest(std::move(setup));
}

std::int32_t RenderFrame::RenderVideoFrame(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                           const RenderSource& source,
                                           const std::vector<yulmediatypes::PixelFormat>& formats,
                                           bool synchronous, std::uint32_t priority, std::int32_t clientTag,
                                           YW::VideoFrameRef& frame, std::int32_t* requestId) {
  if (formats.empty()) throw std::invalid_argument("!inRequestedFormats.empty()");
  RenderFrameRequest request =
      BuildRequest(time, rate, source, formats, priority, clientTag, NextRenderRequestID());
  const std::shared_ptr<RenderFrameQueue> queue = RenderFrameQueue::Current();
  if (!queue) return kRenderResult_Failed;
  if (cacheFlags_ != 0) {
    frame = PQ::SharedVideoFrameCache::RetrieveFromCache(request.key());
    if (frame) return kRenderResult_Rendered;
  }
  // Each request its own event: synchronous callers on other threads of
  // this object never wake on each other's results.
  std::shared_ptr<KWB::WaitableObject> waitable;
  if (synchronous) {
    waitable = std::make_shared<KWB::WaitableObject>();
    request.SetWaitable(waitable);
  }
  queue->AddRenderRequest(request);
  if (requestId) *requestId = request.requestId();
  if (!synchronous) return kRenderFrame_Queued;
  waitable->Wait();
  frame = request.GetResultFrame();
  return frame ? kRenderResult_Rendered : kRenderResult_Failed;
}

bool RenderFrame::FetchRenderedFrameFromCache(yulmediatypes::TickTime time,
                                              const yulmediatypes::FrameRate& rate,
                                              const RenderSource& source,
                                              const std::vector<yulmediatypes::PixelFormat>& formats,
                                              YW::VideoFrameRef& frame) {
  const RenderFrameRequest request = BuildRequest(time, rate, source, formats, 1000, 0, 0);
  frame = PQ::SharedVideoFrameCache::RetrieveFromCache(request.key());
  return static_cast<bool>(frame);
}

void RenderFrame::CancelAllOutstandingAsyncRequests() {
  if (auto queue = RenderFrameQueue::Current()) queue->CancelCallersRequests(this);
}

void RenderFrame::CancelOneOutstandingAsyncRequest(std::int32_t requestId) {
  if (auto queue = RenderFrameQueue::Current()) queue->CancelOne(requestId);
}

}  // namespace QV

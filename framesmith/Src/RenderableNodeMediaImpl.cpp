/*
 * Feeds a clip's media into rendering: settings stored while the node is mutable are turned, per
 * request, into a producer that may be frozen on a still frame. Prefetching builds the same
 * producer, so it covers the frame that a render would show. The setters throw once the node is
 * finalized, and without media the producer comes from the base class.
 */
#include <stdexcept>
#include <utility>

#include "Hookwell/CallbackInstanceID.h"
#include "framesmith/Inc/MediaFrameFitting.h"
#include "framesmith/Inc/MediaNodeProducer.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/RenderableSource.h"

namespace QV {

// An ID of 0 means none was set; other IDs leave the instance map with the node.
RenderableNodeMediaImpl::~RenderableNodeMediaImpl() {
  if (mClipInstanceID != 0) RemoveIDFromInstanceIDMap(mClipInstanceID);
  if (mTimelineInstanceID != 0) RemoveIDFromInstanceIDMap(mTimelineInstanceID);
}

void RenderableNodeMediaImpl::SetClipInstance(KWB::InterfaceRef<KWB::KWBUnknown> suite,
                                              std::int32_t clipInstanceID) {
  if (!IsMutable()) throw std::logic_error("RenderableNodeMediaImpl::SetClipInstance: the node is finalized");
  // The old ID must leave the map before it is overwritten, because the destructor knows only the
  // latest one.
  if (mClipInstanceID != 0) RemoveIDFromInstanceIDMap(mClipInstanceID);
  mStreamSuite = std::move(suite);
  mClipInstanceID = clipInstanceID;
}

void RenderableNodeMediaImpl::SetTimelineInstance(KWB::InterfaceRef<KWB::KWBUnknown> timeline,
                                                  std::int32_t timelineInstanceID) {
  if (!IsMutable())
    throw std::logic_error("RenderableNodeMediaImpl::SetTimelineInstance: the node is finalized");
  if (mTimelineInstanceID != 0) RemoveIDFromInstanceIDMap(mTimelineInstanceID);
  mTimelineSuite = std::move(timeline);
  mTimelineInstanceID = timelineInstanceID;
}

void RenderableNodeMediaImpl::SetFieldOrderShifted(bool shifted) {
  if (!IsMutable())
    throw std::logic_error("RenderableNodeMediaImpl::SetFieldOrderShifted: the node is finalized");
  mFieldOrderShifted = shifted;
}

void* RenderableNodeMediaImpl::QueryMore(const com::GUID& iid) {
  if (iid == kCLSID_RenderableNodeClipImpl) return static_cast<YW::IRenderableNode*>(this);
  return ProducingNodeImpl::QueryMore(iid);
}

void RenderableNodeMediaImpl::SetMedia(const MediaNodeSettings& settings,
                                       std::vector<YW::TickTimeRange> stillRanges) {
  if (!IsMutable()) throw std::logic_error("RenderableNodeMediaImpl::SetMedia: the node is finalized");
  // The settings are copied into a const object, so later changes to the caller's struct do not
  // reach this node.
  mMedia = std::make_shared<const MediaNodeSettings>(settings);
  mStillRanges = std::move(stillRanges);
}

std::int32_t RenderableNodeMediaImpl::CreateProducer(RenderableNodeProducerRef& producer,
                                                     const YW::TickTimeRange& nodeTimes,
                                                     const RenderParams& params) {
  if (!mMedia) return ProducingNodeImpl::CreateProducer(producer, nodeTimes, params);
  // Works on a copy because the freeze time depends on the requested times, while the stored
  // settings serve every request.
  MediaNodeSettings settings = *mMedia;
  settings.freezeTime = yulmediatypes::kTime_Invalid;
  if (!settings.still) {
    // Inside a still range every request shows the range's start, moved into content time: a start
    // of 1000 with a content offset of 250 freezes at 1250. The earlier of the two node times
    // picks the range. Outside the ranges the freeze time stays invalid. Media that is already a
    // still skips the search.
    const yulmediatypes::TickTime start =
        FindStillRangeStart(mStillRanges, Earlier(nodeTimes), params.frameRate, settings.speed);
    if (start != yulmediatypes::kTime_Invalid) settings.freezeTime = start + settings.contentOffset;
  }
  MediaNodeProducer::Create(producer, settings, GetNodeID());
  return 0;
}

void RenderableNodeMediaImpl::GetUniformRanges(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                               std::vector<YW::TickTimeRange>& ranges) const {
  StillRangeList::CollectOverlaps(mStillRanges, start, end, ranges);
}

std::int32_t RenderableNodeMediaImpl::PrefetchOwnMedia(const YW::TickTimeRange& times,
                                                       const RenderParams& params,
                                                       PrefetcherList& prefetchers) {
  // Offline or pending media adds no prefetchers and still reports success.
  if (!mMedia || mMedia->offline || mMedia->pending) return 0;
  RenderableNodeProducerRef producer;
  CreateProducer(producer, times, params);
  const auto prefetch =
      QueryAs<IRenderableNodePrefetchProvider>(producer.Get(), kIID_IRenderableNodePrefetchProvider);
  if (prefetch) prefetch->Prefetch(times, params, prefetchers);
  return 0;
}

}  // namespace QV

/*
 * Gives a preview node its picture from stored media settings and keeps the media object itself
 * for callers that ask for it. SetMedia supplies both and must run before the node is finalized;
 * production and prefetching then read the settings, while GetMedia reads the object.
 */
#include <memory>
#include <stdexcept>

#include "framesmith/Inc/MediaNodeProducer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"

namespace QV {

void RenderableNodePreviewImpl::SetMedia(const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media,
                                         const MediaNodeSettings& settings) {
  if (!IsMutable()) throw std::logic_error("RenderableNodePreviewImpl::SetMedia: the node is finalized");
  // Object and settings are replaced together, so the producer and GetMedia describe the same call
  // to SetMedia.
  mMediaObject = media;
  mMedia = std::make_shared<const MediaNodeSettings>(settings);
}

std::int32_t RenderableNodePreviewImpl::CreateProducer(RenderableNodeProducerRef& producer,
                                                       const YW::TickTimeRange& nodeTimes,
                                                       const RenderParams& params) {
  if (!mMedia) return ProducingNodeImpl::CreateProducer(producer, nodeTimes, params);
  // The settings go in unchanged for any requested time.
  MediaNodeProducer::Create(producer, *mMedia, GetNodeID());
  return 0;
}

std::int32_t RenderableNodePreviewImpl::PrefetchOwnMedia(const YW::TickTimeRange& times,
                                                         const RenderParams& params,
                                                         PrefetcherList& prefetchers) {
  if (!mMedia) return 0;
  RenderableNodeProducerRef producer;
  // Prefetching asks a temporary producer, built as for a render, to add the prefetchers.
  CreateProducer(producer, times, params);
  const auto prefetch =
      QueryAs<IRenderableNodePrefetchProvider>(producer.Get(), kIID_IRenderableNodePrefetchProvider);
  if (prefetch) prefetch->Prefetch(times, params, prefetchers);
  return 0;
}

std::int32_t RenderableNodePreviewImpl::GetMedia(KWB::InterfaceRef<JQ::Deprecated::IMedia>& out) {
  // A node without a media object throws here instead of returning an empty reference with a
  // success code.
  if (!mMediaObject) throw KWB::NullInterfaceException();
  out = mMediaObject;
  return 0;
}

void* RenderableNodePreviewImpl::QueryMore(const com::GUID& iid) {
  if (iid == JQ::kIID_IPreviewNode) return static_cast<JQ::IPreviewNode*>(this);
  return ProducingNodeImpl::QueryMore(iid);
}

}  // namespace QV

#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "framesmith/Inc/RenderableNodeProducer.h"

namespace QV::producer_detail {

// The query of a producer that also reads ahead: the producer face for its
// own id and the base id, the prefetch provider face for that one; a
// reference is added on success.
template <class Producer>
std::int32_t QueryProducerFaces(Producer* self, const com::GUID& iid, void** object) {
  if (iid == kIID_IRenderableNodeProducer || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<IRenderableNodeProducer*>(self);
  } else if (iid == kIID_IRenderableNodePrefetchProvider) {
    *object = static_cast<IRenderableNodePrefetchProvider*>(self);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  self->AddRef();
  return 0;
}

}  // namespace QV::producer_detail

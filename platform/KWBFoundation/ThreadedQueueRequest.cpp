/*
 * Answers interface queries for requests, handing out the same IThreadedQueueRequest pointer for
 * whichever accepted id was asked.
 */
#include "KWBFoundation/ThreadedQueueRequest.h"

namespace KWB {

std::int32_t ThreadedQueueRequest::QueryInterface(const com::GUID& iid, void** object) {
  if (object == nullptr) return kResult_NoInterface;
  if (iid == kIID_IThreadedQueueRequest || iid == kIID_KWBUnknown || AnswersInterface(iid)) {
    // The caller owns this reference and must Release it.
    AddRef();
    *object = static_cast<IThreadedQueueRequest*>(this);
    return 0;
  }
  *object = nullptr;
  return kResult_NoInterface;
}

}  // namespace KWB

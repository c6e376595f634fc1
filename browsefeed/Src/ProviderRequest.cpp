/*
 * Carries one unit of work to a shared thread queue and lets a caller cancel it: Start queues the
 * object, Execute hands over to the subclass's Run, and the running code polls IsAborted for the
 * flag that Abort sets.
 */
#include "browsefeed/ProviderRequest.h"

#include "KWBFoundation/SharedThreadedWorkQueue.h"
#include "yulcore/Contract.h"

namespace QBF {

ProviderRequest::ProviderRequest(ProviderHolder provider, KWB::ImmutableString station)
    : provider_(std::move(provider)), station_(std::move(station)) {}

ProviderRequest::~ProviderRequest() = default;

void ProviderRequest::Abort() {
  std::int32_t expected = 0;
  abortWord_.compare_exchange_strong(expected, 1);
}

bool ProviderRequest::IsAborted() {
  if (aborted_) return true;
  // The exchange resets the word, so aborted_ has to remember the answer; otherwise a second call
  // would report false.
  aborted_ = abortWord_.exchange(0) == 1;
  return aborted_;
}

bool ProviderRequest::Start() {
  if (mThreadedWorkQueue) {
    yulcore::debug::BreakAfterContractDialog("mThreadedWorkQueue == NULL", "Provider", 179);
    return false;
  }
  mThreadedWorkQueue = KWB::SharedThreadedWorkQueue::Instance().RetrieveOrCreate(kRequestQueuePriority);
  if (!mThreadedWorkQueue) return false;
  return mThreadedWorkQueue->QueueRequest(this) == 0;
}

void ProviderRequest::Execute() { Run(); }

bool IsAbortRequested(ProviderRequest* request) { return request != nullptr && request->IsAborted(); }

}  // namespace QBF

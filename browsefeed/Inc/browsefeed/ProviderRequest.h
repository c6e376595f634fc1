#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBFoundation/ThreadedWorkQueue.h"
#include "KWBMessaging/ImmutableString.h"
#include "browsefeed/Provider.h"

namespace QBF {

// The provider a request calls, shared with the wrapper that made it: the
// provider outlives its wrapper while a request still runs.
using ProviderHolder = std::shared_ptr<const Provider>;

// The priority of the shared work queue that runs every request.
inline constexpr int kRequestQueuePriority = 3;

// Work the panel asked for, run on a worker of the shared work queue and
// answered with a message posted to the panel's station. The panel may
// Abort at any time from any thread; the run checks before and after the
// provider's work, and providers that walk many items poll in between.
class ProviderRequest : public KWB::ThreadedQueueRequest {
 public:
  // Asks the run to stop; any number of times, before, during or after it.
  void Abort();
  // True once an abort has been seen; the first one seen stays.
  bool IsAborted();

  // Queues the request on the shared work queue. False when no queue could
  // be had or it refused the request: then no answer is ever posted.
  bool Start();

  void Execute() final;

 protected:
  ProviderRequest(ProviderHolder provider, KWB::ImmutableString station);
  ~ProviderRequest() override;

  virtual void Run() = 0;

  const Provider* GetProvider() const { return provider_.get(); }
  const KWB::ImmutableString& Station() const { return station_; }

 private:
  ProviderHolder provider_;
  KWB::ImmutableString station_;
  std::atomic<std::int32_t> abortWord_{0};
  bool aborted_ = false;
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> mThreadedWorkQueue;
};

// The null-tolerant abort poll of the providers.
bool IsAbortRequested(ProviderRequest* request);

}  // namespace QBF

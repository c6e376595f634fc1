#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBExport.h"
#include "KWBFoundation/ThreadedWorkQueue.h"

namespace KWB {

// Waits until a work queue has run every request queued before the wait.
class KWB_API ThreadedWorkQueueFlush {
 public:
  void Init(const InterfaceRef<ThreadedWorkQueue>& queue) { queue_ = queue; }
  // Queues a marker and waits until the worker reaches it. Returns at once
  // when the queue does not run; called on the worker itself it would wait
  // for itself, so it answers -1 there. 0 once flushed. An empty queue
  // reference throws NullInterfaceException.
  std::int32_t Flush();

 private:
  InterfaceRef<ThreadedWorkQueue> queue_;
};

}  // namespace KWB

#pragma once

#include <map>
#include <mutex>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedWorkQueue.h"

namespace KWB {

// The process's shared work queues, one per thread priority, made on first
// use and kept until the process ends. Callers that only need work done off
// their thread queue it here instead of starting threads of their own.
class KWB_API SharedThreadedWorkQueue {
 public:
  static SharedThreadedWorkQueue& Instance();

  // The queue of `priority`, started on first use; empty when no worker
  // thread could be made.
  InterfaceRef<ThreadedWorkQueue> RetrieveOrCreate(int priority);

 private:
  SharedThreadedWorkQueue() = default;

  std::mutex mutex_;
  std::map<int, InterfaceRef<ThreadedWorkQueue>> queues_;
};

}  // namespace KWB

#pragma once

#include <map>
#include <mutex>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBExport.h"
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
  // The queue of `priority` when one was made; empty otherwise.
  InterfaceRef<ThreadedWorkQueue> Retrieve(int priority);
  // The same for the queues kept to one request at a time per priority,
  // apart from the others.
  InterfaceRef<ThreadedWorkQueue> RetrieveOrCreateSingleThreaded(int priority);
  InterfaceRef<ThreadedWorkQueue> RetrieveSingleThreaded(int priority);

 private:
  SharedThreadedWorkQueue() = default;

  std::mutex mutex_;
  std::map<int, InterfaceRef<ThreadedWorkQueue>> queues_;
  std::map<int, InterfaceRef<ThreadedWorkQueue>> singleThreaded_;
};

}  // namespace KWB

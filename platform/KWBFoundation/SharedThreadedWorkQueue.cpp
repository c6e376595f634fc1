#include "KWBFoundation/SharedThreadedWorkQueue.h"

#include <string>

namespace KWB {

SharedThreadedWorkQueue& SharedThreadedWorkQueue::Instance() {
  // Never destroyed: a request may still run on a shared worker while static
  // objects go away at exit.
  static auto* instance = new SharedThreadedWorkQueue;
  return *instance;
}

InterfaceRef<ThreadedWorkQueue> SharedThreadedWorkQueue::RetrieveOrCreate(int priority) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = queues_.find(priority);
  if (found != queues_.end()) return found->second;
  InterfaceRef<ThreadedWorkQueue> queue = CreateThreadedWorkQueue();
  const std::string name = "KWB.Shared." + std::to_string(priority);
  if (queue->Initialize(priority, 0, name, "KWB.Shared") != 0) return {};
  queues_.emplace(priority, queue);
  return queue;
}

}  // namespace KWB

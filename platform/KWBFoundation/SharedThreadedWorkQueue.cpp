/*
 * Hands out process-wide work queues by priority, kept in two separate maps. Each retrieving
 * method locks mutex_ and then looks through Find, or through FindOrMake when a missing queue
 * should be started. The lock spans lookup and creation, so threads asking at once for a new
 * priority share one queue.
 */
#include "KWBFoundation/SharedThreadedWorkQueue.h"

#include <string>

namespace KWB {

SharedThreadedWorkQueue& SharedThreadedWorkQueue::Instance() {
  // Never destroyed: a request may still run on a shared worker while static
  // objects go away at exit.
  static auto* instance = new SharedThreadedWorkQueue;
  return *instance;
}

namespace {

// The caller must hold mutex_. The result is a counted reference of its own, usable after the lock
// is dropped.
InterfaceRef<ThreadedWorkQueue> Find(const std::map<int, InterfaceRef<ThreadedWorkQueue>>& queues,
                                     int priority) {
  auto found = queues.find(priority);
  return found != queues.end() ? found->second : InterfaceRef<ThreadedWorkQueue>();
}

InterfaceRef<ThreadedWorkQueue> FindOrMake(std::map<int, InterfaceRef<ThreadedWorkQueue>>& queues,
                                           int priority, const std::string& group) {
  if (auto found = Find(queues, priority)) return found;
  InterfaceRef<ThreadedWorkQueue> queue = CreateThreadedWorkQueue();
  // Started before it enters the map, so a failure leaves no entry and the next call tries again.
  // Priority 2 in "KWB.Shared" is named "KWB.Shared.2".
  if (queue->Initialize(priority, 0, group + "." + std::to_string(priority), group) != 0) return {};
  queues.emplace(priority, queue);
  return queue;
}

}  // namespace

InterfaceRef<ThreadedWorkQueue> SharedThreadedWorkQueue::RetrieveOrCreate(int priority) {
  std::lock_guard<std::mutex> hold(mutex_);
  return FindOrMake(queues_, priority, "KWB.Shared");
}

InterfaceRef<ThreadedWorkQueue> SharedThreadedWorkQueue::Retrieve(int priority) {
  std::lock_guard<std::mutex> hold(mutex_);
  return Find(queues_, priority);
}

InterfaceRef<ThreadedWorkQueue> SharedThreadedWorkQueue::RetrieveOrCreateSingleThreaded(int priority) {
  std::lock_guard<std::mutex> hold(mutex_);
  return FindOrMake(singleThreaded_, priority, "KWB.SharedSingle");
}

InterfaceRef<ThreadedWorkQueue> SharedThreadedWorkQueue::RetrieveSingleThreaded(int priority) {
  std::lock_guard<std::mutex> hold(mutex_);
  return Find(singleThreaded_, priority);
}

}  // namespace KWB

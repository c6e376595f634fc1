#include "QVFoundation/DeferredMediaProcessingQueue.h"

namespace QV {

namespace {

// Never destroyed: a call still running while the process ends must not
// find its queue gone, and nobody waits for it then.
const yulcore::threads::AsyncThreadedExecutorPtr& MakeQueue() {
  static const auto* queue = new yulcore::threads::AsyncThreadedExecutorPtr(
      yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), 1));
  return *queue;
}

const yulcore::threads::AsyncThreadedExecutorPtr& MakeLowPriorityQueue() {
  static const auto* queue = new yulcore::threads::AsyncThreadedExecutorPtr(
      yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), 1));
  return *queue;
}

}  // namespace

const yulcore::threads::AsyncThreadedExecutorPtr& sDeferredMediaProcessingQueue = MakeQueue();
const yulcore::threads::AsyncThreadedExecutorPtr& sLowPriorityRenderQueue = MakeLowPriorityQueue();

}  // namespace QV

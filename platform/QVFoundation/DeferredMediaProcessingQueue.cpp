#include "QVFoundation/DeferredMediaProcessingQueue.h"

namespace QV {

namespace {

const yulcore::threads::AsyncThreadedExecutorPtr& MakeQueue() {
  // Never destroyed: a call still running while the process ends must not
  // find its queue gone, and nobody waits for it then.
  static const auto* queue = new yulcore::threads::AsyncThreadedExecutorPtr(
      yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), 1));
  return *queue;
}

}  // namespace

const yulcore::threads::AsyncThreadedExecutorPtr& sDeferredMediaProcessingQueue = MakeQueue();

}  // namespace QV

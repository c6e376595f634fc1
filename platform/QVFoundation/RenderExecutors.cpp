/*
 * Owns the shared prefetch executor through a mutex-guarded pointer, from start to finish.
 * Starting does nothing while one exists, so repeated starts share it and a single finish ends it
 * for all.
 */
#include "QVFoundation/RenderExecutors.h"

#include <mutex>

namespace QV {

namespace {

constexpr std::int32_t kPrefetchConcurrency = 4;

std::mutex gMutex;
yulcore::threads::AsyncThreadedExecutorPtr gPrefetcher;

}  // namespace

yulcore::threads::AsyncThreadedExecutorPtr GetVideoSourcePrefetcherQueue() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gPrefetcher;
}

void StartVideoSourcePrefetcherQueue() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gPrefetcher) {
    gPrefetcher =
        yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), kPrefetchConcurrency);
  }
}

void FinishVideoSourcePrefetcherQueue() {
  yulcore::threads::AsyncThreadedExecutorPtr finishing;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Emptied under the lock, so that of two finishes at once just one stops the executor.
    finishing = std::move(gPrefetcher);
    gPrefetcher.reset();
  }
  // Outside the lock: dropped calls may post again (and find none).
  if (finishing) finishing->Stop();
}

}  // namespace QV

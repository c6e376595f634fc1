/*
 * Starts and stops the render services shared by the process, counted so that several users can
 * overlap. The first Initialize creates the frame queue with its executors, starts the prefetcher
 * and registers the suites and hooks; the last matching Shutdown takes the queue and prefetcher
 * down again. One lock covers both calls, the count and the queue.
 */
#include "framesmith/Inc/Framesmith.h"

#include <mutex>

#include "framesmith/Inc/AcceleratedRenderInvocationSuite.h"
#include "framesmith/Inc/ClipRenderSuite.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/PluginImageSuites.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/SequenceRenderSuite.h"
#include "framesmith/Inc/TimelineHooks.h"
#include "framesmith/Inc/VideoSegmentRenderSuite.h"
#include "framesmith/Inc/VideoSegmentSuite.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace QV::framesmith {
namespace {

// A function-local static exists by its first use, even if another file's static initialisation
// calls in early.
std::mutex& InitLock() {
  static std::mutex lock;
  return lock;
}
std::int32_t sCount = 0;
std::shared_ptr<RenderFrameQueue> sQueue;

}  // namespace

std::int32_t Initialize() {
  std::lock_guard<std::mutex> guard(InitLock());
  if (sCount == 0) {
    // The queue's passes run one at a time; renders of either priority on
    // the shared worker pool.
    RenderFrameQueue::Executors executors{
        yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), 1),
        yulcore::threads::CreateCPUBoundExecutor(), yulcore::threads::CreateCPUBoundExecutor()};
    sQueue = RenderFrameQueue::Create(std::move(executors));
    StartVideoSourcePrefetcher();
    InstallCutlistFactory();
    // Plug-ins find the render suites through the suite registry (when the
    // host runs one).
    RegisterStockImageSuite();
    RegisterClipRenderSuite();
    RegisterSequenceRenderSuite();
    RegisterRollCrawlSuite();
    RegisterVideoSegmentSuite();
    RegisterVideoSegmentRenderSuite();
    RegisterAcceleratedRenderInvocationSuite();
    InstallTimelineHooks();
  }
  // The count rises only once set-up is complete, so an exception leaves it at zero and the next
  // call starts again.
  return ++sCount;
}

std::int32_t Shutdown() {
  std::lock_guard<std::mutex> guard(InitLock());
  // A surplus call is ignored, so the count cannot go negative.
  if (sCount == 0) return 0;
  if (sCount == 1) {
    RemoveCutlistFactory();
    if (sQueue) sQueue->Shutdown();
    sQueue.reset();
    StopVideoSourcePrefetcher();
    ShutdownVideoSegmentSuite();
    EndAcceleratedRenderInvocationSuite();
  }
  return --sCount;
}

}  // namespace QV::framesmith

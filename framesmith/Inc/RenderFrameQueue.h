#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "framesmith/Inc/RenderFrameRequest.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace QV {

// The cost of rendering a frame of `outputRect` in `format`, in units of a
// 720 x 480 frame's area (anything up to 720 x 576 is one), scaled for 8
// and 16 bytes a pixel and capped at half of `totalBudget`.
std::uint16_t ComputeRenderCost(const KWB::ParamRect& outputRect, const yulmediatypes::PixelFormat& format,
                                std::uint16_t totalBudget);

// The process's scheduler of asynchronous frame renders. A request passes
// incoming -> preparing (prefetches started) -> prefetching -> pending
// (normal from priority 900, else low) -> rendering -> delivered, or is
// cancelled on the way. Pending requests start rendering only while their
// costs fit the memory budget; each render takes its cost and gives it back
// when it has been delivered, whatever happens in between.
class RenderFrameQueue : public std::enable_shared_from_this<RenderFrameQueue> {
 public:
  struct Executors {
    // The queue's own bookkeeping passes; must run one task at a time.
    yulcore::threads::AsyncThreadedExecutorPtr own;
    yulcore::threads::AsyncThreadedExecutorPtr normal;
    yulcore::threads::AsyncThreadedExecutorPtr low;
  };
  // Renders one request in its render format; may throw. Empty: the
  // request's producer through the shared frame cache, or black.
  using Renderer = std::function<YW::VideoFrameRef(RenderFrameRequest& request)>;

  static constexpr std::uint16_t kTotalBudget = 50;
  // How long prefetches are waited for before a prefetcher must ask for more
  // time, and the most time any prefetcher is given.
  static constexpr double kPrefetchWaitSeconds = 15.0;
  static constexpr double kPrefetchLimitSeconds = 60.0;
  static constexpr std::int64_t kPrefetchPollMilliseconds = 5;

  // The live queue, or a new one when none lives or the live one has been
  // shut down.
  static std::shared_ptr<RenderFrameQueue> Create(Executors executors, Renderer renderer = {});
  // The live queue that is not shut down, or null; creates none.
  static std::shared_ptr<RenderFrameQueue> Current();

  ~RenderFrameQueue();
  RenderFrameQueue(const RenderFrameQueue&) = delete;
  RenderFrameQueue& operator=(const RenderFrameQueue&) = delete;

  // Takes a copy of `request`. From a task of this queue the request renders
  // at once on that thread. After Shutdown it is answered at once with
  // kRenderResult_Failed.
  void AddRenderRequest(const RenderFrameRequest& request);
  // Cancels the request wherever it waits; one being rendered finishes.
  void CancelOne(std::int32_t requestId);
  // Cancels every waiting request of `caller`, in whichever stage.
  void CancelCallersRequests(const void* caller);
  // Renders (or takes from the cache) and delivers; the result code.
  std::int32_t ProcessRequest(RenderFrameRequest& request);
  // Drops every waiting request (waking synchronous callers, telling nobody
  // else); from now on every render fails and every new request is answered
  // at once.
  void Shutdown();
  bool IsShuttingDown() const;

  // A frame arrived in the shared cache: prefetches may be complete.
  void QueueImmediatePrefetchProcessingRequest();

  std::uint16_t AvailableBudget() const;
  std::uint16_t ComputeRequestCost(const RenderFrameRequest& request) const;

 private:
  struct ByPriority {
    bool operator()(const RenderFrameRequest& a, const RenderFrameRequest& b) const {
      return a.priority() > b.priority();
    }
  };
  using RequestSet = std::multiset<RenderFrameRequest, ByPriority>;
  struct PrefetchEntry {
    RenderFrameRequest request;
    std::int64_t startMicroseconds = 0;
  };

  // A request an accelerated renderer took: its report delivers it, unless
  // a cancel or the shutdown reported it first.
  struct AcceleratedEntry;
  class AcceleratedReports;
  bool TryAcceleratedRender(const RenderFrameRequest& request);
  void OnAcceleratedReport(const std::shared_ptr<AcceleratedEntry>& entry, const YW::VideoFrameRef& frame,
                           std::int32_t result, std::int32_t renderMilliseconds, bool cancelled);

  RenderFrameQueue(Executors executors, Renderer renderer);
  void ProcessPendingRequests(bool startedAsTask);
  void ProcessPrefetchRequests(bool delayedPass);
  void ServiceQueue(bool lowPriority);
  bool TakeNextRequest(RenderFrameRequest& out, bool lowPriority, std::uint16_t& cost);
  void DispatchServiceRequests();  // mutex_ held
  void Post(const yulcore::threads::AsyncThreadedExecutorPtr& executor, void (RenderFrameQueue::*pass)(bool),
            bool argument, std::int64_t delayMilliseconds = 0);
  double ElapsedSeconds(const PrefetchEntry& entry) const;

  void DeliverRenderResult(RenderFrameRequest& request, const YW::VideoFrameRef& frame, std::int32_t result,
                           std::int32_t renderMilliseconds);
  void PostCompletion(RenderFrameRequest& request, const YW::VideoFrameRef& frame,
                      std::int32_t renderMilliseconds);
  void PostCancellation(RenderFrameRequest& request);
  void PostError(RenderFrameRequest& request, std::int32_t errorCode);

  const Executors executors_;
  const Renderer renderer_;

  mutable std::mutex mutex_;
  bool shuttingDown_ = false;
  RequestSet incoming_;
  // Requests a pass holds outside the containers, by id, with their caller:
  // cancelling removes the entry and the pass answers the cancellation.
  std::multimap<std::int32_t, const void*> preparingIds_;
  std::multimap<std::int32_t, const void*> prefetchPassIds_;
  bool processPendingQueued_ = false;
  std::vector<PrefetchEntry> prefetching_;
  bool delayedPrefetchPassQueued_ = false;
  bool immediatePrefetchPassQueued_ = false;
  RequestSet normalPending_;
  bool normalServiceQueued_ = false;
  RequestSet lowPending_;
  bool lowServiceQueued_ = false;
  std::uint16_t availableBudget_ = kTotalBudget;
  // Requests accelerated renderers took and have not reported, by the
  // request's own id.
  std::map<std::int32_t, std::shared_ptr<AcceleratedEntry>> accelerated_;
};

}  // namespace QV

/*
 * Runs render requests on executors under a shared cost budget and reports their results. A
 * request goes from incoming_ through ProcessPendingRequests, which starts its prefetches, to
 * prefetching_, which ProcessPrefetchRequests polls, then to a normal or low pending set, from
 * which ServiceQueue takes it to ProcessRequest. Accelerated renderers and requests added from a
 * queue task bypass that path. mutex_ guards the collections and is released around renders,
 * prefetch calls and receivers. While a pass holds requests outside the collections, their ids
 * stand in preparingIds_ or prefetchPassIds_, where a cancel can reach them.
 */
#include "framesmith/Inc/RenderFrameQueue.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>

#include "KWBMessaging/Station.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "base/Clock.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderFrameMessages.h"
#include "framesmith/Inc/SegmentRendering.h"

namespace QV {

namespace {

constexpr std::int64_t kUnitArea = 720 * 480;
constexpr std::int64_t kOneUnitLimit = 720 * 576;
constexpr std::uint32_t kRenderFlagCacheInsert = 8;
constexpr std::uint32_t kNormalPriority = 900;
constexpr std::uint32_t kCachedPriorityThreshold = 810;
constexpr std::int32_t kHighCachePriority = 10;

// The queue whose task this thread is running: requests added from it render
// inline.
thread_local const RenderFrameQueue* tRunningQueue = nullptr;

// Taken before a queue's own mutex_ where both are needed, since IsShuttingDown locks that one.
// Shutdown lets go of mutex_ before it takes this mutex, so the two are not locked in opposite
// orders.
std::mutex gSingletonMutex;
std::weak_ptr<RenderFrameQueue> gSingleton;

// Removes one entry for the id. False means the id is gone, which tells a pass that a cancel came
// while it held the request. Requests with equal ids each have their own entry in the multimap.
bool TakeId(std::multimap<std::int32_t, const void*>& ids, std::int32_t id) {
  const auto found = ids.find(id);
  if (found == ids.end()) return false;
  ids.erase(found);
  return true;
}

// Call it only inside a catch block: the bare throw raises the exception in flight again to read
// its text, and with none in flight the program would terminate.
void LogEscaped(const char* where) {
  try {
    throw;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "framesmith: %s threw: %s\n", where, error.what());
  } catch (...) {
    std::fprintf(stderr, "framesmith: %s threw\n", where);
  }
}

// A request a pass would have put back after the queue began to shut down:
// its prefetches end (they would read on for nobody) and it is answered.
void EndPrefetchOf(RenderFrameRequest& request) {
  try {
    request.CancelPrefetch();
  } catch (...) {
    LogEscaped("ending a prefetch after the shutdown");
  }
}

YW::VideoFrameRef RenderWithProducer(RenderFrameRequest& request) {
  return RenderSegment(request, request.GetRenderPixelFormat());
}

}  // namespace

// Cost in budget units: up to 720 by 576 counts as one, larger areas as multiples of 720 by 480
// rounded up, scaled by pixel size and capped at half the budget, so two of the dearest requests
// still fit together. 1920 by 1080 is 2073600 / 345600 = 6 units at up to 4 bytes a pixel, 12 at 8
// bytes and 24 at 16, if the cap allows. An empty or negative area counts as one unit before
// scaling.
std::uint16_t ComputeRenderCost(const KWB::ParamRect& outputRect, const yulmediatypes::PixelFormat& format,
                                std::uint16_t totalBudget) {
  // 64 bits: plug-ins choose these sizes, and 46341 squared already leaves
  // 32 bits. An area past 64 bits costs as much as any.
  const std::int64_t width = outputRect.Width();
  const std::int64_t height = outputRect.Height();
  const std::int64_t cap = totalBudget / 2;
  std::int64_t base = 1;
  if (width > 0 && height > 0) {
    if (width > std::numeric_limits<std::int64_t>::max() / height) return static_cast<std::uint16_t>(cap);
    const std::int64_t area = width * height;
    if (area > kOneUnitLimit) base = (area + kUnitArea - 1) / kUnitArea;
  }
  const std::uint32_t sample = (format.properties >> 1) & 7;
  const bool packed = (format.properties & 0x600) != 0;
  std::int64_t bytesPerPixel = 0;
  if (sample == 0) bytesPerPixel = packed ? 2 : 4;
  if (sample == 2) bytesPerPixel = 8;
  if (sample == 5) bytesPerPixel = packed ? 8 : 16;
  // base is cut to the cap before it is multiplied, so the product stays small. Adding 3 before
  // dividing by 4 rounds up to whole groups of 4 bytes.
  if (bytesPerPixel > 4) base = std::min(base, cap) * ((bytesPerPixel + 3) / 4);
  return static_cast<std::uint16_t>(base <= cap ? base : cap);
}

std::shared_ptr<RenderFrameQueue> RenderFrameQueue::Create(Executors executors, Renderer renderer) {
  std::lock_guard<std::mutex> lock(gSingletonMutex);
  // A live queue is returned as it is, and the executors and renderer given here are then dropped.
  // After a shutdown a new queue takes its place.
  if (auto live = gSingleton.lock(); live && !live->IsShuttingDown()) return live;
  std::shared_ptr<RenderFrameQueue> queue(new RenderFrameQueue(std::move(executors), std::move(renderer)));
  gSingleton = queue;
  // The cache's notification reaches this queue while it lives and is not
  // shut down; it never makes a queue.
  std::weak_ptr<RenderFrameQueue> weak = queue;
  PQ::SharedVideoFrameCache::SetNotificationFunction([weak](const com::GUID&) {
    if (auto live = weak.lock(); live && !live->IsShuttingDown())
      live->QueueImmediatePrefetchProcessingRequest();
  });
  return queue;
}

std::shared_ptr<RenderFrameQueue> RenderFrameQueue::Current() {
  std::lock_guard<std::mutex> lock(gSingletonMutex);
  auto live = gSingleton.lock();
  return live && !live->IsShuttingDown() ? live : nullptr;
}

RenderFrameQueue::RenderFrameQueue(Executors executors, Renderer renderer)
    : executors_(std::move(executors)),
      renderer_(renderer ? std::move(renderer) : Renderer(RenderWithProducer)) {}

RenderFrameQueue::~RenderFrameQueue() = default;

// Locks mutex_, which is not recursive, so code that already holds it reads shuttingDown_
// directly.
bool RenderFrameQueue::IsShuttingDown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shuttingDown_;
}

std::uint16_t RenderFrameQueue::AvailableBudget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return availableBudget_;
}

std::uint16_t RenderFrameQueue::ComputeRequestCost(const RenderFrameRequest& request) const {
  return ComputeRenderCost(request.setup().outputRect, request.GetRenderPixelFormat(), kTotalBudget);
}

void RenderFrameQueue::Post(const yulcore::threads::AsyncThreadedExecutorPtr& executor,
                            void (RenderFrameQueue::*pass)(bool), bool argument,
                            std::int64_t delayMilliseconds) {
  // The task owns a reference, so the queue lives until its last posted task is done with. Callers
  // hold mutex_ here and each pass locks it, so an executor must not run the task inside its own
  // Post.
  std::shared_ptr<RenderFrameQueue> self = shared_from_this();
  auto task = [self, pass, argument] {
    const RenderFrameQueue* outer = tRunningQueue;
    // Marks this thread as working for the queue while the pass runs. The former value comes back
    // afterwards, so a task nested in another one leaves the outer mark intact.
    tRunningQueue = self.get();
    try {
      ((*self).*pass)(argument);
    } catch (...) {
      LogEscaped("a render queue task");
    }
    tRunningQueue = outer;
  };
  if (delayMilliseconds > 0) {
    executor->PostDelayed(std::move(task), delayMilliseconds);
  } else {
    executor->Post(std::move(task), 0);
  }
}

double RenderFrameQueue::ElapsedSeconds(const PrefetchEntry& entry) const {
  const std::int64_t elapsed = base::CurrentClock().Microseconds() - entry.startMicroseconds;
  return elapsed > 0 ? static_cast<double>(elapsed) / 1e6 : 0.0;
}

// One request an accelerated renderer took. Its renderer may report before
// the request is filed (from inside the offer), so the state says who
// delivers: the first report, unless a cancel or the shutdown came first.
struct RenderFrameQueue::AcceleratedEntry {
  // kOffering lasts until RenderFrameAsync has returned, kFiled means the entry stands in
  // accelerated_ and can be cancelled, and kReported means an answer has been claimed, after which
  // further reports are ignored.
  enum class State { kOffering, kFiled, kReported };
  explicit AcceleratedEntry(const RenderFrameRequest& r) : request(r) {}
  RenderFrameRequest request;
  State state = State::kOffering;  // under the queue's lock
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> invoker;
  std::int32_t invokerId = 0;
};

// What the accelerated renderer reports to, one per request.
class RenderFrameQueue::AcceleratedReports final : public IRenderFrameClient {
 public:
  AcceleratedReports(std::weak_ptr<RenderFrameQueue> queue, std::shared_ptr<AcceleratedEntry> entry)
      : queue_(std::move(queue)), entry_(std::move(entry)) {}
  void RenderCompleted(std::int32_t, std::int32_t, yulmediatypes::TickTime, YW::VideoFrameRef frame,
                       std::int32_t milliseconds) override {
    // Without a frame a synchronous caller hears a failure with code 0.
    Report(frame, frame ? kRenderResult_Rendered : 0, milliseconds, false);
  }
  void RenderCancelled(std::int32_t, std::int32_t, yulmediatypes::TickTime) override {
    Report({}, 0, 0, true);
  }
  void RenderFailed(std::int32_t, std::int32_t, yulmediatypes::TickTime, std::int32_t error) override {
    // A failure code that is not negative is replaced, because DeliverRenderResult takes zero and
    // above as success.
    Report({}, error < 0 ? error : kRenderResult_Failed, 0, false);
  }

 private:
  void Report(const YW::VideoFrameRef& frame, std::int32_t result, std::int32_t milliseconds,
              bool cancelled) {
    if (auto queue = queue_.lock())
      queue->OnAcceleratedReport(entry_, frame, result, milliseconds, cancelled);
  }
  std::weak_ptr<RenderFrameQueue> queue_;
  std::shared_ptr<AcceleratedEntry> entry_;
};

bool RenderFrameQueue::TryAcceleratedRender(const RenderFrameRequest& request) {
  const RenderFrameRequest::Setup& setup = request.setup();
  const auto invoker = QueryAs<IAcceleratedSequenceRenderer>(setup.acceleratedInvoker.Get(),
                                                             kIID_IAcceleratedSequenceRenderer);
  if (!invoker) return false;
  auto entry = std::make_shared<AcceleratedEntry>(request);
  auto reports = std::make_shared<AcceleratedReports>(weak_from_this(), entry);
  const RenderSize size{static_cast<std::int32_t>(setup.outputRect.Width()),
                        static_cast<std::int32_t>(setup.outputRect.Height())};
  std::int32_t invokerId = 0;
  try {
    if (invoker->RenderFrameAsync(setup.time, size, setup.outputPixelAspectRatio, setup.requestedFormats,
                                  setup.renderQuality, false, reports, setup.clientTag, &invokerId) < 0)
      return false;
  } catch (...) {
    LogEscaped("offering a frame to an accelerated renderer");
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entry->invoker = invoker;
  entry->invokerId = invokerId;
  // The renderer may already have reported, from inside the offer or from another thread. Filing
  // the entry then would leave a record that no report would remove.
  if (entry->state == AcceleratedEntry::State::kOffering) {
    entry->state = AcceleratedEntry::State::kFiled;
    accelerated_[request.requestId()] = entry;
  }
  return true;
}

void RenderFrameQueue::OnAcceleratedReport(const std::shared_ptr<AcceleratedEntry>& entry,
                                           const YW::VideoFrameRef& frame, std::int32_t result,
                                           std::int32_t renderMilliseconds, bool cancelled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested and changed under the lock, so of several reports, or a report racing a cancel, just
    // one goes on to deliver.
    if (entry->state == AcceleratedEntry::State::kReported) return;
    if (entry->state == AcceleratedEntry::State::kFiled) accelerated_.erase(entry->request.requestId());
    entry->state = AcceleratedEntry::State::kReported;
    entry->invoker.Reset();
  }
  if (cancelled)
    PostCancellation(entry->request);
  else
    DeliverRenderResult(entry->request, frame, result, renderMilliseconds);
}

void RenderFrameQueue::AddRenderRequest(const RenderFrameRequest& request) {
  // An accelerated renderer that takes the frame renders it, at no cost to
  // the budget; one that refuses leaves it to the queue.
  if (request.setup().acceleratedInvoker && !IsShuttingDown() && TryAcceleratedRender(request)) return;
  // A task that waited for its own queue could hold the very thread needed to serve it, so the
  // request is rendered here on the spot, without starting its prefetches or charging the budget.
  if (tRunningQueue == this) {
    RenderFrameRequest inline_ = request;
    ProcessRequest(inline_);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shuttingDown_) {
      incoming_.insert(request);
      // One queued pass takes all of incoming_, so further requests need no task of their own
      // until it has started.
      if (!processPendingQueued_) {
        processPendingQueued_ = true;
        Post(executors_.own, &RenderFrameQueue::ProcessPendingRequests, true);
      }
      return;
    }
  }
  RenderFrameRequest refused = request;
  DeliverRenderResult(refused, {}, kRenderResult_Failed, 0);
}

void RenderFrameQueue::ProcessPendingRequests(bool startedAsTask) {
  RequestSet taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(incoming_);
    // Only the posted task clears the flag. A direct call from ServiceQueue leaves it, because a
    // posted pass may still be to come.
    if (startedAsTask) processPendingQueued_ = false;
    // From here until the second lock the requests are in none of the collections, and a cancel
    // reaches them by removing these ids.
    for (const auto& request : taken) preparingIds_.emplace(request.requestId(), request.setup().caller);
  }
  std::vector<RenderFrameRequest> started;
  started.reserve(taken.size());
  for (auto node = taken.begin(); node != taken.end();) {
    RenderFrameRequest request = std::move(taken.extract(node++).value());
    try {
      // A prefetch that fails to start does not fail the request: it goes on and is polled like
      // the others.
      request.StartPrefetch();
    } catch (...) {
      LogEscaped("starting a prefetch");
    }
    started.push_back(std::move(request));
  }
  std::vector<RenderFrameRequest> cancelled;
  std::vector<RenderFrameRequest> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = base::CurrentClock().Microseconds();
    for (auto& request : started) {
      if (!TakeId(preparingIds_, request.requestId())) {
        cancelled.push_back(std::move(request));
      } else if (shuttingDown_) {
        refused.push_back(std::move(request));
      } else {
        prefetching_.push_back({std::move(request), now});
      }
    }
  }
  for (auto& request : cancelled) PostCancellation(request);
  for (auto& request : refused) {
    EndPrefetchOf(request);
    DeliverRenderResult(request, {}, kRenderResult_Failed, 0);
  }
  ProcessPrefetchRequests(false);
}

void RenderFrameQueue::ProcessPrefetchRequests(bool delayedPass) {
  std::vector<PrefetchEntry> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any pass does the work of a queued immediate one, so each clears that flag. A cache
    // notification that comes during the pass can then queue another.
    immediatePrefetchPassQueued_ = false;
    if (delayedPass) delayedPrefetchPassQueued_ = false;
    waiting.swap(prefetching_);
    for (const auto& entry : waiting)
      prefetchPassIds_.emplace(entry.request.requestId(), entry.request.setup().caller);
  }
  std::vector<PrefetchEntry> prefetchOnly;
  std::vector<PrefetchEntry> ready;
  std::vector<PrefetchEntry> still;
  for (auto& entry : waiting) {
    const double seconds = ElapsedSeconds(entry);
    bool done = false;
    try {
      // A request is done when its prefetches are complete, or past kPrefetchWaitSeconds if it
      // does not ask for more time, or past kPrefetchLimitSeconds in any case. At exactly the wait
      // time it is still polled.
      done = entry.request.ArePrefetchesComplete() ||
             (seconds > kPrefetchWaitSeconds &&
              (seconds > kPrefetchLimitSeconds || !entry.request.WantsMorePrefetchTime(seconds)));
    } catch (...) {
      LogEscaped("polling a prefetch");
      // A throw skips the time-limit test, so a request that threw at each poll would otherwise
      // wait for ever.
      done = true;
    }
    if (!done) {
      still.push_back(std::move(entry));
    } else if (entry.request.prefetchOnly()) {
      prefetchOnly.push_back(std::move(entry));
    } else {
      ready.push_back(std::move(entry));
    }
  }
  std::vector<RenderFrameRequest> cancelled;
  std::vector<RenderFrameRequest> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : prefetchOnly) TakeId(prefetchPassIds_, entry.request.requestId());
    for (auto& entry : ready) {
      if (!TakeId(prefetchPassIds_, entry.request.requestId())) {
        cancelled.push_back(std::move(entry.request));
      } else if (shuttingDown_) {
        refused.push_back(std::move(entry.request));
      } else {
        (entry.request.priority() >= kNormalPriority ? normalPending_ : lowPending_)
            .insert(std::move(entry.request));
      }
    }
    for (auto& entry : still) {
      if (!TakeId(prefetchPassIds_, entry.request.requestId())) {
        cancelled.push_back(std::move(entry.request));
      } else if (shuttingDown_) {
        refused.push_back(std::move(entry.request));
      } else {
        prefetching_.push_back(std::move(entry));
      }
    }
    // Keeps one delayed poll going as long as something waits. With an immediate pass queued none
    // is posted here, as that pass makes the same test near its end.
    if (!delayedPrefetchPassQueued_ && !immediatePrefetchPassQueued_ && !prefetching_.empty()) {
      delayedPrefetchPassQueued_ = true;
      Post(executors_.own, &RenderFrameQueue::ProcessPrefetchRequests, true, kPrefetchPollMilliseconds);
    }
    DispatchServiceRequests();
  }
  for (auto& entry : prefetchOnly) {
    RenderFrameRequest& request = entry.request;
    bool complete = false;
    YW::VideoFrameRef frame;
    try {
      // Asked again because the request may have got here by running out of time, which is
      // answered with kRenderResult_Unavailable.
      complete = request.ArePrefetchesComplete();
      if (complete) frame = request.GetPrefetchedFrame();
    } catch (...) {
      LogEscaped("fetching a prefetched frame");
    }
    try {
      if (!complete) {
        PostError(request, kRenderResult_Unavailable);
      } else {
        request.SetResultFrame(frame);
        if (!request.waitable()) {
          PostCompletion(request, frame, 0);
        } else if (!frame) {
          PostError(request, 0);
        }
      }
    } catch (...) {
      LogEscaped("delivering a prefetch");
    }
    if (request.waitable()) request.waitable()->Signal();
  }
  for (auto& request : cancelled) PostCancellation(request);
  for (auto& request : refused) {
    EndPrefetchOf(request);
    DeliverRenderResult(request, {}, kRenderResult_Failed, 0);
  }
}

void RenderFrameQueue::QueueImmediatePrefetchProcessingRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (shuttingDown_ || immediatePrefetchPassQueued_) return;
  // Entries held by a running pass count too: that pass may have polled them before the cache got
  // the frame.
  if (prefetching_.empty() && prefetchPassIds_.empty()) return;
  immediatePrefetchPassQueued_ = true;
  Post(executors_.own, &RenderFrameQueue::ProcessPrefetchRequests, false);
}

// Call with mutex_ held. Posts at most one service for each priority, and only if the budget
// covers the first request of its set; TakeNextRequest tests again and does the charging. Low
// requests wait while a normal one is pending without a service, so a cheap low one does not use
// up the budget an expensive normal one needs.
void RenderFrameQueue::DispatchServiceRequests() {
  std::uint16_t reserved = 0;
  if (!normalServiceQueued_ && !normalPending_.empty() && executors_.normal) {
    const std::uint16_t cost = ComputeRequestCost(*normalPending_.begin());
    if (cost <= availableBudget_) {
      normalServiceQueued_ = true;
      Post(executors_.normal, &RenderFrameQueue::ServiceQueue, false);
      reserved = cost;
    }
  }
  if (!lowServiceQueued_ && !lowPending_.empty() && (normalServiceQueued_ || normalPending_.empty()) &&
      executors_.low) {
    const std::uint16_t cost = ComputeRequestCost(*lowPending_.begin());
    // Counts the normal request just posted above, whose cost is not yet taken from the budget:
    // with 8 units free, a normal cost of 6 leaves room for a low cost of 2 but not of 3.
    if (cost + reserved <= availableBudget_) {
      lowServiceQueued_ = true;
      Post(executors_.low, &RenderFrameQueue::ServiceQueue, true);
    }
  }
}

bool RenderFrameQueue::TakeNextRequest(RenderFrameRequest& out, bool lowPriority, std::uint16_t& cost) {
  std::lock_guard<std::mutex> lock(mutex_);
  cost = 0;
  bool taken = false;
  RequestSet& pending = lowPriority ? lowPending_ : normalPending_;
  // A low service gives way when a normal request waits with no service on its way; the dispatch
  // below then tries to start one.
  const bool normalWaits = !normalPending_.empty() && !normalServiceQueued_;
  if (!(lowPriority && normalWaits) && !pending.empty()) {
    const std::uint16_t firstCost = ComputeRequestCost(*pending.begin());
    if (firstCost <= availableBudget_) {
      out = std::move(pending.extract(pending.begin()).value());
      availableBudget_ = static_cast<std::uint16_t>(availableBudget_ - firstCost);
      cost = firstCost;
      taken = true;
    }
  }
  // Dispatches again whether or not something was taken, so that more requests can start beside
  // this one while budget remains.
  DispatchServiceRequests();
  return taken;
}

void RenderFrameQueue::ServiceQueue(bool lowPriority) {
  {
    // Cleared first, so that dispatch calls made during this run can post a further service and
    // several renders can run at once within the budget.
    std::lock_guard<std::mutex> lock(mutex_);
    (lowPriority ? lowServiceQueued_ : normalServiceQueued_) = false;
  }
  ProcessPendingRequests(false);
  RenderFrameRequest request;
  std::uint16_t cost = 0;
  if (TakeNextRequest(request, lowPriority, cost)) {
    // The cost goes back however the render and its delivery end.
    struct ReturnCost {
      RenderFrameQueue& queue;
      std::uint16_t cost;
      ~ReturnCost() {
        std::lock_guard<std::mutex> lock(queue.mutex_);
        queue.availableBudget_ = static_cast<std::uint16_t>(queue.availableBudget_ + cost);
      }
    };
    // Destroyed at the end of this block, before the last pass, whose dispatch then sees the
    // returned units.
    ReturnCost giveBack{*this, cost};
    ProcessRequest(request);
  }
  // Giving the cost back posts nothing by itself. This pass leads to DispatchServiceRequests,
  // which starts requests that were waiting for budget.
  ProcessPendingRequests(false);
}

// Delivers once, at the end, whether the outcome came from the cache, the renderer or an error. An
// empty frame from the renderer keeps the initial kRenderResult_Failed, and exceptions become
// result codes, so a failed render does not end the service pass.
std::int32_t RenderFrameQueue::ProcessRequest(RenderFrameRequest& request) {
  std::int32_t result = kRenderResult_Failed;
  YW::VideoFrameRef frame;
  std::int32_t renderMilliseconds = 0;
  if (!IsShuttingDown()) {
    try {
      YW::VideoFrameRef cached = PQ::SharedVideoFrameCache::RetrieveFromCache(request.key());
      // Flags of 0 neither use a cached frame nor insert one. Any other value accepts a hit, but
      // inserting also needs kRenderFlagCacheInsert: flags of 4 read without inserting, flags of 8
      // do both.
      if (request.setup().renderFlags != 0 && cached) {
        frame = cached;
        result = kRenderResult_Rendered;
      } else {
        base::Clock& clock = base::CurrentClock();
        const std::int64_t start = clock.Microseconds();
        frame = renderer_(request);
        if (frame) {
          renderMilliseconds = static_cast<std::int32_t>((clock.Microseconds() - start) / 1000);
          if ((request.setup().renderFlags & kRenderFlagCacheInsert) != 0 && !request.setup().noCacheInsert) {
            // Once inserted, the same frame can be handed to other callers, so it is made
            // read-only before it goes in.
            frame->SetReadOnly(true);
            PQ::SharedVideoFrameCache::InsertIntoCache(
                frame, request.key(), request.priority() > kCachedPriorityThreshold ? kHighCachePriority : 0);
          }
          result = kRenderResult_Rendered;
        }
      }
    } catch (const RenderRequestException& error) {
      frame = {};
      result = error.Code();
    } catch (const std::bad_alloc&) {
      frame = {};
      result = kRenderResult_OutOfMemory;
    } catch (...) {
      frame = {};
      result = kRenderResult_Failed;
    }
  }
  DeliverRenderResult(request, frame, result, renderMilliseconds);
  return result;
}

void RenderFrameQueue::DeliverRenderResult(RenderFrameRequest& request, const YW::VideoFrameRef& frame,
                                           std::int32_t result, std::int32_t renderMilliseconds) {
  // A receiver that throws is logged; the synchronous caller still wakes.
  try {
    if (result >= 0) {
      // Stored before the signal at the end, because the woken caller reads the frame at once.
      request.SetResultFrame(frame);
      if (!request.waitable()) {
        PostCompletion(request, frame, renderMilliseconds);
      } else if (!frame) {
        // A success code without a frame is an error for a synchronous caller, while an
        // asynchronous one gets a completion with an empty frame.
        PostError(request, result);
      }
    } else {
      PostError(request, result);
    }
  } catch (...) {
    LogEscaped("a render result's receiver");
  }
  if (request.waitable()) request.waitable()->Signal();
}

void RenderFrameQueue::PostCompletion(RenderFrameRequest& request, const YW::VideoFrameRef& frame,
                                      std::int32_t renderMilliseconds) {
  const auto& setup = request.setup();
  // One receiver is told: the client while it lives, else the station if one is named. The
  // completion callback runs after either.
  if (auto client = setup.client.lock()) {
    client->RenderCompleted(setup.clientTag, setup.requestId, setup.time, frame, renderMilliseconds);
  } else if (!setup.stationId.empty()) {
    RenderFrameCompletionMessage message;
    message.callerTag = setup.clientTag;
    message.requestId = setup.requestId;
    message.time = setup.time;
    message.frame = frame;
    message.renderMilliseconds = renderMilliseconds;
    KWB::StationUtils::PostMessageToUIThread(setup.stationId, message, false);
  }
  if (request.completionCallback()) request.completionCallback()(frame, false, 0);
}

void RenderFrameQueue::PostError(RenderFrameRequest& request, std::int32_t errorCode) {
  const auto& setup = request.setup();
  if (auto client = setup.client.lock()) {
    client->RenderFailed(setup.clientTag, setup.requestId, setup.time, errorCode);
  } else if (!setup.stationId.empty()) {
    RenderFrameErrorMessage message;
    message.callerTag = setup.clientTag;
    message.requestId = setup.requestId;
    message.time = setup.time;
    message.errorCode = errorCode;
    KWB::StationUtils::PostMessageToUIThread(setup.stationId, message, false);
  }
  if (request.completionCallback()) request.completionCallback()({}, false, errorCode);
}

// Ends the prefetch first, then tells the receiver and the callback, whose second argument true
// marks a cancel. No frame is stored, so a synchronous Render wakes without one and returns
// kRenderResult_Failed. Call it without mutex_, since a receiver may come back into the queue.
void RenderFrameQueue::PostCancellation(RenderFrameRequest& request) {
  try {
    request.CancelPrefetch();
    const auto& setup = request.setup();
    if (auto client = setup.client.lock()) {
      client->RenderCancelled(setup.clientTag, setup.requestId, setup.time);
    } else if (!setup.stationId.empty()) {
      RenderFrameCancelledMessage message;
      message.callerTag = setup.clientTag;
      message.requestId = setup.requestId;
      message.time = setup.time;
      KWB::StationUtils::PostMessageToUIThread(setup.stationId, message, false);
    }
    if (request.completionCallback()) request.completionCallback()({}, true, 0);
  } catch (...) {
    LogEscaped("a cancelled request's receiver");
  }
  if (request.waitable()) request.waitable()->Signal();
}

// Looks through the places where a request can wait and cancels at most one with this id. A
// request that ServiceQueue is already rendering is in none of them and runs to its end; an
// unknown id does nothing.
void RenderFrameQueue::CancelOne(std::int32_t requestId) {
  std::shared_ptr<AcceleratedEntry> accelerated;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = accelerated_.find(requestId); it != accelerated_.end()) {
      accelerated = it->second;
      accelerated->state = AcceleratedEntry::State::kReported;
      accelerated_.erase(it);
    }
  }
  if (accelerated) {
    // The renderer's own report of the cancel finds the request answered.
    try {
      accelerated->invoker->CancelRender(accelerated->invokerId);
    } catch (...) {
      LogEscaped("cancelling an accelerated render");
    }
    PostCancellation(accelerated->request);
    return;
  }
  std::vector<RenderFrameRequest> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A running pass holds the request. Removing its id is enough here, as the pass looks for the
    // id under the lock later and answers the request itself.
    if (TakeId(preparingIds_, requestId) || TakeId(prefetchPassIds_, requestId)) return;
    auto takeFrom = [&](RequestSet& set) {
      for (auto it = set.begin(); it != set.end(); ++it) {
        if (it->requestId() == requestId) {
          found.push_back(std::move(set.extract(it).value()));
          return true;
        }
      }
      return false;
    };
    if (!takeFrom(normalPending_) && !takeFrom(lowPending_)) {
      bool hit = false;
      for (auto it = prefetching_.begin(); it != prefetching_.end(); ++it) {
        if (it->request.requestId() == requestId) {
          found.push_back(std::move(it->request));
          prefetching_.erase(it);
          hit = true;
          break;
        }
      }
      if (!hit) takeFrom(incoming_);
    }
  }
  for (auto& request : found) PostCancellation(request);
}

// Does for all requests of one caller what CancelOne does for one id. The caller pointer is only
// compared, not followed. Requests are gathered under the lock and answered after it is released,
// the accelerated ones first.
void RenderFrameQueue::CancelCallersRequests(const void* caller) {
  RequestSet found;
  std::vector<std::shared_ptr<AcceleratedEntry>> accelerated;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = accelerated_.begin(); it != accelerated_.end();) {
      if (it->second->request.setup().caller == caller) {
        it->second->state = AcceleratedEntry::State::kReported;
        accelerated.push_back(it->second);
        it = accelerated_.erase(it);
      } else {
        ++it;
      }
    }
    auto takeFrom = [&](RequestSet& set) {
      for (auto it = set.begin(); it != set.end();) {
        if (it->setup().caller == caller) {
          found.insert(std::move(set.extract(it++).value()));
        } else {
          ++it;
        }
      }
    };
    takeFrom(normalPending_);
    takeFrom(lowPending_);
    takeFrom(incoming_);
    for (auto it = prefetching_.begin(); it != prefetching_.end();) {
      if (it->request.setup().caller == caller) {
        found.insert(std::move(it->request));
        it = prefetching_.erase(it);
      } else {
        ++it;
      }
    }
    // What a pass holds is answered by that pass once its id is gone.
    for (auto* ids : {&preparingIds_, &prefetchPassIds_}) {
      std::erase_if(*ids, [caller](const auto& entry) { return entry.second == caller; });
    }
  }
  for (const auto& entry : accelerated) {
    try {
      entry->invoker->CancelRender(entry->invokerId);
    } catch (...) {
      LogEscaped("cancelling an accelerated render");
    }
    PostCancellation(entry->request);
  }
  for (auto node = found.begin(); node != found.end();) {
    RenderFrameRequest request = std::move(found.extract(node++).value());
    PostCancellation(request);
  }
}

// Turns away new work and empties the collections, without waiting for renders already running.
// Dropped requests get their prefetches ended and their waitable signalled, but no client, station
// or callback hears of them. Requests held by a running pass are left to that pass, which sees
// shuttingDown_.
void RenderFrameQueue::Shutdown() {
  std::vector<RenderFrameRequest> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shuttingDown_ = true;
    for (auto* set : {&incoming_, &normalPending_, &lowPending_}) {
      for (auto node = set->begin(); node != set->end();)
        dropped.push_back(std::move(set->extract(node++).value()));
    }
    for (auto& entry : prefetching_) dropped.push_back(std::move(entry.request));
    prefetching_.clear();
    // Accelerated renders report to nobody from now on.
    for (auto& [id, entry] : accelerated_) {
      entry->state = AcceleratedEntry::State::kReported;
      dropped.push_back(entry->request);
    }
    accelerated_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(gSingletonMutex);
    // A newer queue may have replaced this one by now, and its notification must stay in place.
    if (gSingleton.lock().get() == this) PQ::SharedVideoFrameCache::SetNotificationFunction({});
  }
  for (auto& request : dropped) {
    try {
      request.CancelPrefetch();
    } catch (...) {
      LogEscaped("ending a prefetch at shutdown");
    }
    if (request.waitable()) request.waitable()->Signal();
  }
}

}  // namespace QV

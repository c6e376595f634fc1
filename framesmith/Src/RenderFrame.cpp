/*
 * Turns render settings plus a time, rate, source and format list into RenderFrameRequest objects
 * and hands them to the current RenderFrameQueue. Renders with cache flags look in the shared
 * frame cache first, then either wait for the result or return at once with kRenderFrame_Queued.
 * Prefetches take the same road but report only through a completion callback, and prefetchBook_
 * remembers their ids by request key so that a later call with equal parameters can cancel them. A
 * RenderFrame passes its own address as the caller, and its destructor cancels what is still
 * queued under it.
 */
#include "framesmith/Inc/RenderFrame.h"

#include <stdexcept>

#include "Pictline/SharedVideoFrameCache.h"
#include "framesmith/Inc/RenderFrameQueue.h"

namespace QV {

namespace {

constexpr std::uint32_t kPrefetchPriority = 900;

std::atomic<std::int32_t> gRenderRequestCounter{1};

void CheckTime(yulmediatypes::TickTime time) {
  if (time < 0) throw std::invalid_argument("inTime >= yulmediatypes::kTime_Zero");
}

}  // namespace

// fetch_add returns the old value, so with the counter starting at 1 the first id handed out is 2.
// Ids 0 and 1 do not come up unless the counter wraps.
std::int32_t NextRenderRequestID() { return gRenderRequestCounter.fetch_add(1) + 1; }

// Queued requests carry this object's address as their caller, so they are cancelled before
// another RenderFrame can come to live at that address.
RenderFrame::~RenderFrame() { CancelAllOutstandingAsyncRequests(); }

void RenderFrame::SetFieldType(std::int32_t fieldType) {
  if (fieldType == -1) throw std::invalid_argument("inFieldType != yulmediatypes::kFieldType_Invalid");
  // 3 is stored as 0 and other values pass unchanged; -1 has been refused above.
  settings_.fieldType = fieldType == 3 ? 0 : static_cast<std::uint32_t>(fieldType);
}

bool RenderFrame::SetCompositeOnBlack(bool composite) {
  const bool previous = settings_.compositeOnBlack;
  settings_.compositeOnBlack = composite;
  return previous;
}

RenderFrameRequest RenderFrame::BuildRequest(const Settings& settings, yulmediatypes::TickTime time,
                                             const yulmediatypes::FrameRate& rate, const RenderSource& source,
                                             const std::vector<yulmediatypes::PixelFormat>& formats,
                                             std::uint32_t priority, std::int32_t clientTag,
                                             std::int32_t requestId, bool sourceBounds) const {
  RenderFrameRequest::Setup setup;
  setup.time = time;
  setup.frameRate = rate;
  // A default sourceRect in the settings means none was set. The rect and its pixel aspect ratio
  // are then taken together from the source, so the two stay a matching pair.
  const bool ownSource = sourceBounds || settings.sourceRect == KWB::ParamRect{};
  setup.sourceRect = ownSource ? source.bounds : settings.sourceRect;
  setup.sourcePixelAspectRatio = ownSource ? source.pixelAspectRatio : settings.sourceRatio;
  setup.outputRect = settings.outputRect;
  setup.outputPixelAspectRatio = settings.outputRatio;
  setup.requestedFormats = formats;
  setup.renderQuality = settings.renderQuality;
  setup.deinterlaceQuality = settings.deinterlaceQuality;
  setup.fieldType = settings.fieldType;
  setup.renderFlags = settings.cacheFlags;
  setup.deinterlace = settings.deinterlace;
  setup.compositeOnBlack = settings.compositeOnBlack;
  setup.priority = priority;
  setup.clientTag = clientTag;
  setup.caller = this;
  setup.requestId = requestId;
  setup.client = settings.client;
  setup.stationId = settings.stationId;
  setup.acceleratedInvoker = settings.acceleratedInvoker;
  setup.renderOption = settings.renderOption;
  setup.cutlistSelector = settings.CutlistSelector();
  setup.producer = source.producer;
  setup.cutlistProvider = KWB::InterfaceRef<KWB::KWBUnknown>(source.segments.Get());
  RenderFrameRequest request(std::move(setup));
  // The prefetchers need the render parameters of a finished request, so they run after its
  // construction and fill prefetchRoots in place.
  if (source.prefetchers) source.prefetchers(request.MakeRenderParams(), request.setup().prefetchRoots);
  return request;
}

RenderFrameRequest RenderFrame::BuildPrefetchRequest(
    yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate, const RenderSource& source,
    const std::vector<yulmediatypes::PixelFormat>& formats) const {
  // The last argument makes a prefetch cover the source's own bounds, whatever sourceRect the
  // settings hold.
  RenderFrameRequest request =
      BuildRequest(settings_, time, rate, source, formats, kPrefetchPriority, 0, NextRenderRequestID(), true);
  // With client and station cleared, no outside receiver hears of a read-ahead; only a completion
  // callback set on the request does.
  request.setup().client.reset();
  request.setup().stationId = KWB::ImmutableString();
  // The accelerated renderer stays: a frame read ahead in software would
  // sit in the cache and answer the render the renderer was to make.
  return request;
}

std::int32_t RenderFrame::RenderVideoFrame(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                           const RenderSource& source,
                                           const std::vector<yulmediatypes::PixelFormat>& formats,
                                           bool synchronous, std::uint32_t priority, std::int32_t clientTag,
                                           YW::VideoFrameRef& frame, std::int32_t* requestId) {
  return Render(settings_, NextRenderRequestID(), time, rate, source, formats, synchronous, priority,
                clientTag, frame, requestId);
}

// For a caller that brings its own settings and request id. This object still counts as the caller
// when requests are cancelled.
std::int32_t RenderFrame::RenderVideoFrameWith(const Settings& settings, std::int32_t requestId,
                                               yulmediatypes::TickTime time,
                                               const yulmediatypes::FrameRate& rate,
                                               const RenderSource& source,
                                               const std::vector<yulmediatypes::PixelFormat>& formats,
                                               bool synchronous, std::uint32_t priority,
                                               std::int32_t clientTag, YW::VideoFrameRef& frame) {
  return Render(settings, requestId, time, rate, source, formats, synchronous, priority, clientTag, frame,
                nullptr);
}

std::int32_t RenderFrame::Render(const Settings& settings, std::int32_t requestId,
                                 yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                 const RenderSource& source,
                                 const std::vector<yulmediatypes::PixelFormat>& formats, bool synchronous,
                                 std::uint32_t priority, std::int32_t clientTag, YW::VideoFrameRef& frame,
                                 std::int32_t* requestIdOut) {
  if (formats.empty()) throw std::invalid_argument("!inRequestedFormats.empty()");
  RenderFrameRequest request =
      BuildRequest(settings, time, rate, source, formats, priority, clientTag, requestId);
  const std::shared_ptr<RenderFrameQueue> queue = RenderFrameQueue::Current();
  if (!queue) return kRenderResult_Failed;
  // With cache flags of 0 the cache is left out. A hit returns at once: nothing is queued and the
  // requestId output stays unwritten.
  if (settings.cacheFlags != 0) {
    frame = PQ::SharedVideoFrameCache::RetrieveFromCache(request.key());
    if (frame) return kRenderResult_Rendered;
  }
  // Each request its own event: synchronous callers on other threads of
  // this object never wake on each other's results.
  std::shared_ptr<KWB::WaitableObject> waitable;
  if (synchronous) {
    waitable = std::make_shared<KWB::WaitableObject>();
    // Must be set before the request is added, because the queue keeps a copy of the request as it
    // stands then.
    request.SetWaitable(waitable);
  }
  queue->AddRenderRequest(request);
  if (requestIdOut) *requestIdOut = requestId;
  if (!synchronous) return kRenderFrame_Queued;
  // The queue signals on success, failure, cancellation and shutdown alike, so the frame alone
  // tells the outcome: without one the result is kRenderResult_Failed.
  waitable->Wait();
  frame = request.GetResultFrame();
  return frame ? kRenderResult_Rendered : kRenderResult_Failed;
}

bool RenderFrame::FetchRenderedFrameFromCache(yulmediatypes::TickTime time,
                                              const yulmediatypes::FrameRate& rate,
                                              const RenderSource& source,
                                              const std::vector<yulmediatypes::PixelFormat>& formats,
                                              YW::VideoFrameRef& frame) {
  // This request is built for its key alone and is not queued, so it uses up no new id.
  const RenderFrameRequest request = BuildRequest(settings_, time, rate, source, formats, 1000, 0, 0);
  frame = PQ::SharedVideoFrameCache::RetrieveFromCache(request.key());
  return static_cast<bool>(frame);
}

void RenderFrame::CancelAllOutstandingAsyncRequests() {
  if (auto queue = RenderFrameQueue::Current()) queue->CancelCallersRequests(this);
}

void RenderFrame::CancelOneOutstandingAsyncRequest(std::int32_t requestId) {
  if (auto queue = RenderFrameQueue::Current()) queue->CancelOne(requestId);
}

void RenderFrame::PrefetchMediaWithRenderParameters(yulmediatypes::TickTime time,
                                                    const yulmediatypes::FrameRate& rate,
                                                    const RenderSource& source,
                                                    const std::vector<yulmediatypes::PixelFormat>& formats) {
  CheckTime(time);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Empty formats and a zero rate do not overwrite what was remembered; PrefetchMedia and
    // PrefetchSegmentFrames reuse the last real values.
    if (!formats.empty()) lastRequestedFormats_ = formats;
    if (rate != yulmediatypes::kFrameRate_Zero) lastFrameRate_ = rate;
  }
  RenderFrameRequest request = BuildPrefetchRequest(time, rate, source, formats);
  const std::shared_ptr<RenderFrameQueue> queue = RenderFrameQueue::Current();
  if (!queue) return;
  const com::GUID key = request.key();
  const std::int32_t id = request.requestId();
  {
    std::lock_guard<std::mutex> guard(prefetchBook_->mutex);
    // Entered before the request is queued: the callback may run inside AddRenderRequest, and it
    // would otherwise find nothing to remove and leave a stale entry behind.
    prefetchBook_->ids.emplace(key, id);
  }
  // However the queue answers it, the prefetch leaves the book.
  std::weak_ptr<PrefetchBook> book = prefetchBook_;
  // The callback holds the book weakly, since the queue may answer after this object is gone.
  // Several prefetches can share one key, so it removes just the entry with its own id.
  request.SetCompletionCallback([book, key, id](YW::VideoFrameRef, bool, std::int32_t) {
    const std::shared_ptr<PrefetchBook> live = book.lock();
    if (!live) return;
    std::lock_guard<std::mutex> guard(live->mutex);
    for (auto [it, end] = live->ids.equal_range(key); it != end; ++it) {
      if (it->second == id) {
        live->ids.erase(it);
        break;
      }
    }
  });
  queue->AddRenderRequest(request);
}

void RenderFrame::Remembered(std::vector<yulmediatypes::PixelFormat>& formats,
                             yulmediatypes::FrameRate& rate) const {
  std::lock_guard<std::mutex> guard(lock_);
  formats = lastRequestedFormats_;
  rate = lastFrameRate_;
}

void RenderFrame::PrefetchMedia(yulmediatypes::TickTime time, const RenderSource& source) {
  std::vector<yulmediatypes::PixelFormat> formats;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  Remembered(formats, rate);
  // A request needs formats: before any were given there is nothing to
  // read ahead for.
  if (formats.empty()) return;
  PrefetchMediaWithRenderParameters(time, rate, source, formats);
}

void RenderFrame::CancelPrefetchMediaWithRenderParameters(
    yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate, const RenderSource& source,
    const std::vector<yulmediatypes::PixelFormat>& formats) {
  CheckTime(time);
  // This request is not queued. It is built from the same inputs to get the key under which the
  // earlier prefetches stand in the book, which relies on the key not depending on the new request
  // id.
  RenderFrameRequest request = BuildPrefetchRequest(time, rate, source, formats);
  request.CancelPrefetch();
  std::vector<std::int32_t> ids;
  {
    std::lock_guard<std::mutex> guard(prefetchBook_->mutex);
    // The ids are copied out and the mutex let go before cancelling, because CancelOne can run the
    // completion callback on this thread and that locks the same mutex.
    for (auto [it, end] = prefetchBook_->ids.equal_range(request.key()); it != end; ++it)
      ids.push_back(it->second);
    prefetchBook_->ids.erase(request.key());
  }
  if (ids.empty()) return;
  if (const std::shared_ptr<RenderFrameQueue> queue = RenderFrameQueue::Current()) {
    for (const std::int32_t id : ids) queue->CancelOne(id);
  }
}

// Fetches from each prefetch root on the calling thread, without the queue. One negative result
// ends it with false; a source that fills in no roots gives true.
bool RenderFrame::PrefetchSegmentFrames(yulmediatypes::TickTime time, const RenderSource& source) {
  std::vector<yulmediatypes::PixelFormat> formats;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  Remembered(formats, rate);
  if (formats.empty()) return false;
  CheckTime(time);
  const RenderFrameRequest request = BuildPrefetchRequest(time, rate, source, formats);
  for (const RenderableNodePrefetchPtr& prefetcher : request.setup().prefetchRoots) {
    if (!prefetcher) throw KWB::NullInterfaceException();
    YW::VideoFrameRef frame;
    if (prefetcher->FetchFrame(frame) < 0) return false;
  }
  return true;
}

}  // namespace QV

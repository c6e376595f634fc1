/*
 * Renders frames of the bound video segments for a player plug-in, and for display, scope and put
 * requests. Bind() stores the source under bindLock_; a request copies it, sets up a RenderFrame
 * object and renders or reads ahead. renderFrame_ under renderLock_ serves renders answered on the
 * spot, and secondRenderFrame_ under asyncLock_ serves queued renders, cache lookups and
 * read-ahead. Queued results reach the plug-in's callback through Client. Settings stay on the two
 * objects between requests, so a path that changes a shared one has to put it back.
 */
#include "PlayerFrameRenderer.h"

#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/GraphPrefetch.h"
#include "framesmith/Inc/SegmentRendering.h"

namespace QV {

namespace {

// The plug-in's formats in the media layer's terms: none, or one the kit
// cannot name, makes the list unusable.
std::int32_t ConvertFormats(const PQ::CvPixelFormat* formats, std::int32_t count,
                            std::vector<yulmediatypes::PixelFormat>& out) {
  // A failure part of the way leaves the formats converted so far in the list, so the result must
  // be checked before the list is used.
  out.clear();
  if (formats == nullptr || count <= 0) return kPlayRender_BadArgument;
  for (std::int32_t i = 0; i < count; ++i) {
    const yulmediatypes::PixelFormat format = PQ::SDKToJQPixelFormat(formats[i]);
    if (format == yulmediatypes::kPixelFormat_Invalid) return kPlayRender_BadFormats;
    out.push_back(format);
  }
  return 0;
}

// A pixel handle of `frame` in `out`: 0, or kPlayRender_NoFrame.
std::int32_t HandOut(const YW::VideoFrameRef& frame, CPixHand* out) {
  // The handle can be non-null and still point at null, so both levels are tested and an empty
  // handle is disposed of here. *out is written only on success.
  CPixHand pix = frame ? PQ::NewCPixFromVideoFrame(frame) : nullptr;
  if (pix == nullptr || *pix == nullptr) {
    if (pix != nullptr) cpixDispose(pix);
    return kPlayRender_NoFrame;
  }
  *out = pix;
  return 0;
}

// What a request of `segments` reads ahead before it renders: the media
// frames that the node of its cutlist shows at its time. The cutlist is the
// one the request renders (the segments' second when its cutlist bit is set,
// else their first, as nested sequences choose; segments offering no
// cutlists, their own), asked for at each request, so that an edited
// sequence reads ahead what it shows now.
RenderSource::PrefetchProvider ReadAheadOf(const KWB::InterfaceRef<JQ::IVideoSegments>& segments) {
  // The lambda holds its own reference to the segments, so a source copied by a request stays
  // usable after Unbind().
  return [segments](const RenderParams& params, std::vector<RenderableNodePrefetchPtr>& out) {
    YW::RenderableCutlistRef cutlist;
    const auto provider =
        KWB::QueryRef<YW::IRenderableCutlistProvider>(segments.Get(), YW::kIID_IRenderableCutlistProvider);
    if (!provider) {
      cutlist = segments->GetRenderableCutlist();
    } else if (params.cutlistSelector()) {
      provider->GetSecondCutlist(cutlist, true);
    } else {
      provider->GetCutlist(cutlist, true);
    }
    AppendCutlistPrefetchers(cutlist, params, out);
  };
}

}  // namespace

// Hands queued renders' ends to the plug-in's callback.
class PlayerFrameRenderer::Client : public IRenderFrameClient {
 public:
  explicit Client(PlayerFrameRenderer& owner) : owner_(owner) {}
  void RenderCompleted(std::int32_t context, std::int32_t, yulmediatypes::TickTime, YW::VideoFrameRef frame,
                       std::int32_t) override {
    // Loaded once, so a change of callback cannot fall between the null test and the call.
    const AsyncRenderCallback callback = Callback();
    CPixHand pix = frame ? PQ::NewCPixFromVideoFrame(frame) : nullptr;
    if (pix == nullptr || *pix == nullptr) {
      if (pix != nullptr) cpixDispose(pix);
      return;
    }
    if (callback == nullptr) {
      // With no callback to take the handle it is disposed of here; otherwise it passes to the
      // plug-in and is not touched again.
      cpixDispose(pix);
      return;
    }
    callback(context, 0, pix);
  }
  void RenderCancelled(std::int32_t context, std::int32_t, yulmediatypes::TickTime) override {
    Tell(context);
  }
  void RenderFailed(std::int32_t context, std::int32_t, yulmediatypes::TickTime, std::int32_t) override {
    Tell(context);
  }

 private:
  AsyncRenderCallback Callback() { return owner_.callback_.load(); }
  // A null handle tells the plug-in that the request ended without a frame. Cancelled and failed
  // renders look the same to it, and context says which request is meant.
  void Tell(std::int32_t context) {
    if (const AsyncRenderCallback callback = Callback()) callback(context, 0, nullptr);
  }
  PlayerFrameRenderer& owner_;
};

PlayerFrameRenderer::PlayerFrameRenderer() : client_(std::make_shared<Client>(*this)) {
  // Only this object queues renders, so only it needs a client.
  secondRenderFrame_.SetClient(client_);
}

PlayerFrameRenderer::~PlayerFrameRenderer() {
  // Queued renders end before the object their results reach goes.
  std::lock_guard<std::mutex> hold(asyncLock_);
  secondRenderFrame_.CancelAllOutstandingAsyncRequests();
}

// The accelerated renderer belongs to the previous sequence, so it is dropped first and made anew
// by the next request that needs one. Empty segments still count as bound, with a default source.
void PlayerFrameRenderer::Bind(const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                               const yulmediatypes::FrameRate& rate, yulmediatypes::FieldType fieldType,
                               const KWB::InterfaceRef<JQ::ISequence>& sequence) {
  DropAcceleratedRenderer();
  std::lock_guard<std::mutex> hold(bindLock_);
  source_ = {};
  sequence_ = sequence;
  if (segments) {
    const JQ::FrameRect bounds = segments->GetBounds();
    source_.bounds = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    source_.pixelAspectRatio = segments->GetPixelAspectRatio();
    source_.segments = segments;
    source_.prefetchers = ReadAheadOf(segments);
  }
  rate_ = rate;
  // Anything but upper or lower first is stored as progressive, so later tests for interlaced
  // media need only compare with that one value.
  fieldType_ =
      fieldType == yulmediatypes::kFieldType_UpperFirst || fieldType == yulmediatypes::kFieldType_LowerFirst
          ? fieldType
          : yulmediatypes::kFieldType_Progressive;
  bound_ = true;
}

// Clearing bound_ first makes new requests answer that nothing is bound before the queued ones are
// cancelled. A request that has already copied the source goes on with its own references.
void PlayerFrameRenderer::Unbind() {
  {
    std::lock_guard<std::mutex> hold(bindLock_);
    bound_ = false;
    source_ = {};
    sequence_.Reset();
  }
  {
    std::lock_guard<std::mutex> hold(asyncLock_);
    secondRenderFrame_.CancelAllOutstandingAsyncRequests();
  }
  DropAcceleratedRenderer();
}

// The locks are taken one after another and never nested, so this cannot deadlock with a render
// that holds one of them. The dropped reference is declared first and is therefore released last,
// after the locks are free.
void PlayerFrameRenderer::DropAcceleratedRenderer() {
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> dropped;
  {
    std::lock_guard<std::mutex> hold(acceleratedLock_);
    dropped = std::move(accelerated_);
    accelerated_.Reset();
  }
  // The render objects let go of it too, each under its own lock; frames it
  // took still report (each holds its renderer until then).
  {
    std::lock_guard<std::mutex> hold(asyncLock_);
    secondRenderFrame_.SetAcceleratedInvoker({});
  }
  std::lock_guard<std::mutex> hold(renderLock_);
  renderFrame_.SetAcceleratedInvoker({});
  renderInvoker_.Reset();
}

// Makes nothing: the result is empty until a request has needed the renderer, and again after
// Bind() or Unbind().
KWB::InterfaceRef<IAcceleratedSequenceRenderer> PlayerFrameRenderer::GetAcceleratedRenderer() {
  std::lock_guard<std::mutex> hold(acceleratedLock_);
  return accelerated_;
}

// Call it before taking renderLock_ or asyncLock_: it takes each in turn, and std::mutex is not
// recursive. Without a sequence it does nothing, and the request goes on without an accelerated
// renderer.
void PlayerFrameRenderer::EnsureAcceleratedRenderer() {
  KWB::InterfaceRef<JQ::ISequence> sequence;
  {
    std::lock_guard<std::mutex> hold(bindLock_);
    sequence = sequence_;
  }
  if (!sequence) return;
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> renderer;
  {
    // Creation stays under the lock, so two first requests on different threads share one
    // renderer.
    std::lock_guard<std::mutex> hold(acceleratedLock_);
    if (!accelerated_)
      accelerated_ =
          CreateAcceleratedSequenceRenderer(GetCurrentAcceleratedSequenceRendererID(), sequence, true);
    renderer = accelerated_;
  }
  const KWB::InterfaceRef<KWB::KWBUnknown> invoker(renderer.Get());
  {
    std::lock_guard<std::mutex> hold(asyncLock_);
    secondRenderFrame_.SetAcceleratedInvoker(invoker);
  }
  std::lock_guard<std::mutex> hold(renderLock_);
  renderFrame_.SetAcceleratedInvoker(invoker);
  // Kept so that RenderForPut() can reattach the renderer after detaching it for its own render.
  renderInvoker_ = invoker;
}

// The checks come before the first setter, so a refused request leaves the object as it was. The
// caller must hold the lock that guards the object passed in.
std::int32_t PlayerFrameRenderer::Prepare(RenderFrame& object, const PQ::CvPixelFormat* formats,
                                          std::int32_t count, const PlayRect* rect, std::int32_t numerator,
                                          std::int32_t denominator, std::int32_t quality, bool field,
                                          std::int32_t secondFieldFrom,
                                          std::vector<yulmediatypes::PixelFormat>& converted) const {
  if (const std::int32_t result = ConvertFormats(formats, count, converted); result < 0) return result;
  if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top)
    return kPlayRender_BadArgument;
  if (quality < 0 || quality > 4) return kPlayRender_BadArgument;
  object.SetOutputRect({rect->left, rect->top, rect->right, rect->bottom}, {numerator, denominator});
  // The plug-in counts quality from 0 to 4 and the render layer one higher, so 0 becomes 1 and 4
  // becomes 5.
  object.SetRenderQuality(static_cast<yulmediatypes::RenderQuality>(quality + 1));
  const bool interlaced = fieldType_ != yulmediatypes::kFieldType_Progressive;
  // A field request on interlaced media keeps the bound field order and is not deinterlaced.
  // Otherwise the output is progressive, and interlaced media are deinterlaced from
  // secondFieldFrom up: at quality 2, RenderVideoFrame() passes 2 and deinterlaces, while the
  // queued path passes 3 and does not.
  if (field && interlaced) {
    object.SetFieldType(fieldType_);
    object.SetDeinterlace(false);
  } else {
    object.SetFieldType(yulmediatypes::kFieldType_Progressive);
    object.SetDeinterlace(quality >= secondFieldFrom && interlaced);
  }
  return 0;
}

// The bound test comes first, so an unbound renderer answers kPlayRender_NotCreated even when the
// arguments are bad too. A render that succeeds but yields no frame gives kPlayRender_NoFrame, as
// distinct from kPlayRender_Failed.
std::int32_t PlayerFrameRenderer::RenderVideoFrame(std::int64_t ticks, CPixHand* frame,
                                                   const PQ::CvPixelFormat* formats, std::int32_t count,
                                                   const PlayRect* rect, std::int32_t numerator,
                                                   std::int32_t denominator, std::int32_t quality,
                                                   std::int32_t setting, bool field) {
  RenderSource source;
  if (!BoundSource(source)) return kPlayRender_NotCreated;
  if (numerator == 0 || denominator == 0 || frame == nullptr) return kPlayRender_BadArgument;
  EnsureAcceleratedRenderer();
  std::lock_guard<std::mutex> hold(renderLock_);
  std::vector<yulmediatypes::PixelFormat> converted;
  if (const std::int32_t result =
          Prepare(renderFrame_, formats, count, rect, numerator, denominator, quality, field, 2, converted);
      result < 0) {
    return result;
  }
  renderFrame_.SetCacheFlags(static_cast<std::uint32_t>(setting));
  YW::VideoFrameRef rendered;
  const std::int32_t result =
      renderFrame_.RenderVideoFrame(ticks, rate_, source, converted, true, 910, 0, rendered, nullptr);
  if (result < 0) return kPlayRender_Failed;
  return HandOut(rendered, frame);
}

// Uses fixed settings in place of the plug-in's: 8-bit BGRA output, composited on black. An
// unbound renderer or an empty rectangle gives false before anything is set.
bool PlayerFrameRenderer::RenderForDisplay(std::int64_t ticks, const KWB::ParamRect& outputRect,
                                           const yulmediatypes::PixelAspectRatio& aspect,
                                           yulmediatypes::RenderQuality quality, std::int32_t fieldType,
                                           YW::VideoFrameRef& frame) {
  RenderSource source;
  if (!BoundSource(source) || outputRect.right <= outputRect.left || outputRect.bottom <= outputRect.top)
    return false;
  EnsureAcceleratedRenderer();
  std::lock_guard<std::mutex> hold(renderLock_);
  renderFrame_.SetOutputRect(outputRect, aspect);
  renderFrame_.SetRenderQuality(quality);
  renderFrame_.SetCacheFlags(10);
  // The call returns the former setting. It is put back on the normal and the throwing path alike,
  // because SetRenderOptionFlag() sets it once and the plug-in's later renders rely on it.
  const bool composite = renderFrame_.SetCompositeOnBlack(true);
  renderFrame_.SetFieldType(fieldType);
  // A whole frame of an interlaced sequence shows both fields.
  renderFrame_.SetDeinterlace(fieldType == 0 && fieldType_ != yulmediatypes::kFieldType_Progressive);
  std::int32_t result = -1;
  try {
    result = renderFrame_.RenderVideoFrame(ticks, rate_, source, {yulmediatypes::kPixelFormat_BGRA_4444_8u},
                                           true, 910, 0, frame, nullptr);
  } catch (...) {
    renderFrame_.SetCompositeOnBlack(composite);
    throw;
  }
  renderFrame_.SetCompositeOnBlack(composite);
  // A non-negative result alone is not enough; there must also be a frame.
  return result >= 0 && frame;
}

// Renders at the source's own bounds and pixel aspect ratio, so a source with empty bounds is
// refused.
bool PlayerFrameRenderer::RenderForScope(std::int64_t ticks,
                                         const std::vector<yulmediatypes::PixelFormat>& formats,
                                         bool compositeOnBlack, bool firstSource, YW::VideoFrameRef& frame) {
  RenderSource source;
  if (!BoundSource(source) || source.bounds.right <= source.bounds.left ||
      source.bounds.bottom <= source.bounds.top)
    return false;
  EnsureAcceleratedRenderer();
  std::lock_guard<std::mutex> hold(renderLock_);
  renderFrame_.SetOutputRect(source.bounds, source.pixelAspectRatio);
  renderFrame_.SetRenderQuality(static_cast<yulmediatypes::RenderQuality>(3));
  // Every flag: cached, and nested sequences rendered whole.
  renderFrame_.SetCacheFlags(0xFFFFFFFFu);
  renderFrame_.SetFieldType(0);
  // The scope shows the field the displayed time falls in.
  renderFrame_.SetDeinterlace(true);
  const bool composite = renderFrame_.SetCompositeOnBlack(compositeOnBlack);
  // Set for this render only; the restore step below turns it off again, on success and on a
  // throw.
  renderFrame_.SetUseFirstSource(firstSource);
  // The plug-in's own renders on this object keep the usual flags.
  const auto restore = [&] {
    renderFrame_.SetCompositeOnBlack(composite);
    renderFrame_.SetCacheFlags(10);
    renderFrame_.SetUseFirstSource(false);
  };
  std::int32_t result = -1;
  try {
    result = renderFrame_.RenderVideoFrame(ticks, rate_, source, formats, true, 910, 0, frame, nullptr);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result >= 0 && frame;
}

// Renders segments other than the bound ones, yet still needs a bound renderer, since it uses that
// renderer's frame rate. The bound source is fetched only for this test, and a fresh one is filled
// from the given segments the way Bind() does it.
bool PlayerFrameRenderer::RenderForPut(const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                                       std::int64_t ticks, const KWB::ParamRect& outputRect,
                                       const yulmediatypes::PixelAspectRatio& aspect,
                                       const std::vector<yulmediatypes::PixelFormat>& formats,
                                       yulmediatypes::RenderQuality quality, YW::VideoFrameRef& frame) {
  RenderSource bound;
  if (!segments || formats.empty() || !BoundSource(bound) || outputRect.right <= outputRect.left ||
      outputRect.bottom <= outputRect.top)
    return false;
  RenderSource source;
  const JQ::FrameRect bounds = segments->GetBounds();
  source.bounds = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  source.pixelAspectRatio = segments->GetPixelAspectRatio();
  source.segments = segments;
  source.prefetchers = ReadAheadOf(segments);
  // Held through the render and both restores, so no other render on this object sees the cache
  // and the accelerated renderer switched off.
  std::lock_guard<std::mutex> hold(renderLock_);
  renderFrame_.SetOutputRect(outputRect, aspect);
  renderFrame_.SetRenderQuality(quality);
  // Other media than the played segments: never answered from the cache,
  // whose keys do not tell the two apart, nor offered to the played
  // sequence's accelerated renderer.
  renderFrame_.SetCacheFlags(0);
  renderFrame_.SetAcceleratedInvoker({});
  renderFrame_.SetFieldType(0);
  renderFrame_.SetDeinterlace(false);
  std::int32_t result = -1;
  try {
    result = renderFrame_.RenderVideoFrame(ticks, rate_, source, formats, true, 910, 0, frame, nullptr);
  } catch (...) {
    renderFrame_.SetCacheFlags(10);
    renderFrame_.SetAcceleratedInvoker(renderInvoker_);
    throw;
  }
  renderFrame_.SetCacheFlags(10);
  // renderInvoker_ changes only under renderLock_, held here, so this is the renderer now in
  // force, or none if it was dropped before the lock was taken.
  renderFrame_.SetAcceleratedInvoker(renderInvoker_);
  return result >= 0 && frame;
}

// Ends in one of two ways: a frame available at once goes into *frame, while a queued render
// answers kPlayRender_Queued and its frame comes later through the callback, marked with context.
std::int32_t PlayerFrameRenderer::QueueAsyncVideoFrameRender(
    std::int64_t ticks, std::int32_t context, std::int32_t* request, CPixHand* frame,
    const PQ::CvPixelFormat* formats, std::int32_t count, const PlayRect* rect, std::int32_t numerator,
    std::int32_t denominator, std::int32_t quality, std::int32_t setting, bool field) {
  RenderSource source;
  if (!BoundSource(source)) return kPlayRender_NotCreated;
  if (numerator == 0 || denominator == 0 || frame == nullptr) return kPlayRender_BadArgument;
  // Demanded up front, as a queued result has no other way back to the plug-in.
  if (callback_.load() == nullptr) return kPlayRender_NoCallback;
  if (request == nullptr) return kPlayRender_BadArgument;
  EnsureAcceleratedRenderer();
  std::lock_guard<std::mutex> hold(asyncLock_);
  std::vector<yulmediatypes::PixelFormat> converted;
  if (const std::int32_t result = Prepare(secondRenderFrame_, formats, count, rect, numerator, denominator,
                                          quality, field, 3, converted);
      result < 0) {
    return result;
  }
  secondRenderFrame_.SetCacheFlags(static_cast<std::uint32_t>(setting));
  YW::VideoFrameRef rendered;
  const std::int32_t result = secondRenderFrame_.RenderVideoFrame(ticks, rate_, source, converted, false, 910,
                                                                  context, rendered, request);
  if (result < 0) return kPlayRender_Failed;
  // Here *frame is not written, so the plug-in must not read it.
  if (result == kRenderFrame_Queued) return kPlayRender_Queued;
  return HandOut(rendered, frame);
}

// Takes no lock. Client loads the callback when a render ends, so a render queued under the old
// callback reports to the new one.
std::int32_t PlayerFrameRenderer::SetAsyncRenderCallback(AsyncRenderCallback callback) {
  callback_.store(callback);
  return 0;
}

std::int32_t PlayerFrameRenderer::CancelAllOutstandingAsyncRequests() {
  std::lock_guard<std::mutex> hold(asyncLock_);
  secondRenderFrame_.CancelAllOutstandingAsyncRequests();
  return 0;
}

// The answer is 0 whether or not the request was still outstanding.
std::int32_t PlayerFrameRenderer::CancelOneOutstandingAsyncRequest(std::int32_t request) {
  std::lock_guard<std::mutex> hold(asyncLock_);
  secondRenderFrame_.CancelOneOutstandingAsyncRequest(request);
  return 0;
}

// Looks only in the cache and never renders, so no accelerated renderer is made. Prepare() checks
// and converts the arguments; the field settings it makes are replaced in the loop below.
std::int32_t PlayerFrameRenderer::FetchRenderedFrameFromCache(
    std::int64_t ticks, CPixHand* frame, const PQ::CvPixelFormat* formats, std::int32_t count,
    const PlayRect* rect, std::int32_t numerator, std::int32_t denominator, std::int32_t quality) {
  RenderSource source;
  if (!BoundSource(source)) return kPlayRender_NotCreated;
  if (numerator == 0 || denominator == 0 || frame == nullptr) return kPlayRender_BadArgument;
  std::lock_guard<std::mutex> hold(asyncLock_);
  std::vector<yulmediatypes::PixelFormat> converted;
  if (const std::int32_t result = Prepare(secondRenderFrame_, formats, count, rect, numerator, denominator,
                                          quality, false, 2, converted);
      result < 0) {
    return result;
  }
  // In the player's own field order first, then progressive.
  for (const bool ownOrder : {true, false}) {
    secondRenderFrame_.SetFieldType(ownOrder ? fieldType_ : yulmediatypes::kFieldType_Progressive);
    secondRenderFrame_.SetDeinterlace(
        quality >= 2 && (ownOrder ? fieldType_ == yulmediatypes::kFieldType_Progressive : true));
    YW::VideoFrameRef cached;
    if (secondRenderFrame_.FetchRenderedFrameFromCache(ticks, rate_, source, converted, cached)) {
      return HandOut(cached, frame);
    }
  }
  *frame = nullptr;
  return kPlayRender_NotCached;
}

// Reads ahead for a time alone, with no formats, size or quality to check, unlike ReadAhead().
std::int32_t PlayerFrameRenderer::PrefetchMedia(std::int64_t ticks) {
  RenderSource source;
  if (!BoundSource(source)) return kPlayRender_NotCreated;
  EnsureAcceleratedRenderer();
  std::lock_guard<std::mutex> hold(asyncLock_);
  secondRenderFrame_.PrefetchMedia(ticks, source);
  return 0;
}

// The result says only whether the question could be asked; readiness itself is in *ready, which
// is not written on an error.
std::int32_t PlayerFrameRenderer::IsFrameReady(std::int64_t ticks, bool* ready) {
  RenderSource source;
  if (!BoundSource(source)) return kPlayRender_NotCreated;
  if (ready == nullptr) return kPlayRender_BadArgument;
  std::lock_guard<std::mutex> hold(asyncLock_);
  *ready = secondRenderFrame_.PrefetchSegmentFrames(ticks, source);
  return 0;
}

// The flag is the inverse of compositing on black: true turns it off. Both objects get it, so
// immediate and queued renders agree; the locks are taken in turn, not together.
std::int32_t PlayerFrameRenderer::SetRenderOptionFlag(bool flag) {
  {
    std::lock_guard<std::mutex> hold(renderLock_);
    renderFrame_.SetCompositeOnBlack(!flag);
  }
  std::lock_guard<std::mutex> hold(asyncLock_);
  secondRenderFrame_.SetCompositeOnBlack(!flag);
  return 0;
}

std::int32_t PlayerFrameRenderer::PrefetchMediaWithRenderParameters(
    std::int64_t ticks, const PQ::CvPixelFormat* formats, std::int32_t count, const PlayRect* rect,
    std::int32_t numerator, std::int32_t denominator, std::int32_t quality, bool field) {
  return ReadAhead(ticks, formats, count, rect, numerator, denominator, quality, field, false);
}

std::int32_t PlayerFrameRenderer::CancelPrefetchMediaWithRenderParameters(
    std::int64_t ticks, const PQ::CvPixelFormat* formats, std::int32_t count, const PlayRect* rect,
    std::int32_t numerator, std::int32_t denominator, std::int32_t quality, bool field) {
  return ReadAhead(ticks, formats, count, rect, numerator, denominator, quality, field, true);
}

// Prefetch and cancel share this path, so a cancel sets up the object from its arguments exactly
// as the prefetch did.
std::int32_t PlayerFrameRenderer::ReadAhead(std::int64_t ticks, const PQ::CvPixelFormat* formats,
                                            std::int32_t count, const PlayRect* rect, std::int32_t numerator,
                                            std::int32_t denominator, std::int32_t quality, bool field,
                                            bool cancel) {
  RenderSource source;
  if (!BoundSource(source)) return kPlayRender_NotCreated;
  // Taking a prefetch back is no reason to create a renderer.
  if (!cancel) EnsureAcceleratedRenderer();
  std::lock_guard<std::mutex> hold(asyncLock_);
  std::vector<yulmediatypes::PixelFormat> converted;
  if (const std::int32_t result = Prepare(secondRenderFrame_, formats, count, rect, numerator, denominator,
                                          quality, field, 2, converted);
      result < 0) {
    return result;
  }
  if (cancel) {
    secondRenderFrame_.CancelPrefetchMediaWithRenderParameters(ticks, rate_, source, converted);
  } else {
    secondRenderFrame_.PrefetchMediaWithRenderParameters(ticks, rate_, source, converted);
  }
  return 0;
}

// Copies the source under bindLock_, so the request keeps its own references even when Bind() or
// Unbind() runs meanwhile. When nothing is bound, the caller's source is left as it was.
bool PlayerFrameRenderer::BoundSource(RenderSource& source) {
  std::lock_guard<std::mutex> hold(bindLock_);
  if (!bound_) return false;
  source = source_;
  return true;
}

}  // namespace QV

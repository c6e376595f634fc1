/*
 * Renders frames of a sequence or of bare video segments for plug-ins, either directly or through
 * a queue with a completion callback. Prepare copies everything a request needs under lock_, so a
 * request keeps its source and settings even if Replace swaps them meanwhile. Queued requests are
 * filed in pending_ under a lock of its own and taken out again by whichever answer arrives:
 * completed, cancelled or failed. The two locks are never held together, and callbacks run with
 * neither held. Frames rendered without compositing may be tested for alpha, and a find makes
 * later requests composite on black from the start.
 */
#include "framesmith/Inc/PluginFramesmith.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "CVM/CVM.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Stackroot/MediaTypes.h"
#include "Stillmill/CompositeToBlack.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/AcceleratedRendererModule.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/SegmentRendering.h"

namespace QV {

namespace {

// Cached frames may be answered, frames rendered for plug-ins are not put
// into the shared cache (bit 8 clear); the rest travels with the request.
constexpr std::uint32_t kPluginCacheFlags = 18;
constexpr std::uint32_t kPluginPriority = 1000;

}  // namespace

std::shared_ptr<PluginFramesmith> PluginFramesmith::Create() {
  // A shared_ptr must own the object from the start, because Replace calls shared_from_this.
  return std::shared_ptr<PluginFramesmith>(new PluginFramesmith());
}

// Entries still filed go without callbacks.
PluginFramesmith::~PluginFramesmith() = default;

void PluginFramesmith::SetSequence(const KWB::InterfaceRef<JQ::ISequence>& sequence,
                                   yulmediatypes::FrameRate rate, FrameRenderedFunction frameRendered) {
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  // A null sequence leaves the segments empty, and Prepare throws until new ones are set.
  if (sequence) {
    const KWB::InterfaceRef<KWB::KWBUnknown> video =
        sequence->GetRenderableForMediaType(yulcore::utility::Guid(JQ::kMediaType_Video));
    segments = QueryAs<JQ::IVideoSegments>(video.Get(), JQ::kIID_IVideoSegments);
  }
  Replace(sequence, segments, rate, std::move(frameRendered));
}

void PluginFramesmith::SetVideoSegments(const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                                        yulmediatypes::FrameRate rate, FrameRenderedFunction frameRendered) {
  // With no sequence set there is nothing to make an accelerated renderer from, so any existing
  // one is dropped and requests go out without one.
  Replace({}, segments, rate, std::move(frameRendered));
}

void PluginFramesmith::Replace(const KWB::InterfaceRef<JQ::ISequence>& sequence,
                               const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                               yulmediatypes::FrameRate rate, FrameRenderedFunction frameRendered) {
  // The new render object is configured and the segments are queried before the lock is taken, so
  // the locked part is only a swap of members.
  auto renderFrame = std::make_shared<RenderFrame>();
  renderFrame->SetCacheFlags(kPluginCacheFlags);
  renderFrame->SetClient(shared_from_this());
  renderFrame->SetUseFirstSource(true);
  RenderSource source;
  if (segments) {
    source.segments = segments;
    const JQ::FrameRect bounds = segments->GetBounds();
    source.bounds = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    source.pixelAspectRatio = segments->GetPixelAspectRatio();
  }
  // The old render object and function go after the lock: the object
  // cancels what it has queued, which reaches RenderCancelled.
  std::shared_ptr<RenderFrame> previous;
  FrameRenderedFunction previousFunction;
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> previousRenderer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A renderer of another sequence renders none of this one's frames.
    if (sequence.Get() != sequence_.Get()) {
      previousRenderer = std::exchange(accelerated_, {});
      // The new generation tells an AcceleratedRenderer call that is still making a renderer for
      // the old sequence to discard it.
      ++acceleratedGeneration_;
    }
    sequence_ = sequence;
    previous = std::exchange(renderFrame_, std::move(renderFrame));
    previousFunction = std::exchange(frameRendered_, std::move(frameRendered));
    segments_ = segments;
    source_ = std::move(source);
    rate_ = rate;
  }
}

std::int32_t PluginFramesmith::SetCompletionCallback(PluginFrameCallback callback, void* context) {
  std::lock_guard<std::mutex> guard(lock_);
  callback_ = callback;
  callbackContext_ = context;
  return 0;
}

void PluginFramesmith::SetRenderOverrides(bool on, bool deinterlace, std::int32_t deinterlaceQuality) {
  std::lock_guard<std::mutex> guard(lock_);
  overrideOn_ = on;
  overrideDeinterlace_ = deinterlace;
  overrideDeinterlaceQuality_ = deinterlaceQuality;
}

void PluginFramesmith::SetRenderMode(bool modeOne) {
  // Declared before the guard so that it is destroyed after it: the old renderer is let go once
  // the lock is free.
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> previous;
  std::lock_guard<std::mutex> guard(lock_);
  const std::int32_t mode = modeOne ? 1 : 2;
  // The mode is passed to the accelerated renderer when it is made, so a change drops the renderer
  // and the next request makes another. Setting the same mode again keeps it.
  if (mode == renderMode_) return;
  renderMode_ = mode;
  previous = std::exchange(accelerated_, {});
  ++acceleratedGeneration_;
}

KWB::InterfaceRef<IAcceleratedSequenceRenderer> PluginFramesmith::GetAcceleratedRenderer() const {
  std::lock_guard<std::mutex> guard(lock_);
  return accelerated_;
}

// Makes the renderer on first use in three steps: copy the inputs under the lock, create without
// it, then lock again to store. Without a sequence the result is empty.
KWB::InterfaceRef<IAcceleratedSequenceRenderer> PluginFramesmith::AcceleratedRenderer() {
  KWB::InterfaceRef<JQ::ISequence> sequence;
  std::uint64_t generation = 0;
  bool modeOne = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (accelerated_ || !sequence_) return accelerated_;
    sequence = sequence_;
    generation = acceleratedGeneration_;
    modeOne = renderMode_ == 1;
  }
  // The module's set-up runs plug-in code: never under the lock.
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> made =
      CreateAcceleratedSequenceRenderer(GetCurrentAcceleratedSequenceRendererID(), sequence, modeOne);
  std::lock_guard<std::mutex> guard(lock_);
  // The sequence or mode changed while the renderer was being made, so it no longer fits and is
  // not stored.
  if (generation != acceleratedGeneration_) return {};
  // Two threads may both get here with a new renderer. The first one stored wins, and both callers
  // receive it.
  if (!accelerated_) accelerated_ = std::move(made);
  return accelerated_;
}

void PluginFramesmith::EnableAlphaDetection() {
  std::lock_guard<std::mutex> guard(lock_);
  alphaDetection_ = true;
}

bool PluginFramesmith::HasRenderedFrame() const { return renderedFlag_.load() != 0; }

bool PluginFramesmith::HasDetectedAlpha() const {
  std::lock_guard<std::mutex> guard(lock_);
  return alphaDetection_ && alphaFound_.load() != 0;
}

std::size_t PluginFramesmith::PendingCount() const {
  std::lock_guard<std::mutex> guard(pendingLock_);
  return pending_.size();
}

// Gathers the state of one request as a consistent copy. It throws for an invalid field type and
// when no segments are set.
PluginFramesmith::Prepared PluginFramesmith::Prepare(std::int32_t width, std::int32_t height,
                                                     yulmediatypes::PixelAspectRatio aspect,
                                                     yulmediatypes::RenderQuality quality,
                                                     yulmediatypes::FieldType field, bool deinterlace,
                                                     std::int32_t deinterlaceQuality, bool compositeOnBlack) {
  if (field == yulmediatypes::kFieldType_Invalid) {
    throw std::invalid_argument("inFieldType != yulmediatypes::kFieldType_Invalid");
  }
  // This must come before the guard, since it takes lock_ itself and a std::mutex cannot be locked
  // twice by one thread. The result is read from accelerated_ further down.
  AcceleratedRenderer();
  std::lock_guard<std::mutex> guard(lock_);
  if (!renderFrame_ || !segments_) throw KWB::NullInterfaceException();
  Prepared prepared;
  prepared.renderFrame = renderFrame_;
  prepared.source = source_;
  prepared.rate = rate_;
  prepared.frameRendered = frameRendered_;
  prepared.segments = segments_;
  prepared.mode = renderMode_;
  RenderFrame::Settings& settings = prepared.settings;
  settings = renderFrame_->GetSettings();
  settings.outputRect = {0, 0, width, height};
  settings.outputRatio = aspect;
  // When overrides are on, they replace both of the caller's deinterlacing values, not just one.
  settings.deinterlace = overrideOn_ ? overrideDeinterlace_ : deinterlace;
  settings.deinterlaceQuality = overrideOn_ ? overrideDeinterlaceQuality_ : deinterlaceQuality;
  // With alpha detection off, the renderer composites whenever asked. With it on, the frame is
  // rendered uncomposited until some frame has shown alpha, and testAlpha asks for the check
  // afterwards.
  settings.compositeOnBlack = compositeOnBlack && (!alphaDetection_ || alphaFound_.load() != 0);
  settings.fieldType = field == yulmediatypes::kFieldType_Unknown ? 0 : static_cast<std::uint32_t>(field);
  settings.renderQuality = quality;
  // Render mode 2 renders the first cutlist, mode 1 the second.
  settings.useFirstSource = renderMode_ == 2;
  settings.useThirdSource = renderMode_ != 1;
  // The queue offers the request to the renderer before it renders it.
  settings.acceleratedInvoker = KWB::InterfaceRef<KWB::KWBUnknown>(accelerated_.Get());
  prepared.testAlpha = compositeOnBlack && !settings.compositeOnBlack;
  return prepared;
}

// Copies what an answer needs, so that the callback can run without the lock and may itself call
// the setters here.
PluginFramesmith::Delivery PluginFramesmith::TakeDelivery() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {callback_, callbackContext_, frameRendered_, segments_, rate_, renderMode_};
}

// Composites the frame over black in place and notes whether it had alpha. Frames without an alpha
// channel return early, and the caller's frame is replaced only when compositing succeeds.
void PluginFramesmith::TestAlpha(YW::VideoFrameRef& frame) {
  if (!frame || !frame->HasAlpha() || frame->GetAlphaChannel() == yulmediatypes::kAlphaChannel_None) return;
  YW::VideoFrameRef writable = PQ::MakeWriteableVideoFrame(frame, yulmediatypes::kRenderQuality_Full);
  if (!writable) return;
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(writable.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(writable.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout || !writable->MarkModified()) return;
  const std::uint32_t format = PQ::JQPixelFormatToIRPixelFormat(writable->GetPixelFormat());
  std::uint8_t* pixels = buffer->GetPixels();
  const std::int32_t rowBytes = layout->GetRowBytes();
  std::int32_t hasAlpha = 2;
  // Source and destination are the same buffer, which is why a writable frame was needed first.
  // Any nonzero hasAlpha afterwards counts as alpha, including the starting value if the call
  // leaves it alone.
  if (IR_CompositeToBlackAndTestSourceAlpha(pixels, rowBytes, format, pixels, rowBytes, format,
                                            writable->GetWidth(), writable->GetHeight(), &hasAlpha, 4) != 0) {
    return;
  }
  frame = writable;
  if (hasAlpha != 0) alphaFound_.exchange(1);
}

// Counts for how many frames the picture at this time stays the same. In a still range ending at
// frame 10, a time at the start of frame 4 gives 6. Without a provider, a cutlist or still
// information, the answer is 1.
std::int32_t PluginFramesmith::HoldCount(yulmediatypes::TickTime time,
                                         const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                                         const yulmediatypes::FrameRate& rate, std::int32_t mode) {
  auto provider =
      QueryAs<YW::IRenderableCutlistProvider>(segments.Get(), YW::kIID_IRenderableCutlistProvider);
  if (!provider) return 1;
  YW::RenderableCutlistRef cutlist;
  // The hold must be read from the cutlist the mode renders: the second for mode 1, the first
  // otherwise.
  const std::int32_t got =
      mode == 1 ? provider->GetSecondCutlist(cutlist, true) : provider->GetCutlist(cutlist, true);
  if (got < 0) return 1;
  auto still =
      QueryAs<YW::IRenderableExtendedStillInfo>(cutlist.Get(), YW::kIID_IRenderableExtendedStillInfo);
  if (!still) return 1;
  YW::TickTimeRange span;
  if (still->GetStillRangeAt(time, span) < 0 || span.first == span.second) return 1;
  // The frame shown holds for itself at least, also inside the last frame
  // of a still range.
  return std::max(1, yulmediatypes::ToFrame32(span.second - time, rate));
}

// Answers from the current segments without rendering anything.
std::int32_t PluginFramesmith::GetFrameHoldCount(yulmediatypes::TickTime time, std::int32_t* holdFrames) {
  const Delivery delivery = TakeDelivery();
  if (holdFrames) *holdFrames = HoldCount(time, delivery.segments, delivery.rate, delivery.mode);
  return 0;
}

std::int32_t PluginFramesmith::RenderVideoFrameSync(
    yulmediatypes::TickTime time, const std::vector<yulmediatypes::PixelFormat>* formats, std::int32_t width,
    std::int32_t height, yulmediatypes::PixelAspectRatio aspect, yulmediatypes::RenderQuality quality,
    yulmediatypes::FieldType field, bool deinterlace, std::int32_t deinterlaceQuality, bool compositeOnBlack,
    std::int32_t, bool directSource, YW::VideoFrameRef* frame, std::int32_t* holdFrames, std::int32_t) {
  // Nothing renders straight from a clip's source here: the caller renders
  // the ordinary way.
  if (directSource) {
    if (holdFrames) *holdFrames = 1;
    return -1;
  }
  if (!formats || !frame) throw std::invalid_argument("formats and frame");
  Prepared prepared =
      Prepare(width, height, aspect, quality, field, deinterlace, deinterlaceQuality, compositeOnBlack);
  const std::int32_t result = prepared.renderFrame->RenderVideoFrameWith(
      prepared.settings, NextRenderRequestID(), time, prepared.rate, prepared.source, *formats, true,
      kPluginPriority, 0, *frame);
  // The test runs before the frame is handed on, so frameRendered receives the composited picture.
  if (prepared.testAlpha) TestAlpha(*frame);
  renderedFlag_.exchange(1);
  if (result < 0) return -1;
  if (holdFrames) *holdFrames = HoldCount(time, prepared.segments, prepared.rate, prepared.mode);
  // Called through the copy taken in Prepare, so a Replace during the render does not change who
  // hears of this frame.
  if (prepared.frameRendered) prepared.frameRendered(*frame, time);
  return 0;
}

std::int32_t PluginFramesmith::RenderVideoFrameAsync(
    yulmediatypes::TickTime time, std::int32_t clientTag, std::int32_t* requestId,
    const std::vector<yulmediatypes::PixelFormat>* formats, std::int32_t width, std::int32_t height,
    yulmediatypes::PixelAspectRatio aspect, yulmediatypes::RenderQuality quality,
    yulmediatypes::FieldType field, bool deinterlace, std::int32_t deinterlaceQuality, bool compositeOnBlack,
    std::int32_t) {
  // The id stays 0 unless the request is really queued, so a frame that was ready at once leaves
  // nothing to cancel.
  if (requestId) *requestId = 0;
  if (!formats) throw std::invalid_argument("formats");
  Prepared prepared =
      Prepare(width, height, aspect, quality, field, deinterlace, deinterlaceQuality, compositeOnBlack);
  // Filed before it is queued: the answer may come on another thread
  // before RenderVideoFrameWith returns.
  const std::int32_t id = NextRenderRequestID();
  {
    std::lock_guard<std::mutex> guard(pendingLock_);
    // Whether the renderer composites is recorded now, because alpha may be found before the
    // answer arrives and the current state would then no longer describe this frame.
    pending_[id] = {time, compositeOnBlack, prepared.settings.compositeOnBlack};
  }
  YW::VideoFrameRef frame;
  std::int32_t result = kRenderResult_Failed;
  try {
    result = prepared.renderFrame->RenderVideoFrameWith(prepared.settings, id, time, prepared.rate,
                                                        prepared.source, *formats, false, kPluginPriority,
                                                        clientTag, frame);
  } catch (...) {
    // A throw means no answer will follow, so the entry is removed before the exception goes on.
    PendingFrame dropped;
    TakePending(id, dropped);
    throw;
  }
  if (result == kRenderFrame_Queued) {
    // The callback may already have run by now, so it cannot rely on this id. It can match the
    // answer by the client tag in its record.
    if (requestId) *requestId = id;
  } else if (result == kRenderResult_Rendered) {
    // The frame was ready at once, so it takes the same path as a queued answer, and the callback
    // runs on this thread before the call returns.
    RenderCompleted(clientTag, id, time, frame, 0);
  } else {
    // Never queued: nobody will answer it.
    PendingFrame dropped;
    TakePending(id, dropped);
  }
  return 0;
}

// Finding and erasing happen under one lock, so an entry is handed out at most once. An unknown id
// gives a cleared entry and false.
bool PluginFramesmith::TakePending(std::int32_t requestId, PendingFrame& entry) {
  std::lock_guard<std::mutex> guard(pendingLock_);
  const auto it = pending_.find(requestId);
  if (it == pending_.end()) {
    entry = {};
    return false;
  }
  entry = it->second;
  pending_.erase(it);
  return true;
}

void PluginFramesmith::RenderCompleted(std::int32_t clientTag, std::int32_t requestId,
                                       yulmediatypes::TickTime time, YW::VideoFrameRef frame, std::int32_t) {
  PendingFrame entry;
  // The entry is taken out first, so that it does not linger when no callback is set.
  TakePending(requestId, entry);
  const Delivery delivery = TakeDelivery();
  if (!delivery.callback) return;
  // Tests only frames that were to be composited but were rendered without it. The flags come from
  // the filing, not from the current settings.
  if (entry.compositeOnBlack && !entry.renderFrameComposites) TestAlpha(frame);
  renderedFlag_.exchange(1);
  PluginFrameResult record{};
  record.clientTag = clientTag;
  record.holdFrames = HoldCount(time, delivery.segments, delivery.rate, delivery.mode);
  record.pix = PQ::NewCPixFromVideoFrame(frame);
  delivery.callback(0, delivery.context, time, record.pix, &record);
  if (delivery.frameRendered) delivery.frameRendered(frame, time);
}

void PluginFramesmith::RenderCancelled(std::int32_t, std::int32_t requestId, yulmediatypes::TickTime) {
  // A cancelled request only loses its entry, and the callback is not called.
  PendingFrame entry;
  TakePending(requestId, entry);
}

void PluginFramesmith::RenderFailed(std::int32_t clientTag, std::int32_t requestId,
                                    yulmediatypes::TickTime time, std::int32_t errorCode) {
  PendingFrame entry;
  TakePending(requestId, entry);
  const Delivery delivery = TakeDelivery();
  if (!delivery.callback) return;
  PluginFrameResult record{};
  record.clientTag = clientTag;
  // Offline media is reported as such only when the application type is 1. Every other case
  // becomes a plain render error, and the callback gets a null picture.
  record.result = errorCode == kRenderError_MediaOffline && CVM::GetApplicationType() == 1
                      ? kPluginFrame_MediaOffline
                      : kPluginFrame_RenderError;
  delivery.callback(0, delivery.context, time, nullptr, &record);
}

KWB::InterfaceRef<PluginFramesmithObject> PluginFramesmithObject::Create() {
  return KWB::InterfaceRef<PluginFramesmithObject>::Adopt(new PluginFramesmithObject());
}

std::int32_t PluginFramesmithObject::Release() {
  // The count is copied to a local because the object must not be touched after the delete.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t PluginFramesmithObject::QueryInterface(const com::GUID& iid, void** object) {
  // All three ids yield the same pointer, and the reference is added before it is handed out, so
  // the caller owns one and must release it.
  if (iid == kIID_IPluginFramesmith || iid == kPluginFramesmithInterfaceAlias ||
      iid == KWB::kIID_KWBUnknown) {
    AddRef();
    *object = static_cast<KWB::KWBUnknown*>(this);
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

}  // namespace QV

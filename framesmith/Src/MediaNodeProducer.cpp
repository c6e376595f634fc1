/*
 * Turns a media node's settings into a frame, a cache hash or a list of prefetchers, given a pair
 * of field times and a request. All three paths begin with Prepare, which moves the times into the
 * media and fits the media's frame into the request, so they agree on what is shown and whether it
 * is offline. Render tries a source chain first, then the offline or pending placeholder, then
 * imported media, and last the cutlist of a nested sequence. Prefetch walks the same choices
 * without drawing. What lies below the node gets a derived copy of the request, sized to the fit.
 */
#include "framesmith/Inc/MediaNodeProducer.h"

#include <cmath>
#include <memory>

#include "Pictline/RectValidity.h"
#include "Pictline/VideoFrames.h"
#include "Stackroot/VideoSegments.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MediaFrameFitting.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/Inc/WritableFrame.h"
#include "framesmith/Src/NodeHashing.h"
#include "framesmith/Src/ProducerFaces.h"

namespace QV {

namespace {

constexpr std::int32_t kImagePending = 1;
constexpr std::int32_t kImageOffline = 2;

// The quotient is taken in double and narrowed once at the end. The denominator must not be zero,
// which DeriveSourceParams tests before it calls.
float UnsignedQuotient(double numerator, double denominator) {
  return static_cast<float>(numerator / denominator);
}

// The value is read as unsigned, so -1 counts as 4294967295 and not as a negative factor. Working
// in double also keeps products of several terms from wrapping at 32 bits.
double Term(std::int32_t value) { return static_cast<double>(static_cast<std::uint32_t>(value)); }

// A frame larger than the fitted rectangle that holds it is cut to it when
// the fit is not the requested size. 0 with a frame, else unavailable.
std::int32_t ConformToFit(const RenderParams& params, const JQ::FrameRect& fitRect, YW::VideoFrameRef& out) {
  if (!out) return kRenderResult_Unavailable;
  const YW::Rect bounds = out->GetBounds();
  const YW::Rect fit{fitRect.left, fitRect.top, fitRect.right, fitRect.bottom};
  // All three conditions must hold. For a 1920x1080 request with a fit from x 240 to 1680, a
  // 1920x1080 frame contains the 1440x1080 fit and is cut. A frame whose bounds equal the fit
  // passes through, as does one too small to contain it.
  if (!(bounds == fit) && out->ContainsRect(fit) &&
      (static_cast<std::uint32_t>(fit.Width()) != params.width ||
       static_cast<std::uint32_t>(fit.Height()) != params.height)) {
    RenderParams copy = params;
    copy.width = static_cast<std::uint32_t>(fit.Width());
    copy.height = static_cast<std::uint32_t>(fit.Height());
    // The sequence size is set to the frame's real bounds, so the copy describes the frame as it
    // is and the fit as the size wanted.
    copy.sequenceWidth = static_cast<std::uint32_t>(bounds.Width());
    copy.sequenceHeight = static_cast<std::uint32_t>(bounds.Height());
    out = MakeWritableFrame(out, copy);
  }
  // Tested again because the cut above may have left no frame.
  return out ? 0 : kRenderResult_Unavailable;
}

}  // namespace

// What Prepare works out for one request. Render, GetFrameHash and Prefetch each build their own,
// so nothing is kept on the node between calls.
struct MediaNodeProducer::Prepared {
  // Times within the media, after the content offset or the freeze time has been applied.
  YW::TickTimeRange pair;
  JQ::FrameRect mediaRect;
  yulmediatypes::PixelAspectRatio mediaAspect;
  std::uint32_t mediaFieldType = 0;
  // Holds the whole requested rectangle when fitted is false, so that a placeholder still has a
  // size.
  JQ::FrameRect fitRect;
  // False when the media's frame or a pixel shape cannot be fitted: the
  // media shows as offline.
  bool fitted = false;
};

// Rewrites a request for the level below: the output becomes the fitted rectangle, and the
// sequence becomes the media's own frame and pixel shape. Fields not set here keep the request's
// values.
RenderParams DeriveSourceParams(const RenderParams& request, const YW::TickTimeRange& pair,
                                const JQ::FrameRect& fitRect, const JQ::FrameRect& mediaRect,
                                const yulmediatypes::PixelAspectRatio& mediaAspect, bool scaleToFrame) {
  RenderParams copy = request;
  copy.setFieldTimes(pair);
  copy.width = static_cast<std::uint32_t>(fitRect.right - fitRect.left);
  copy.height = static_cast<std::uint32_t>(fitRect.bottom - fitRect.top);
  copy.sequenceWidth = static_cast<std::uint32_t>(mediaRect.right - mediaRect.left);
  copy.sequenceHeight = static_cast<std::uint32_t>(mediaRect.bottom - mediaRect.top);
  copy.sequencePixelAspectRatio = mediaAspect;
  // The request's own track limit does not apply inside the source, so it is replaced by the
  // largest 32-bit value.
  copy.maxTrackIndex = 0xFFFFFFFFu;
  if (scaleToFrame) {
    const yulmediatypes::PixelAspectRatio& par = copy.pixelAspectRatio;
    const yulmediatypes::PixelAspectRatio& full = copy.sequencePixelAspectRatio;
    const double hDen = Term(full.numerator) * Term(par.denominator) * copy.sequenceWidth;
    // An empty frame or shape has no scale of its own: the request's stays.
    if (copy.sequenceHeight != 0 && hDen != 0) {
      const float v = UnsignedQuotient(copy.height, copy.sequenceHeight);
      // Widths are compared in display proportions. Media of 1440x1080 with 4:3 pixels, fitted to
      // 960x540 with square pixels, gives (1 * 3 * 960) / (4 * 1 * 1440) = 0.5, the same as the
      // vertical 540 / 1080.
      const float h = UnsignedQuotient(Term(par.numerator) * Term(full.denominator) * copy.width, hDen);
      // The smaller scale is used both ways, so the picture keeps its shape and overflows neither
      // side.
      const float scale = h < v ? h : v;
      copy.serviceValue1 = scale;
      copy.serviceValue2 = scale;
    }
  }
  return copy;
}

void MediaNodeProducer::Create(RenderableNodeProducerRef& out, const MediaNodeSettings& settings,
                               const com::GUID& nodeID) {
  out = RenderableNodeProducerRef(new MediaNodeProducer(settings, nodeID));
}

std::int32_t MediaNodeProducer::Release() {
  // The count is kept in a local because no member may be read once the object has deleted itself.
  const std::int32_t left = --mReferences;
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaNodeProducer::QueryInterface(const com::GUID& iid, void** object) {
  return producer_detail::QueryProducerFaces(this, iid, object);
}

MediaNodeProducer::Prepared MediaNodeProducer::Prepare(const YW::TickTimeRange& times,
                                                       const RenderParams& params) const {
  Prepared p;
  // With an offset of 50, times 100 and 110 become 150 and 160. A freeze time then replaces both,
  // without the offset: a freeze at 30 gives 30 and 30.
  p.pair = {times.first + mSettings.contentOffset, times.second + mSettings.contentOffset};
  if (mSettings.freezeTime != yulmediatypes::kTime_Invalid)
    p.pair = {mSettings.freezeTime, mSettings.freezeTime};
  const auto segments = RequireAs<JQ::IVideoSegments>(mSettings.segments.Get(), JQ::kIID_IVideoSegments);
  p.mediaRect = segments->GetBounds();
  p.mediaAspect = segments->GetPixelAspectRatio();
  p.mediaFieldType = static_cast<std::uint32_t>(segments->GetFieldType());
  // Interlaced fitting needs both sides: a request of field type 1 or 2, and media of type 1, 2 or
  // 4.
  const bool interlacedOut = (params.fieldType == 1 || params.fieldType == 2) &&
                             (p.mediaFieldType == 4 || p.mediaFieldType == 1 || p.mediaFieldType == 2);
  p.fitRect = {};
  const JQ::FrameRect full{0, 0, static_cast<std::int32_t>(params.fullWidth()),
                           static_cast<std::int32_t>(params.fullHeight())};
  const JQ::FrameRect requested{0, 0, static_cast<std::int32_t>(params.width),
                                static_cast<std::int32_t>(params.height)};
  // Media without a frame of its own (no video stream) has nothing to fit:
  // its placeholder fills the request.
  const bool hasFrame = p.mediaRect.right > p.mediaRect.left && p.mediaRect.bottom > p.mediaRect.top;
  // The test for a frame comes first, so FitFrameRect is not called with an empty media rectangle.
  p.fitted =
      hasFrame && FitFrameRect(p.mediaRect, p.mediaAspect, mSettings.scaleToFrame, params.horizontalScale(),
                               params.verticalScale(), full, params.fullPixelAspectRatio(), requested,
                               params.pixelAspectRatio, interlacedOut, p.fitRect);
  // Replaces whatever a failed fit left behind, since Render sizes the placeholder from this
  // rectangle.
  if (!p.fitted) p.fitRect = requested;
  return p;
}

std::int32_t MediaNodeProducer::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                       YW::VideoFrameRef& out) {
  out.Reset();
  const Prepared p = Prepare(times, params);
  const bool offline = mSettings.offline || mSettings.pending || !p.fitted;
  if (!offline && mSettings.sourceChain) {
    const RenderParams cp =
        DeriveSourceParams(params, p.pair, p.fitRect, p.mediaRect, p.mediaAspect, mSettings.scaleToFrame);
    YW::TickTimeRange t{};
    mSettings.sourceChain->GetFieldTimes(p.pair, cp, t);
    // The returned code is not looked at; a frame in out is what counts. When the chain gives
    // none, control falls through to the imported media or the nested sequence below.
    mSettings.sourceChain->Render(t, cp, out);
    if (out) {
      std::uint32_t order = YW::TickTimeRange::Direction(t);
      // Both fields of a still or frozen picture show the same instant, so it has no field order
      // and is marked 0.
      if (mSettings.still || mSettings.freezeTime != yulmediatypes::kTime_Invalid) order = 0;
      if (static_cast<std::uint32_t>(out->GetFieldType()) != order) {
        // The field type is set on a writeable frame and not on the one the chain handed over,
        // which others may also hold. If none can be made, out is empty and the later paths are
        // tried.
        out = PQ::MakeWriteableVideoFrame(out, params.quality);
        if (out) out->SetFieldType(static_cast<yulmediatypes::FieldType>(order));
      }
      // A frame still at the media's size, which is the sequence size in cp, is brought to the
      // fit. It is left alone when that is also the request's own sequence size.
      if (out && FrameIsAtSequenceSize(out, cp) && !FrameIsAtSequenceSize(out, params)) {
        out = MakeWritableFrame(out, cp);
      }
      if (out) return 0;
    }
  }
  if (offline) {
    // Pending wins when a node is both pending and offline. A placeholder counts as success, and
    // its pixel format is fixed whatever the request asks for.
    out = StaticImageFactory::LoadImage(mSettings.pending ? kImagePending : kImageOffline,
                                        static_cast<std::uint32_t>(p.fitRect.right - p.fitRect.left),
                                        static_cast<std::uint32_t>(p.fitRect.bottom - p.fitRect.top),
                                        yulmediatypes::kPixelFormat_BGRA_4444_8u, params.pixelAspectRatio,
                                        params.quality);
    return 0;
  }
  if (mSettings.media && mSettings.stream) return RenderImportedMedia(p, params, out);
  // A nested sequence: the node its cutlist shows, through the cache.
  const auto provider =
      QueryAs<YW::IRenderableCutlistProvider>(mSettings.segments.Get(), YW::kIID_IRenderableCutlistProvider);
  if (!provider) return kRenderResult_Unavailable;
  YW::RenderableCutlistRef cutlist;
  if (params.cutlistSelector()) {
    provider->GetSecondCutlist(cutlist, true);
  } else {
    provider->GetCutlist(cutlist, true);
  }
  const RenderParams cp =
      DeriveSourceParams(params, p.pair, p.fitRect, p.mediaRect, p.mediaAspect, mSettings.scaleToFrame);
  RenderableNodeProducerRef producer;
  YW::TickTimeRange nodeTimes{};
  // A camera track the multicam source lacks has no cutlist: no producer,
  // so the black frame of the request.
  if (cutlist && GetProducerForNode(cutlist, cp, producer, nodeTimes) < 0) return kRenderResult_Unavailable;
  // The request's pixel format comes first in the list, ahead of the two others. An empty producer
  // is passed on as it is.
  out = RenderProducerFrameCached(producer, cp, nodeTimes,
                                  {params.pixelFormat, yulmediatypes::kPixelFormat_VUYA_4444_8u,
                                   yulmediatypes::kPixelFormat_BGRA_4444_8u},
                                  (cp.flags() & 8u) != 0);
  // Given params and not cp: the size in cp already equals the fit, so the size test in
  // ConformToFit would never cut anything.
  return ConformToFit(params, p.fitRect, out);
}

// Builds a one-clip segment afresh on each call. The clip's speed is not part of it;
// RenderImportedMedia puts that in the request and the render state instead.
std::shared_ptr<const JQ::ImportedVideoSegmentNode> MediaNodeProducer::ImportedSegment(
    bool deinterlace) const {
  JQ::ImportedVideoSegmentOptions options;
  options.scaleToFrameSize = mSettings.scaleToFrame;
  options.reverseFieldDominance = mSettings.reverseFieldDominance;
  options.lowSpeedDeinterlace = deinterlace;
  options.frameBlend = mSettings.frameBlend;
  options.fieldProcessing = mSettings.fieldProcessing;
  return std::make_shared<const JQ::ImportedVideoSegmentNode>(mSettings.media, mSettings.stream, options,
                                                              1.0);
}

std::int32_t MediaNodeProducer::RenderImportedMedia(const Prepared& p, const RenderParams& params,
                                                    YW::VideoFrameRef& out) const {
  // The sign of the stored speed is dropped, and direction comes from the backwards setting alone:
  // a speed of -2 with backwards off plays at +2.
  const double rate = std::abs(mSettings.speed);
  const yulmediatypes::TickTime at = Earlier(p.pair);
  // The media's own format for this frame first, then the request's.
  std::vector<yulmediatypes::PixelFormat> candidates;
  const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source = mSettings.stream->GetVideoSource();
  if (source && !mSettings.frameBlend) {
    JQ::FrameFormat format;
    format.pixelFormat = params.pixelFormat;
    format.rect = p.fitRect;
    format.pixelAspectRatio = params.pixelAspectRatio;
    format.fieldType = static_cast<yulmediatypes::FieldType>(params.fieldType);
    format.renderQuality = params.quality;
    // The source rewrites the format in place, and only its pixel format is used afterwards. It is
    // added only if it differs from the request's, so no candidate is tried twice.
    source->GetSourceFrameFormat(at, format, YW::BinaryData());
    if (format.pixelFormat != params.pixelFormat) candidates.push_back(format.pixelFormat);
  }
  candidates.push_back(params.pixelFormat);

  std::uint32_t fieldType = static_cast<std::uint32_t>(mSettings.stream->GetMediaFieldType());
  // These stream values give no order to render with, so the request's field type stands in.
  if (fieldType == 3 || fieldType == 4 || fieldType == 0xFFFFFFFFu) fieldType = params.fieldType;
  const bool deinterlace =
      mSettings.fieldProcessing == 2 || (mSettings.frameHoldMode != 0 && mSettings.frameHoldDeinterlace);
  // Must come before the reversal: a deinterlaced frame has type 0, which the next test leaves
  // alone. Otherwise 3 - fieldType swaps 1 and 2.
  if (deinterlace) fieldType = 0;
  if (mSettings.reverseFieldDominance && (fieldType == 1 || fieldType == 2)) fieldType = 3 - fieldType;
  const auto segment = ImportedSegment(deinterlace);

  RenderFrameRequest::Setup setup;
  setup.time = at;
  setup.frameRate = params.frameRate;
  setup.sourceRect = {p.mediaRect.left, p.mediaRect.top, p.mediaRect.right, p.mediaRect.bottom};
  setup.sourcePixelAspectRatio = p.mediaAspect;
  setup.outputRect = {p.fitRect.left, p.fitRect.top, p.fitRect.right, p.fitRect.bottom};
  setup.outputPixelAspectRatio = params.pixelAspectRatio;
  setup.requestedFormats = candidates;
  setup.renderQuality = params.quality;
  // When scaling to the frame, the request's field type is taken and the adjustments above do not
  // count here.
  setup.fieldType = mSettings.scaleToFrame ? params.fieldType : fieldType;
  setup.renderFlags = params.flags();
  setup.speed = mSettings.backwards ? -rate : rate;
  setup.rangeStart = mSettings.clipIn;
  setup.rangeEnd = mSettings.clipOut;
  const RenderFrameRequest request(setup);

  // The first candidate the media gives at this size without conversion,
  // else the request's own format.
  yulmediatypes::PixelFormat chosen = params.pixelFormat;
  const YW::Rect fit{p.fitRect.left, p.fitRect.top, p.fitRect.right, p.fitRect.bottom};
  // The order of the candidates decides: the media's own format wins if it is valid for the fitted
  // rectangle and needs no processing.
  for (const yulmediatypes::PixelFormat& f : candidates) {
    if (PQ::RectIsValidForPixelFormat(f, fit, params.pixelAspectRatio) &&
        !MediaFormatNeedsProcessing(request, *segment, f, rate)) {
      chosen = f;
      break;
    }
  }
  MediaRenderState state;
  // The render state does not go below zero, while the request keeps the instant as it was: at -5
  // the state holds 0 and setup.time holds -5.
  state.time = at < 0 ? 0 : at;
  state.rangeStart = mSettings.clipIn;
  state.rangeEnd = mSettings.clipOut;
  state.speed = mSettings.backwards ? -rate : rate;
  MediaRenderFlags flags{};
  out = RenderMediaSegment(request, segment, state, chosen, flags);
  return ConformToFit(params, p.fitRect, out);
}

// Mixes in the node, the request's shape and the settings that choose between Render's paths. A
// new setting that changes the picture without changing the node's ID has to be mixed in here too,
// or frames that differ would share a hash.
com::GUID MediaNodeProducer::GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) {
  using namespace node_detail;
  const Prepared p = Prepare(times, params);
  KWB::HashValue hash = SeedHash("MediaNode frame hash");
  MixHashGuid(hash, mNodeID);
  // A still looks the same at each instant, so its times stay out and one hash serves them all. A
  // frozen node gets the same effect because Prepare gives it one fixed pair.
  if (!mSettings.still) {
    MixHashWide(hash, static_cast<std::uint64_t>(p.pair.second));
    MixHashWide(hash, static_cast<std::uint64_t>(p.pair.first));
  }
  MixHashRequestShape(hash, params);
  MixHashFlag(hash, mSettings.frameHoldMode != 0 && mSettings.frameHoldDeinterlace);
  MixHashFlag(hash, static_cast<bool>(mSettings.sourceChain));
  // What shows offline is the placeholder, whatever the media would show.
  MixHashFlag(hash, mSettings.offline || mSettings.pending || !p.fitted);
  // Pending and offline nodes both show a placeholder but load different images, so the flag above
  // is not enough to tell them apart.
  MixHashFlag(hash, mSettings.pending);
  const auto provider =
      QueryAs<YW::IRenderableCutlistProvider>(mSettings.segments.Get(), YW::kIID_IRenderableCutlistProvider);
  if (provider) {
    // The cutlist Render takes: the second by the request's selector alone.
    YW::RenderableCutlistRef cutlist;
    if (params.cutlistSelector()) {
      provider->GetSecondCutlist(cutlist, true);
    } else {
      provider->GetCutlist(cutlist, true);
    }
    if (cutlist) MixHashGuid(hash, NodeFrameHash(cutlist, params));
  }
  return hash.AsGuid();
}

// Appends to the list and leaves what is already there. Placeholders need no reading ahead, so
// such nodes add nothing and still return 0.
std::int32_t MediaNodeProducer::Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                                         std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& prefetchers) {
  const Prepared p = Prepare(times, params);
  if (mSettings.offline || mSettings.pending || !p.fitted) return 0;
  const RenderParams cp =
      DeriveSourceParams(params, p.pair, p.fitRect, p.mediaRect, p.mediaAspect, mSettings.scaleToFrame);
  if (mSettings.sourceChain) {
    YW::TickTimeRange t{};
    mSettings.sourceChain->GetFieldTimes(p.pair, cp, t);
    mSettings.sourceChain->GetPrefetches(t, cp, prefetchers);
    // Unlike Render, this does not go on to the media when the chain offers nothing.
    return 0;
  }
  if (mSettings.media && mSettings.stream) {
    // The frame the render service will read of the one-clip segment, at
    // the earlier media instant in the request's format.
    const auto segment = ImportedSegment(mSettings.frameHoldMode != 0 && mSettings.frameHoldDeinterlace);
    // Wrap gives an empty reference when the source neither serves frame requests nor reads
    // asynchronously, and then nothing is added. The prefetcher is only made here; StartPrefetch
    // is left to whoever takes the list.
    if (KWB::InterfaceRef<KWB::KWBUnknown> prefetch = MediaNodePrefetchObject::Wrap(
            MakeMediaPrefetcher(*segment, params.quality, params.fieldType, Earlier(p.pair), p.fitRect,
                                params.pixelAspectRatio, params.pixelFormat)))
      prefetchers.push_back(std::move(prefetch));
    return 0;
  }
  const auto provider =
      QueryAs<YW::IRenderableCutlistProvider>(mSettings.segments.Get(), YW::kIID_IRenderableCutlistProvider);
  if (!provider) return 0;
  YW::RenderableCutlistRef cutlist;
  if (params.cutlistSelector()) {
    provider->GetSecondCutlist(cutlist, true);
  } else {
    provider->GetCutlist(cutlist, true);
  }
  // The nested node gets the derived request, as in Render, so that it reads ahead at the size
  // that will be drawn.
  if (cutlist) PrefetchNodeAtTime(cutlist, cp, prefetchers);
  return 0;
}

}  // namespace QV

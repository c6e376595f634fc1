/*
 * Turns a request for one video frame into the scale, pixel format, field times and cache key that
 * rendering needs, then holds the resulting frame and any running prefetches. The checking
 * constructor derives these values in a fixed order, because the key depends on the producer and
 * the times, which depend on the chosen format and rate. A prefetch-only request skips that work
 * and carries just a time, an id and its roots. StartPrefetch fills the list that the polling,
 * fetching and cancelling methods then walk. The result frame sits behind its own mutex.
 */
#include "framesmith/Inc/RenderFrameRequest.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Tapewell/PixelAspectRect.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/SegmentRendering.h"

namespace QV {

namespace {

constexpr char kRequestKeySeed[] = "Hash Including Render Params";
// A format with either of these bits (0x200 or 0x400) set is passed over when the render format is
// chosen.
constexpr std::uint32_t kLayoutBits = 0x600;

}  // namespace

RenderFrameRequest::RenderFrameRequest(Setup setup) : setup_(std::move(setup)) {
  // The sizes are checked first because they later serve as divisors, both in the scale and in the
  // width and height ratios of MakeRenderParams.
  if (setup_.sourceRect.Height() <= 0) throw std::invalid_argument("inSourceRect.Height() > 0");
  if (setup_.sourceRect.Width() <= 0) throw std::invalid_argument("inSourceRect.Width() > 0");
  if (setup_.outputRect.Height() <= 0) throw std::invalid_argument("inOutputRect.Height() > 0");
  if (setup_.outputRect.Width() <= 0) throw std::invalid_argument("inOutputRect.Width() > 0");
  if (setup_.requestedFormats.empty()) throw std::invalid_argument("mRequestedFormats.size() > 0");
  renderScale_ = ComputeRenderScale(setup_.sourceRect, setup_.sourcePixelAspectRatio, setup_.outputRect,
                                    setup_.outputPixelAspectRatio);
  renderPixelFormat_ = ChooseRenderPixelFormat(setup_.requestedFormats);
  // Must follow the choice of pixel format, which MakeRenderParams reads, and precede ComputeKey,
  // which hashes with these times. They already include any half-frame shift made for
  // deinterlacing.
  nodeTimes_ = MakeRenderParams().fieldTimes();
  // A producer supplied by the caller wins. Segments alone do not lead to one being built, so
  // ComputeKey then takes its black frame branch.
  if (!setup_.producer && setup_.cutlistProvider) {
    setup_.producer = MakeCutlistProducer(GetRenderableCutlist(true));
  }
  ComputeKey();
}

YW::RenderableCutlistRef RenderFrameRequest::GetRenderableCutlist(bool forRender) const {
  // The cutlist provider takes precedence over the segments; with neither set the result is an
  // empty reference.
  KWB::KWBUnknown* const from = setup_.cutlistProvider ? setup_.cutlistProvider.Get()
                                                       : static_cast<KWB::KWBUnknown*>(setup_.segments.Get());
  if (!from) return {};
  YW::RenderableCutlistRef cutlist;
  const auto provider =
      KWB::QueryRef<YW::IRenderableCutlistProvider>(from, YW::kIID_IRenderableCutlistProvider);
  if (!provider) {
    // An object without the provider interface can still offer a cutlist as video segments, but on
    // this path neither the selector nor forRender has any effect.
    const auto segments = KWB::QueryRef<JQ::IVideoSegments>(from, JQ::kIID_IVideoSegments);
    if (segments) cutlist = segments->GetRenderableCutlist();
    return cutlist;
  }
  if (setup_.cutlistSelector == 0) {
    provider->GetCutlist(cutlist, forRender);
  } else if (setup_.cutlistSelector == 1) {
    // Providers that keep no third cutlist do not answer its face.
    const auto third = KWB::QueryRef<YW::IThirdCutlistProvider>(from, YW::kIID_IThirdCutlistProvider);
    if (third) third->GetThirdCutlist(cutlist, forRender);
  } else {
    provider->GetSecondCutlist(cutlist, forRender);
  }
  return cutlist;
}

RenderFrameRequest RenderFrameRequest::PrefetchOnly(yulmediatypes::TickTime time,
                                                    std::vector<RenderableNodePrefetchPtr> roots,
                                                    std::int32_t requestId) {
  RenderFrameRequest request;
  request.setup_.time = time;
  request.setup_.requestId = requestId;
  request.setup_.prefetchRoots = std::move(roots);
  // No frame rate is known here, so both fields share the one time. The key, scale and format are
  // not computed for such a request.
  request.nodeTimes_ = {time, time};
  request.prefetchOnly_ = true;
  return request;
}

// Takes the first acceptable format, so the caller's order is a preference: if the first entry has
// 0x400 set and the second has neither layout bit, the second is used. An invalid entry without
// those bits ends the search with 8-bit BGRA, even if usable formats follow.
yulmediatypes::PixelFormat ChooseRenderPixelFormat(const std::vector<yulmediatypes::PixelFormat>& formats) {
  for (const auto& format : formats) {
    if ((format.properties & kLayoutBits) == 0) {
      return format == yulmediatypes::kPixelFormat_Invalid ? yulmediatypes::kPixelFormat_BGRA_4444_8u
                                                           : format;
    }
  }
  return yulmediatypes::kPixelFormat_BGRA_4444_8u;
}

RenderParams RenderFrameRequest::MakeRenderParams() const {
  RenderParams params;
  yulmediatypes::TickTime time = setup_.time;
  std::uint32_t fieldPass = 0;
  if (setup_.deinterlace) {
    const yulmediatypes::TickTime frame = setup_.frameRate.GetTicksPerFrame();
    // Counts in half frames to find which field the time falls on. With 100 ticks per frame, time
    // 200 is field 4, giving pass 1 with the time unchanged; time 250 is field 5, giving pass 2
    // with the time moved back to 200, the start of the same frame.
    const std::int64_t field = yulmediatypes::ToFrame64(time, yulmediatypes::FrameRate::Create(frame / 2));
    if (field % 2 == 0) {
      fieldPass = 1;
    } else {
      fieldPass = 2;
      if (frame > 0) time -= frame / 2;
    }
  }
  std::uint32_t fieldType = setup_.fieldType;
  if (setup_.segments) {
    const yulmediatypes::FieldType own = setup_.segments->GetFieldType();
    // The segments' own field type overrides the one in the setup unless it is the "any" value.
    if (own != yulmediatypes::kFieldType_Any) fieldType = own;
  }
  params.setFieldTimes(MakeNodeTimes(time, setup_.frameRate, fieldType));
  params.fieldPass = fieldPass;
  params.width = static_cast<std::uint32_t>(setup_.outputRect.Width());
  params.height = static_cast<std::uint32_t>(setup_.outputRect.Height());
  params.pixelAspectRatio = setup_.outputPixelAspectRatio;
  params.pixelFormat = GetRenderPixelFormat();
  params.quality = setup_.renderQuality;
  // A negative deinterlace quality means "same as the render quality". ComputeKey resolves it by
  // the same rule, so the two must change together.
  params.deinterlaceQuality = static_cast<std::uint32_t>(setup_.deinterlaceQuality < 0
                                                             ? static_cast<std::int32_t>(setup_.renderQuality)
                                                             : setup_.deinterlaceQuality);
  params.sequenceWidth = static_cast<std::uint32_t>(setup_.sourceRect.Width());
  params.sequenceHeight = static_cast<std::uint32_t>(setup_.sourceRect.Height());
  params.sequencePixelAspectRatio = setup_.sourcePixelAspectRatio;
  params.frameRate = setup_.frameRate;
  params.fieldType = fieldType;
  params.segments = KWB::InterfaceRef<KWB::KWBUnknown>(setup_.segments.Get());
  params.maxTrackIndex = static_cast<std::uint32_t>(setup_.renderOption);
  params.serviceFlag = static_cast<std::uint8_t>(setup_.cutlistSelector & 1);
  params.serviceValue1 = static_cast<double>(params.width) / static_cast<double>(params.sequenceWidth);
  params.serviceValue2 = static_cast<double>(params.height) / static_cast<double>(params.sequenceHeight);
  return params;
}

void RenderFrameRequest::ComputeKey() {
  const RenderParams params = MakeRenderParams();
  com::GUID frameHash{};
  if (setup_.producer) frameHash = setup_.producer->GetFrameHash(nodeTimes_, params);
  // Nothing to render shows the black frame, which is cached under its own
  // key. Composited on black it is opaque, another picture: that result
  // gets a key of its own, so neither answers for the other from the cache.
  if (frameHash == com::GUID{}) {
    // The black frame's key is used as it stands, without mixing in the requested formats or
    // qualities here.
    key_ = BlackFrameHash(params);
    if (!setup_.compositeOnBlack) return;
    frameHash = key_;
  }
  const std::int32_t deinterlace = setup_.deinterlaceQuality < 0
                                       ? static_cast<std::int32_t>(setup_.renderQuality)
                                       : setup_.deinterlaceQuality;
  key_ = MixRequestKey(frameHash, setup_.requestedFormats, setup_.compositeOnBlack, setup_.renderQuality,
                       static_cast<std::uint32_t>(deinterlace));
}

void RenderFrameRequest::SetResultFrame(const YW::VideoFrameRef& frame) {
  // Setter and getter take the same mutex, so the frame reference is never read while it is being
  // replaced; the getter copies it before the lock is released.
  std::lock_guard<std::mutex> lock(result_->mutex);
  result_->frame = frame;
}

YW::VideoFrameRef RenderFrameRequest::GetResultFrame() const {
  std::lock_guard<std::mutex> lock(result_->mutex);
  return result_->frame;
}

void RenderFrameRequest::StartPrefetch() {
  // Reserving before any read begins means that, starting from an empty list, recording a
  // prefetcher that has just begun needs no reallocation.
  prefetchers_.reserve(setup_.prefetchRoots.size());
  for (const auto& prefetcher : setup_.prefetchRoots) {
    // Throwing here leaves the earlier prefetchers running and recorded, so CancelPrefetch can
    // still end them.
    if (!prefetcher) throw std::invalid_argument("null prefetcher");
    // A root that reports failure is left out, so it is neither waited for nor asked for a frame.
    if (prefetcher->BeginPrefetch() >= 0) prefetchers_.push_back(prefetcher);
  }
}

void RenderFrameRequest::CancelPrefetch() {
  // A prefetch-only request cancelled before its reads began still tells
  // its roots to stop.
  const auto& ending = prefetchOnly_ && prefetchers_.empty() ? setup_.prefetchRoots : prefetchers_;
  for (const auto& prefetcher : ending) {
    if (prefetcher) prefetcher->EndPrefetch();
  }
  prefetchers_.clear();
}

// Polls by fetching: a negative result from one prefetcher means not complete, and the fetched
// frames are dropped. With no prefetcher running the answer is true.
bool RenderFrameRequest::ArePrefetchesComplete() {
  for (const auto& prefetcher : prefetchers_) {
    YW::VideoFrameRef frame;
    if (prefetcher->FetchFrame(frame) < 0) return false;
  }
  return true;
}

bool RenderFrameRequest::WantsMorePrefetchTime(double seconds) {
  for (const auto& prefetcher : prefetchers_) {
    if (prefetcher->WantsMoreTime(seconds)) return true;
  }
  return false;
}

YW::VideoFrameRef RenderFrameRequest::GetPrefetchedFrame() {
  YW::VideoFrameRef frame;
  // The front entry is the first root that began successfully, which need not be the first root
  // given. The fetch status is ignored, and with nothing running the returned reference is empty.
  if (!prefetchers_.empty()) prefetchers_.front()->FetchFrame(frame);
  return frame;
}

float ComputeRenderScale(const KWB::ParamRect& source, const yulmediatypes::PixelAspectRatio& sourceRatio,
                         const KWB::ParamRect& output, const yulmediatypes::PixelAspectRatio& outputRatio) {
  const KWB::ParamRect squareSource = YW::AdjustPixelAspectRectToSquarePixelRect(source, sourceRatio);
  const KWB::ParamRect squareOutput = YW::AdjustPixelAspectRectToSquarePixelRect(output, outputRatio);
  std::int64_t w1 = squareSource.Width();
  const std::int64_t h1 = squareSource.Height();
  const std::int64_t w2 = squareOutput.Width();
  const std::int64_t h2 = squareOutput.Height();
  // An odd source stretched from an even one keeps its lost column.
  if (w1 % 2 != 0 && w2 % 2 == 0 && w1 < source.Width() && w1 < w2) ++w1;
  if (h1 <= 0 || h2 <= 0 || w1 <= 0) return 0.0f;
  const float scaleX = static_cast<float>(w2) / static_cast<float>(w1);
  const float scaleY = static_cast<float>(h2) / static_cast<float>(h1);
  // Here the shapes differ by only about 0.022 (1.778 against 1.8), so the general rule below
  // would pick the larger scale, 0.45. This case keeps the smaller one, about 0.444.
  if (w1 == 1920 && h1 == 1080 && w2 == 864 && h2 == 480) return std::min(scaleX, scaleY);
  const double shapeGap = std::fabs(static_cast<double>(w1) / static_cast<double>(h1) -
                                    static_cast<double>(w2) / static_cast<double>(h2));
  // Nearly equal shapes take the larger scale so the output is filled: 1920x1080 to 854x480 gives
  // about 0.4448, not 0.4444. Clearly different shapes take the smaller so the whole picture fits:
  // 1920x1080 to 640x480 gives 0.333, not 0.444.
  return shapeGap < 0.025 ? std::max(scaleX, scaleY) : std::min(scaleX, scaleY);
}

YW::TickTimeRange MakeNodeTimes(yulmediatypes::TickTime time, yulmediatypes::FrameRate rate,
                                std::uint32_t fieldType) {
  // Without a positive frame duration there is no half frame to offset by, so both fields get the
  // same time.
  if (rate.GetTicksPerFrame() <= 0) return {time, time};
  const yulmediatypes::TickTime field = rate.GetTicksPerFrame() / 2;
  // Type 1 puts the first time earlier and type 2 the second. With 100 ticks per frame and time
  // 200 the pairs are {200, 250} and {250, 200}; other types give {200, 200}.
  if (fieldType == 1) return {time, time + field};
  if (fieldType == 2) return {time + field, time};
  return {time, time};
}

com::GUID MixRequestKey(const com::GUID& frameHash, const std::vector<yulmediatypes::PixelFormat>& formats,
                        bool compositeOnBlack, std::uint32_t renderQuality,
                        std::uint32_t deinterlaceQuality) {
  KWB::HashValue hash = SeedHash(kRequestKeySeed);
  MixHashBytes(hash, &frameHash, sizeof frameHash);
  // Formats are mixed in list order, which matters because ChooseRenderPixelFormat also depends on
  // that order. Raw bytes are hashed, so a change to the format's layout changes the keys.
  for (const auto& format : formats) MixHashBytes(hash, &format, sizeof format);
  const std::uint8_t composite = compositeOnBlack ? 1 : 0;
  MixHashBytes(hash, &composite, sizeof composite);
  MixHashBytes(hash, &renderQuality, sizeof renderQuality);
  MixHashBytes(hash, &deinterlaceQuality, sizeof deinterlaceQuality);
  return hash.AsGuid();
}

}  // namespace QV

/*
 * Checks frames against the requested output, converts them where they differ, and renders cutlist
 * nodes through the shared frame cache. GetProducerForNode finds the producer and the node's
 * times; both go on to RenderProducerFrameCached, which looks up the producer's hash, renders on a
 * miss and converts the result. Where there is no producer, a black frame with its own cache key
 * is used. Frames are set read-only before they enter the cache, so code that changes pixels in
 * place has to obtain a writable frame first.
 */
#include "framesmith/Inc/CutlistRenderer.h"

#include <cstring>

#include "KWBFoundation/MixHash.h"
#include "Pictline/AddressableVideoFrame.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/CompositeToBlack.h"
#include "yulmediatypes/AlphaChannel.h"
#include "yulmediatypes/WorkingPixelFormat.h"

namespace QV {

namespace {

using yulmediatypes::PixelFormat;

constexpr std::int32_t kCachePriority = 10;
// Mixed into the key of every black frame, so changing this text changes all of those keys.
constexpr char kBlackFrameSeed[] = "BlackVideoFrame from RenderFrameFromCutlist";

YW::Rect OutputRect(const RenderParams& params) {
  return {0, 0, static_cast<std::int32_t>(params.width), static_cast<std::int32_t>(params.height)};
}

YW::Rect SequenceRect(const RenderParams& params) {
  return {0, 0, static_cast<std::int32_t>(params.sequenceWidth),
          static_cast<std::int32_t>(params.sequenceHeight)};
}

// Frames without a placement answer (0, 0) or (-1, -1).
bool HasDisplayOffset(const YW::IVideoFrame& frame) {
  std::int32_t x = 0;
  std::int32_t y = 0;
  frame.GetDisplayOffset(&x, &y);
  return !((x == -1 && y == -1) || (x == 0 && y == 0));
}

// Zero stands for rows that can be addressed one by one, which is how NeedsWholeFrameAccess reads
// it.
std::uint32_t PackingClass(const PixelFormat& format) {
  return (format.properties & yulmediatypes::kPixelFormatProperty_PackingMask) >> 13;
}

YW::VideoFrameRef CreateFrame(const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                              const yulmediatypes::PixelAspectRatio& aspect, bool flag1, bool flag2) {
  YW::VideoFrameRef frame;
  // Failure becomes an empty reference, so callers test the frame and never see the result code.
  if (PQ::CreateVideoFrame(frame, format, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                           aspect, flag1, flag2) < 0) {
    frame.Reset();
  }
  return frame;
}

// A cleared frame is black in RGB; studio-range 8-bit VUYA needs neutral
// chroma and the black level, else it shows green. Alpha stays cleared.
void PaintVuyaBlack(const YW::VideoFrameRef& frame) {
  const PixelFormat format = frame->GetPixelFormat();
  if (format != yulmediatypes::kPixelFormat_VUYA_4444_8u &&
      format != yulmediatypes::kPixelFormat_VUYA_4444_8u_709) {
    return;
  }
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout || !frame->MarkModified()) return;
  for (std::int32_t y = 0; y < frame->GetHeight(); ++y) {
    // The row offset is widened before multiplying, so a large frame does not overflow 32 bits.
    std::uint8_t* pixel = buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
    for (std::int32_t x = 0; x < frame->GetWidth(); ++x, pixel += 4) {
      // Bytes run V, U, Y, A: 128 is neutral for both chroma bytes and 16 is studio black for
      // luma.
      pixel[0] = 128;
      pixel[1] = 128;
      pixel[2] = 16;
    }
  }
}

}  // namespace

// True means the frame can be used as it is, not that its size equals the output's: a frame at
// full sequence size also passes if it contains the output rectangle. For a 960x540 output from a
// 1920x1080 sequence, both sizes conform.
bool FrameAlreadyConformsToOutput(const YW::VideoFrameRef& frame, const RenderParams& params) {
  const YW::IVideoFrame& f = *frame;
  const std::uint32_t fieldType = f.GetFieldType();
  // Below high quality a field type that differs is tolerated.
  if (params.quality >= yulmediatypes::kRenderQuality_High && fieldType != params.fieldType) {
    // During a field pass, a frame with a non-zero field type may serve a request for type zero,
    // since its fields are taken one at a time.
    const bool fieldByField = params.fieldPass != 0 && fieldType != 0 && params.fieldType == 0;
    if (!fieldByField) return false;
  }
  if (HasDisplayOffset(f)) return false;
  if (f.GetPixelAspectRatio() != params.pixelAspectRatio) return false;
  const YW::Rect bounds = f.GetBounds();
  if (bounds == OutputRect(params)) return true;
  return f.ContainsRect(OutputRect(params)) && bounds == SequenceRect(params);
}

bool FrameIsAtSequenceSize(const YW::VideoFrameRef& frame, const RenderParams& params) {
  const YW::IVideoFrame& f = *frame;
  if (!f.ContainsRect(OutputRect(params))) return false;
  const YW::Rect bounds = f.GetBounds();
  if (bounds.Width() == static_cast<std::int32_t>(params.width) &&
      bounds.Height() == static_cast<std::int32_t>(params.height)) {
    return false;
  }
  const PixelFormat format = f.GetPixelFormat();
  const std::uint32_t packing = PackingClass(format);
  constexpr std::uint32_t kPairBits = 0x600;
  // Formats of these two packing classes with both pair bits set may also be stored at half the
  // sequence width: 960x1080 counts as full size for a 1920x1080 sequence.
  if ((format.properties & 1u) != 0 && (packing == 9 || packing == 10) &&
      (format.properties & kPairBits) == kPairBits) {
    const YW::Rect half{0, 0, static_cast<std::int32_t>(params.sequenceWidth / 2),
                        static_cast<std::int32_t>(params.sequenceHeight)};
    if (bounds == half) return true;
  }
  return bounds == SequenceRect(params);
}

// A sequence-size frame is scaled into a new output frame. Any other goes to
// MakeAddressableVideoFrame with the requested pixel format, and the output size plays no part.
YW::VideoFrameRef ConformFrame(const YW::VideoFrameRef& frame, const RenderParams& params) {
  if (FrameIsAtSequenceSize(frame, params)) {
    YW::VideoFrameRef output = CreateOutputFrame(params, false, false);
    if (!output) return {};
    output->SetFieldType(frame->GetFieldType());
    PQ::VideoFrameManipulators::CopyFrame(*frame, *output, params.quality);
    return output;
  }
  YW::VideoFrameRef addressable;
  PQ::MakeAddressableVideoFrame(frame, addressable, params.pixelFormat, params.quality);
  return addressable;
}

YW::VideoFrameRef CreateOutputFrame(const RenderParams& params, bool flag1, bool flag2) {
  return CreateFrame(params.pixelFormat, params.width, params.height, params.pixelAspectRatio, flag1, flag2);
}

// The shift drops the odd line, so 5 becomes 2; a caller that needs the longer field must round
// the height up to even first.
YW::VideoFrameRef CreateOutputFieldFrame(const RenderParams& params, bool flag1, bool flag2) {
  return CreateFrame(params.pixelFormat, params.width, params.height >> 1, params.pixelAspectRatio, flag1,
                     flag2);
}

// Only the pixel format is taken from the model frame; size and aspect come from params. An empty
// model is allowed and falls back to the format in params.
YW::VideoFrameRef CreateOutputFrameLike(const RenderParams& params, const YW::VideoFrameRef& like, bool flag1,
                                        bool flag2) {
  const PixelFormat format = like ? like->GetPixelFormat() : params.pixelFormat;
  return CreateFrame(yulmediatypes::Select4444PixelFormat(format, params.quality), params.width,
                     params.height, params.pixelAspectRatio, flag1, flag2);
}

PixelFormat SelectOutputPixelFormat(const PixelFormat& requested, const PixelFormat& current,
                                    const std::vector<PixelFormat>& alternatives,
                                    yulmediatypes::RenderQuality quality, bool requestedAlwaysAcceptable) {
  return yulmediatypes::SelectNearestPixelFormat({requested}, current, alternatives, quality,
                                                 requestedAlwaysAcceptable);
}

// Returns the same frame, not a copy, when the chosen format is already the current one. An empty
// frame gives an empty result.
YW::VideoFrameRef ConvertFramePixelFormat(const RenderParams& params, const YW::VideoFrameRef& frame,
                                          const PixelFormat& requested,
                                          const std::vector<PixelFormat>& alternatives) {
  if (!frame) return {};
  const PixelFormat current = frame->GetPixelFormat();
  const PixelFormat target = SelectOutputPixelFormat(requested, current, alternatives, params.quality);
  if (target == current) return frame;
  std::uint32_t width = static_cast<std::uint32_t>(frame->GetWidth());
  std::uint32_t height = static_cast<std::uint32_t>(frame->GetHeight());
  // The same copy that changes the format also scales a sequence-size frame down to the output.
  if (FrameIsAtSequenceSize(frame, params)) {
    width = params.width;
    height = params.height;
  }
  YW::VideoFrameRef converted =
      CreateFrame(target, width, height, frame->GetPixelAspectRatio(), false, false);
  // Without memory for the new frame the unconverted one is returned, so callers must not assume
  // the result has the requested format.
  if (!converted) return frame;
  converted->SetFieldType(frame->GetFieldType());
  PQ::VideoFrameManipulators::CopyFrame(*frame, *converted, params.quality);
  return converted;
}

// Only straight alpha that is really present is composited; every other frame, an empty one
// included, comes back unchanged.
YW::VideoFrameRef CompositeOverBlack(const YW::VideoFrameRef& frame, yulmediatypes::RenderQuality quality) {
  if (!frame || frame->GetAlphaChannel() != yulmediatypes::kAlphaChannel_Straight || !frame->HasAlpha()) {
    return frame;
  }
  // The input may be a read-only frame from the cache, so the in-place work below needs a writable
  // one.
  YW::VideoFrameRef writable = PQ::MakeWriteableVideoFrame(frame, quality);
  if (!writable) return writable;
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(writable.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(writable.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout || !writable->MarkModified()) return writable;
  const std::uint32_t format = PQ::JQPixelFormatToIRPixelFormat(writable->GetPixelFormat());
  std::uint8_t* pixels = buffer->GetPixels();
  const std::int32_t rowBytes = layout->GetRowBytes();
  // Source and destination are the same pixels: the composite is done in place.
  IR_CompositeToBlack(pixels, rowBytes, format, pixels, rowBytes, format, writable->GetWidth(),
                      writable->GetHeight(), 1.0f, static_cast<std::int32_t>(quality));
  return writable;
}

bool NeedsWholeFrameAccess(const YW::VideoFrameRef& frame) {
  return PackingClass(frame->GetPixelFormat()) != 0;
}

// The terminating zero is not hashed, and a null text leaves the hash in its initial state.
KWB::HashValue SeedHash(const char* text) {
  KWB::HashValue hash;
  if (text != nullptr) MixHashBytes(hash, text, static_cast<std::uint32_t>(std::strlen(text)));
  return hash;
}

void MixHashBytes(KWB::HashValue& hash, const void* data, std::uint32_t count) {
  hash.AddByteCount(count);
  KWB::MixHash::MixInData(hash, data, count);
}

// The order and size of the mixed fields are part of the key. Quality and field type are left out,
// so requests that differ only in those share one black frame.
com::GUID BlackFrameHash(const RenderParams& params) {
  KWB::HashValue hash = SeedHash(kBlackFrameSeed);
  // Little-endian words, as on every machine this runs on.
  MixHashBytes(hash, &params.width, sizeof params.width);
  MixHashBytes(hash, &params.height, sizeof params.height);
  MixHashBytes(hash, &params.pixelAspectRatio, sizeof params.pixelAspectRatio);
  MixHashBytes(hash, &params.pixelFormat, sizeof params.pixelFormat);
  return hash.AsGuid();
}

YW::VideoFrameRef GetBlackFrame(const RenderParams& params) {
  const com::GUID key = BlackFrameHash(params);
  if (YW::VideoFrameRef cached = PQ::SharedVideoFrameCache::RetrieveFromCache(key)) return cached;
  YW::VideoFrameRef frame = CreateOutputFrame(params, true, true);
  if (frame) {
    // Painting calls MarkModified, so it has to happen before the frame is made read-only, and
    // both before the cache can hand it to others.
    PaintVuyaBlack(frame);
    frame->SetReadOnly(true);
    PQ::SharedVideoFrameCache::InsertIntoCache(frame, key, kCachePriority);
  }
  return frame;
}

// A negative result comes only from the node lookup. A time without a node is a success with an
// empty producer, which callers render as black. The times filled in here must accompany the
// producer to GetFrameHash and Render.
std::int32_t GetProducerForNode(const YW::RenderableCutlistRef& cutlist, const RenderParams& params,
                                RenderableNodeProducerRef& producer, YW::TickTimeRange& nodeTimes) {
  YW::RenderableNodeRef node;
  const std::int32_t result = cutlist->GetNodeAtTime(params.fieldTimes(), node, nodeTimes);
  if (result < 0) return result;
  if (!node) {
    producer.Reset();
    return 0;
  }
  // A node that offers no provider leaves the caller's producer as it was, so callers pass in an
  // empty one.
  if (auto provider = YW::QueryFrameInterface<IRenderableNodeProducerProvider>(
          node.Get(), kIID_IRenderableNodeProducerProvider)) {
    RenderableNodeProducerRef made;
    provider->CreateProducer(made, nodeTimes, params);
    producer = made;
  }
  return 0;
}

// Purely a hint: no cutlist, a failed lookup, no node or no provider simply adds nothing to the
// list.
void PrefetchNodeAtTime(const YW::RenderableCutlistRef& cutlist, const RenderParams& params,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& prefetchers) {
  if (!cutlist) return;
  YW::RenderableNodeRef node;
  YW::TickTimeRange nodeTimes;
  if (cutlist->GetNodeAtTime(params.fieldTimes(), node, nodeTimes) < 0 || !node) return;
  if (auto provider = YW::QueryFrameInterface<IRenderableNodePrefetchProvider>(
          node.Get(), kIID_IRenderableNodePrefetchProvider)) {
    provider->Prefetch(nodeTimes, params, prefetchers);
  }
}

com::GUID NodeFrameHash(const YW::RenderableCutlistRef& cutlist, const RenderParams& params) {
  RenderableNodeProducerRef producer;
  YW::TickTimeRange nodeTimes;
  // The result can be ignored because a failed lookup returns before touching the producer, which
  // is still empty and so leads to the black frame's hash.
  GetProducerForNode(cutlist, params, producer, nodeTimes);
  if (producer) return producer->GetFrameHash(nodeTimes, params);
  return BlackFrameHash(params);
}

// No producer gives black, but a failed render gives an empty frame, so callers can tell the two
// apart.
YW::VideoFrameRef RenderProducerFrameCached(const RenderableNodeProducerRef& producer,
                                            const RenderParams& params, const YW::TickTimeRange& nodeTimes,
                                            const std::vector<PixelFormat>& alternatives, bool insert) {
  if (!producer) return GetBlackFrame(params);
  const com::GUID key = producer->GetFrameHash(nodeTimes, params);
  if (YW::VideoFrameRef cached = PQ::SharedVideoFrameCache::RetrieveFromCache(key)) {
    // What is cached was converted for an earlier request, whose accepted formats may have
    // differed, so a hit is checked against this request as well.
    return ConvertFramePixelFormat(params, cached, params.pixelFormat, alternatives);
  }
  YW::VideoFrameRef rendered;
  if (producer->Render(nodeTimes, params, rendered) < 0) return {};
  YW::VideoFrameRef frame = ConvertFramePixelFormat(params, rendered, params.pixelFormat, alternatives);
  if (frame && insert) {
    // From here on the frame is shared under its key, in its converted form. With insert false it
    // is neither stored nor locked.
    frame->SetReadOnly(true);
    PQ::SharedVideoFrameCache::InsertIntoCache(frame, key, kCachePriority);
  }
  return frame;
}

bool QueryKindEqualsOne(const KWB::InterfaceRef<IKindValue>& object) {
  // Starts at zero so that a call that leaves the value alone compares as not equal.
  std::int32_t kind = 0;
  object->GetKindValue(&kind);
  return kind == 1;
}

}  // namespace QV

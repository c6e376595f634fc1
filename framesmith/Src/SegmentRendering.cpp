/*
 * Turns a render request into video frames, either by drawing a cutlist through a node producer or
 * by fetching and conforming frames from one piece of imported media. For media, the output
 * rectangle is worked out first, then a status image, a nested sequence or the media itself is
 * chosen as the picture. Media frames go through pulldown merging, alpha handling, deinterlacing
 * and a last conversion, in that order, unless the source draws directly into a frame of the
 * wanted size. Nested sequences become child requests run on the current render queue, with
 * results shared through the frame cache and recursion bounded by a depth carried in each request.
 * Frame-level helpers report failure as negative codes, which the segment-level functions turn
 * into exceptions.
 */
#include "framesmith/Inc/SegmentRendering.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/FrameInterpolation.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/SourceFormatMatching.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/Inc/UnpremultiplyFrame.h"

namespace QV {

namespace {

using yulmediatypes::PixelFormat;

// Tested against a format's properties in MediaFormatNeedsProcessing; a format with none of these
// bits skips the geometry comparison there.
constexpr std::uint32_t kLayoutBits = 0x600;
constexpr std::int32_t kCachePriority = 10;
// The media kind whose own rectangle and pixel aspect ratio are used for sizing. Media of another
// kind simply takes the output rectangle.
constexpr std::int32_t kOwnGeometry = 2;

// Reports a broken precondition as std::invalid_argument with the expression as its text, which
// keeps caller mistakes apart from render failures thrown as RenderRequestException.
void Require(bool condition, const char* expression) {
  if (!condition) throw std::invalid_argument(expression);
}

// Matches by full equality against the listed formats, so a 4444 format that is not listed counts
// as false and gets the stricter tests in MediaFormatNeedsProcessing.
bool IsWholePixel4444(const PixelFormat& format) {
  for (const PixelFormat& f :
       {YW::kPixelFormat_BGRA_4444_8u, YW::kPixelFormat_VUYA_4444_8u, YW::kPixelFormat_VUYA_4444_8u_709,
        YW::kPixelFormat_BGRA_4444_16u, YW::kPixelFormat_VUYA_4444_16u, YW::kPixelFormat_BGRA_4444_32f,
        YW::kPixelFormat_VUYA_4444_32f, YW::kPixelFormat_VUYA_4444_32f_709}) {
    if (f == format) return true;
  }
  return false;
}

// Returns 0.0 for a ratio without positive terms, which avoids dividing by zero and lets callers
// test "greater than 0" for a usable shape.
double Ratio(const yulmediatypes::PixelAspectRatio& r) {
  return r.numerator > 0 && r.denominator > 0 ? static_cast<double>(r.numerator) / r.denominator : 0.0;
}

// A side as a pixel count: finite, rounded, held within 0 .. the largest.
std::int64_t Side(double value) {
  // Written as a negated comparison so that NaN also ends up as 0; "value <= 0.0" would let it
  // through to the cast.
  if (!(value > 0.0)) return 0;
  // The limit is applied before the cast because converting a double that is too large for the
  // integer type is undefined. The cast truncates, so callers add 0.5 to round: 719.6 becomes
  // 720.1 and then 720.
  if (value >= kMaxMediaRectSide) return kMaxMediaRectSide;
  return static_cast<std::int64_t>(value);
}

// The media's rectangle scaled by the request's render scale, at 0, 0.
KWB::ParamRect ScaledMediaRect(const RenderFrameRequest& request, const JQ::FrameRect& media) {
  const double scale = request.renderScale();
  // Sides are subtracted as doubles so that extreme coordinates cannot overflow an int. A
  // 1920x1080 rectangle at scale 0.5 gives 960.5 and 540.5, hence 960x540.
  return {0, 0,
          static_cast<std::int32_t>(Side((media.right - static_cast<double>(media.left)) * scale + 0.5)),
          static_cast<std::int32_t>(Side((media.bottom - static_cast<double>(media.top)) * scale + 0.5))};
}

// Renders what the cutlist of some segments shows.
class SegmentsProducer : public YW::CountedObject<IRenderableNodeProducer, kIID_IRenderableNodeProducer> {
 public:
  explicit SegmentsProducer(YW::RenderableCutlistRef cutlist) : cutlist_(std::move(cutlist)) {}
  // Resolves the cutlist to a producer for these parameters, then renders that producer through
  // the cache. The tick range argument is ignored; the times passed on are those that came back
  // with the producer.
  std::int32_t Render(const YW::TickTimeRange&, const RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    RenderableNodeProducerRef producer;
    YW::TickTimeRange nodeTimes;
    const std::int32_t found = GetProducerForNode(cutlist_, params, producer, nodeTimes);
    if (found < 0) return found;
    frame = RenderProducerFrameCached(producer, params, nodeTimes, {params.pixelFormat}, false);
    // An empty frame is turned into an error code here, so a caller that sees 0 can rely on having
    // a frame.
    return frame ? 0 : kRenderResult_Failed;
  }
  // Hashes the same cutlist and parameters that Render draws from, again without the tick range,
  // so the two must change together.
  com::GUID GetFrameHash(const YW::TickTimeRange&, const RenderParams& params) override {
    return NodeFrameHash(cutlist_, params);
  }

 private:
  YW::RenderableCutlistRef cutlist_;
};

}  // namespace

// Null segments give an empty producer, and segments without a cutlist do too, through the check
// in MakeCutlistProducer.
RenderableNodeProducerRef MakeSegmentsProducer(const KWB::InterfaceRef<JQ::IVideoSegments>& segments) {
  if (!segments) return {};
  return MakeCutlistProducer(segments->GetRenderableCutlist());
}

RenderableNodeProducerRef MakeCutlistProducer(YW::RenderableCutlistRef cutlist) {
  if (!cutlist) return {};
  return RenderableNodeProducerRef(new SegmentsProducer(std::move(cutlist)));
}

// Draws the request's producer, or black when it has none. Bad arguments throw, while a producer
// that yields nothing results in an empty frame, so callers must check the result.
YW::VideoFrameRef RenderSegment(const RenderFrameRequest& request, const PixelFormat& format) {
  Require(format != YW::kPixelFormat_Invalid, "inPixelFormat != YW::kPixelFormat_Invalid");
  Require(request.key() != com::GUID{}, "mKey != KWB::Guid()");
  const RenderParams params = request.BuildRenderParams();
  const RenderableNodeProducerRef& producer = request.setup().producer;
  YW::VideoFrameRef frame = producer ? RenderProducerFrameCached(producer, params, request.nodeTimes(),
                                                                 request.setup().requestedFormats, false)
                                     : GetBlackFrame(params);
  // Compositing is skipped for an empty frame, because there is nothing to lay over black.
  if (frame && request.setup().compositeOnBlack) frame = CompositeOverBlack(frame, params.quality);
  return frame;
}

// Answers whether the media's frames need work before they can serve as this request's output in
// the given format. The tests run from what the source can deliver, through time, field and alpha
// settings, to geometry; the first one that settles the matter returns.
bool MediaFormatNeedsProcessing(const RenderFrameRequest& request, const JQ::ImportedVideoSegmentNode& node,
                                const PixelFormat& format, double speed) {
  if (!node.GetMedia()) throw KWB::NullInterfaceException();
  const KWB::InterfaceRef<JQ::IVideoStreamFormat>& stream = node.GetVideoStream();
  // Media without its own geometry is judged by format alone: 8-bit BGRA passes as it is and other
  // formats need processing.
  if (stream->GetMediaKind() != kOwnGeometry) return format != YW::kPixelFormat_BGRA_4444_8u;
  const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source = stream->GetVideoSource();
  std::vector<PixelFormat> offered;
  source->GetStandardPixelFormats(offered);
  // 8-bit BGRA counts as deliverable even if the source does not list it. RenderDirectly extends
  // its list in the same way, and the two must agree or this answer would not match what is
  // rendered.
  if (std::find(offered.begin(), offered.end(), YW::kPixelFormat_BGRA_4444_8u) == offered.end()) {
    offered.push_back(YW::kPixelFormat_BGRA_4444_8u);
  }
  if (std::find(offered.begin(), offered.end(), format) == offered.end() &&
      !SourceCanDeliver(format, offered)) {
    return true;
  }
  const auto& setup = request.setup();
  // The listed 4444 formats skip this group of tests. For the others, a speed change or a frame
  // rate mismatch matters only from high quality up: speed 2.0 needs processing at high quality,
  // but below that it does not by itself.
  if (!IsWholePixel4444(format)) {
    const bool highQuality = setup.renderQuality >= yulmediatypes::kRenderQuality_High;
    if (node.GetReverseFieldDominance() || node.GetLowSpeedDeinterlace() || (speed != 1.0 && highQuality) ||
        node.GetFieldProcessing() != 0 || setup.deinterlace || node.GetInvertAlpha() ||
        (highQuality && !setup.noTimeRemap && stream->GetMediaFrameRate() != setup.frameRate)) {
      return true;
    }
  }
  if ((format.properties & kLayoutBits) == 0) return false;
  const JQ::FrameRect media = stream->GetMediaFrameRect();
  const KWB::ParamRect scaled = ScaledMediaRect(request, media);
  const KWB::ParamRect mediaRect{media.left, media.top, media.right, media.bottom};
  // The scaled media must land exactly on the output rectangle, position included. As the scaled
  // rectangle starts at 0, 0, an output placed elsewhere needs processing.
  if (scaled != setup.outputRect) return true;
  if (stream->GetMediaPixelAspectRatio() != setup.outputPixelAspectRatio) return true;
  const yulmediatypes::FieldType mediaField = stream->GetMediaFieldType();
  // Field order is compared only when the request names one and the media's is known; a request
  // value of 0 or an unknown media field leaves the question open.
  if (setup.fieldType != 0 && mediaField != setup.fieldType &&
      mediaField != yulmediatypes::kFieldType_Unknown) {
    return true;
  }
  // Scaling itself also counts as processing. Media of 1920x1080 at scale 0.5 may match a 960x540
  // output above, yet it differs from its own rectangle here and returns true; at scale 1 with its
  // origin at 0, 0 it returns false.
  return mediaRect != scaled;
}

// The rectangle is both input and output: its left and top are kept as the origin when the clip is
// scaled to the frame size, and replaced in the other branches. Callers must therefore set them
// beforehand.
void ComputeMediaFrameRect(const RenderFrameRequest& request, const JQ::ImportedVideoSegmentNode& node,
                           float sx, float sy, KWB::ParamRect& rect) {
  if (!node.GetMedia()) throw KWB::NullInterfaceException();
  const KWB::InterfaceRef<JQ::IVideoStreamFormat>& stream = node.GetVideoStream();
  const auto& setup = request.setup();
  const JQ::FrameRect media = stream->GetMediaFrameRect();
  const double mw = media.right - static_cast<double>(media.left);
  const double mh = media.bottom - static_cast<double>(media.top);
  const double mediaRatio = Ratio(stream->GetMediaPixelAspectRatio());
  const double outputRatio = Ratio(setup.outputPixelAspectRatio);
  std::int64_t originX = rect.left;
  std::int64_t originY = rect.top;
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Sizes and shapes come from files: without a positive one there is
  // nothing to scale by, and the media fills the output.
  const bool usable = mw > 0 && mh > 0 && mediaRatio > 0 && outputRatio > 0;
  if (stream->GetMediaKind() != kOwnGeometry || !usable) {
    originX = setup.outputRect.left;
    originY = setup.outputRect.top;
    width = setup.outputRect.Width();
    height = setup.outputRect.Height();
  } else if (node.GetScaleToFrameSize()) {
    const double sourceRatio = Ratio(setup.sourcePixelAspectRatio);
    const double rh = static_cast<double>(setup.sourceRect.Height()) / mh;
    const double rw = sourceRatio * static_cast<double>(setup.sourceRect.Width()) / (mediaRatio * mw);
    // The smaller of the two ratios keeps the whole picture inside the source rectangle.
    // Square-pixel media of 1440x1080 in a square-pixel 1920x1080 sequence has rh = 1 and rw =
    // 1.333, so r = 1; with sx and sy at 0.5 the result is 720x540.
    const double r = std::min(rw, rh);
    width = Side(mediaRatio * mw * r * sx / outputRatio + 0.5);
    height = Side(mh * r * sy + 0.5);
  } else {
    // Width is corrected for the difference in pixel shape while height is not. Media 720 wide
    // with 10:11 pixels shown on square ones has k = 0.909, giving 654.5 and, after rounding, 655.
    const double k = static_cast<float>(mediaRatio / outputRatio);
    originX = media.left;
    originY = media.top;
    width = Side(mw * sx * k + 0.5);
    height = Side(mh * sy + 0.5);
    // An odd width is raised by one when the output width is even and there is room below both the
    // media and output widths. In the example above, 655 becomes 656 for a 1920-wide output.
    if (width % 2 != 0 && setup.outputRect.Width() % 2 == 0 && width < mw &&
        width < setup.outputRect.Width()) {
      ++width;
    }
  }
  // Guarantees a frame that can be created even when rounding gave 0: at least 2 wide and 1 high.
  width = std::clamp<std::int64_t>(width, 2, kMaxMediaRectSide);
  height = std::clamp<std::int64_t>(height, 1, kMaxMediaRectSide);
  // The origin is held low enough that adding the largest side still fits in 32 bits, which makes
  // the narrowing casts below lossless.
  originX = std::clamp<std::int64_t>(originX, INT32_MIN, INT32_MAX - kMaxMediaRectSide);
  originY = std::clamp<std::int64_t>(originY, INT32_MIN, INT32_MAX - kMaxMediaRectSide);
  rect.left = static_cast<std::int32_t>(originX);
  rect.top = static_cast<std::int32_t>(originY);
  rect.right = static_cast<std::int32_t>(originX + width);
  rect.bottom = static_cast<std::int32_t>(originY + height);
}

namespace {

constexpr auto kWritableQuality = yulmediatypes::kRenderQuality_Full;

// A writable frame of `frame`, or empty (when no copy can be made).
YW::VideoFrameRef Writable(const YW::VideoFrameRef& frame) {
  return PQ::MakeWriteableVideoFrame(frame, kWritableQuality);
}

// Has the source draw into a newly created frame of the final size, then converts it if the source
// could not draw in the wanted format. The output reference is assigned only on success, so a
// failure leaves the caller's frame untouched.
std::int32_t RenderDirectly(const RenderFrameRequest& request, const JQ::ImportedVideoSegmentNode& node,
                            JQ::Deprecated::IVideoSource& source, std::int32_t width, std::int32_t height,
                            const PixelFormat& format, yulmediatypes::TickTime time,
                            yulmediatypes::FieldType fieldType, const MediaFrameOptions& options,
                            YW::VideoFrameRef& out) {
  const auto& setup = request.setup();
  std::vector<PixelFormat> offered;
  source.GetStandardPixelFormats(offered);
  if (std::find(offered.begin(), offered.end(), YW::kPixelFormat_BGRA_4444_8u) == offered.end()) {
    offered.push_back(YW::kPixelFormat_BGRA_4444_8u);
  }
  // The wanted format is used when offered, which saves the conversion at the end; otherwise
  // SourceFormatFor picks a substitute from the same list.
  const PixelFormat renderFormat = std::find(offered.begin(), offered.end(), format) != offered.end()
                                       ? format
                                       : SourceFormatFor(format, offered);
  YW::VideoFrameRef rendered;
  std::int32_t result =
      PQ::CreateVideoFrame(rendered, renderFormat, width, height, setup.outputPixelAspectRatio, false, false);
  if (result < 0) return result;
  rendered->SetFieldType(fieldType);
  result =
      source.GetFrame(time, YW::BinaryData(), setup.rangeStart, setup.rangeEnd, rendered, setup.renderQuality,
                      static_cast<std::int32_t>(fieldType), options.singleField, node.GetIgnoreAlpha(),
                      node.GetInvertAlpha(), node.GetRemovePulldown(), options.speed);
  if (result < 0) return result;
  // When alpha is ignored there is nothing to divide the colours by, so this step is left out.
  // Alpha inversion was already requested from the source in GetFrame.
  if (!node.GetIgnoreAlpha()) {
    JQ::IVideoStreamFormat& stream = *node.GetVideoStream();
    rendered =
        UnpremultiplyFrame(rendered, stream.GetAlphaKind(), stream.GetMatteColor(), setup.renderQuality);
  }
  if (renderFormat == format) {
    out = rendered;
    return 0;
  }
  YW::VideoFrameRef converted;
  result = PQ::CreateVideoFrame(converted, format, width, height, setup.outputPixelAspectRatio, false, false);
  if (result < 0) return result;
  converted->SetFieldType(static_cast<yulmediatypes::FieldType>(setup.fieldType));
  result = PQ::VideoFrameManipulators::CopyFrame(*rendered, *converted, setup.renderQuality);
  if (result < 0) return result;
  // Alpha information is carried over from the rendered frame explicitly, since the converted one
  // was created without it.
  converted->SetAlphaChannel(rendered->GetAlphaChannel());
  out = converted;
  return 0;
}

}  // namespace

// Fetches one media frame from the source's cache and brings it to the size, pixel shape and
// format asked for. Sources that draw directly are handed to RenderDirectly, either at once or
// when the cached fetch says so. Returns 0 with a frame, or a negative code.
std::int32_t RenderMediaFrame(const RenderFrameRequest& request, const JQ::ImportedVideoSegmentNode& node,
                              const KWB::ParamRect& rect, const PixelFormat& format,
                              yulmediatypes::TickTime time, yulmediatypes::FieldType fieldType,
                              YW::VideoFrameRef& out, const MediaFrameOptions& options) {
  const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source = node.GetVideoStream()->GetVideoSource();
  if (!source) throw KWB::NullInterfaceException();
  const auto width = static_cast<std::int32_t>(rect.Width());
  const auto height = static_cast<std::int32_t>(rect.Height());
  const auto& setup = request.setup();
  if (fieldType == yulmediatypes::kFieldType_Any)
    fieldType = static_cast<yulmediatypes::FieldType>(setup.fieldType);
  const bool singleField = options.singleField && source->WillDeinterlace();
  if (source->GetDirectSourceVideo(0)) {
    return RenderDirectly(request, node, *source, width, height, format, time, fieldType, options, out);
  }
  bool split = false;
  if (node.GetRemovePulldown()) {
    // Maps the time to the matching 29.97 frame of the pulldown cadence. The split flag says that
    // the picture is spread over two frames, which the merge below puts together.
    time = yulmediatypes::MapPulldownFrameTo2997Frame(time, source->GetFrameRate(),
                                                      source->GetPulldownCadence(), &split);
  }
  JQ::FrameFormat wanted;
  wanted.pixelFormat = format;
  wanted.rect = {0, 0, width, height};
  wanted.pixelAspectRatio = setup.outputPixelAspectRatio;
  wanted.fieldType = fieldType;
  wanted.renderQuality = setup.renderQuality;
  // Merging and deinterlacing work on separate lines of a frame, so resizing first would blend
  // lines of different fields. The conversion at the end brings the result to the requested size.
  if (singleField || split) {
    // Processed at the media's own size first.
    wanted.rect = source->GetFrameBounds();
    wanted.pixelAspectRatio = source->GetPixelAspectRatio();
  }
  // Negotiation comes before either fetch, and both fetches use the same description, so the two
  // frames of a pulldown merge are asked for alike.
  source->NegotiateFrameFormat(wanted);
  YW::VideoFrameRef frame;
  std::int32_t result = source->GetCachedFrame(time, wanted, YW::BinaryData(), frame);
  if (result == kSourceRendersDirectly) {
    return RenderDirectly(request, node, *source, width, height, format, time, fieldType, options, out);
  }
  if (result < 0) return result;
  // A successful call may still bring no frame; it is reported as unavailable so that the code
  // below can dereference without checks.
  if (!frame) return kRenderResult_Unavailable;
  if (frame->GetFieldType() != fieldType) {
    // The frame comes from a cache and may be shared, so a writable one is obtained before each
    // change. Skipping this would alter the picture for other users of it.
    if (!(frame = Writable(frame))) return PQ::kResult_NotWritable;
    frame->SetFieldType(fieldType);
  }
  if (split) {
    YW::VideoFrameRef earlier;
    // The other half of a split picture lies one media frame earlier.
    result = source->GetCachedFrame(time - source->GetFrameRate().GetTicksPerFrame(), wanted,
                                    YW::BinaryData(), earlier);
    if (result < 0) return result;
    if (!earlier) return kRenderResult_Unavailable;
    if (!(frame = Writable(frame))) return PQ::kResult_NotWritable;
    result = PQ::VideoFrameManipulators::MergePulldownFrames(*frame, *earlier);
    if (result < 0) return result;
  }
  const auto interlaced = [](const YW::VideoFrameRef& f) {
    return f->GetFieldType() == yulmediatypes::kFieldType_UpperFirst ||
           f->GetFieldType() == yulmediatypes::kFieldType_LowerFirst;
  };
  // Once pulldown is removed the picture is no longer made of two moments in time, so an
  // interlaced mark is replaced; left in place, it would affect the field type chosen during
  // conversion below.
  if (node.GetRemovePulldown() && interlaced(frame)) {
    if (!(frame = Writable(frame))) return PQ::kResult_NotWritable;
    frame->SetFieldType(yulmediatypes::kFieldType_Progressive);
  }
  if (node.GetIgnoreAlpha()) {
    if (!(frame = Writable(frame))) return PQ::kResult_NotWritable;
    if ((result = PQ::VideoFrameManipulators::OpaqueAlpha(*frame)) < 0) return result;
  } else {
    // Inversion must come before unpremultiplying, which depends on the alpha values; the other
    // order would divide the colours by the wrong alpha.
    if (node.GetInvertAlpha()) {
      if (!(frame = Writable(frame))) return PQ::kResult_NotWritable;
      if ((result = PQ::VideoFrameManipulators::InvertAlpha(*frame)) < 0) return result;
    }
    JQ::IVideoStreamFormat& stream = *node.GetVideoStream();
    frame = UnpremultiplyFrame(frame, stream.GetAlphaKind(), stream.GetMatteColor(), setup.renderQuality);
  }
  if (singleField) {
    if (!(frame = Writable(frame))) return PQ::kResult_NotWritable;
    if ((result = PQ::VideoFrameManipulators::DeinterlaceVideoFrame(frame, 0)) < 0) return result;
  }
  // A frame that already fits is returned without a copy. With acceptNative set, size and pixel
  // shape must still match, but the pixel format may differ from the one asked for, so such
  // callers must read it from the frame.
  if (frame->GetWidth() == width && frame->GetHeight() == height &&
      frame->GetPixelAspectRatio() == setup.outputPixelAspectRatio &&
      (options.acceptNative || frame->GetPixelFormat() == format)) {
    out = frame;
    return 0;
  }
  YW::VideoFrameRef conformed;
  result = PQ::CreateVideoFrame(conformed, format, width, height, setup.outputPixelAspectRatio, false, false);
  if (result < 0) return result;
  conformed->SetAlphaChannel(frame->GetAlphaChannel());
  conformed->SetFieldType(frame->GetFieldType());
  // A resized interlaced frame takes the request's field type if it has one, instead of the
  // media's own order.
  if ((frame->GetWidth() != width || frame->GetHeight() != height) && interlaced(frame) &&
      setup.fieldType != 0) {
    conformed->SetFieldType(static_cast<yulmediatypes::FieldType>(setup.fieldType));
  }
  if ((result = PQ::VideoFrameManipulators::CopyFrame(*frame, *conformed, setup.renderQuality)) < 0)
    return result;
  out = conformed;
  return 0;
}

// Picks the picture for one clip: a status image, a nested sequence or the media itself. Failures
// are thrown, and the flags tell the caller which path was taken.
YW::VideoFrameRef RenderMediaSegment(const RenderFrameRequest& request,
                                     const std::shared_ptr<const JQ::ImportedVideoSegmentNode>& node,
                                     const MediaRenderState& state, const PixelFormat& format,
                                     MediaRenderFlags& flags) {
  Require(state.time >= 0, "inRenderState.time >= yulmediatypes::kTime_Zero");
  Require(format != YW::kPixelFormat_Invalid, "inPixelFormat != YW::kPixelFormat_Invalid");
  if (!node) throw KWB::NullInterfaceException();
  const auto& setup = request.setup();
  const KWB::InterfaceRef<JQ::IVideoStreamFormat>& stream = node->GetVideoStream();
  if (!node->GetMedia() || !stream) throw KWB::NullInterfaceException();
  const KWB::InterfaceRef<JQ::IVideoSegments> nested = stream->GetSegments();

  KWB::ParamRect rect;
  ComputeMediaFrameRect(request, *node, request.renderScale(), request.renderScale(), rect);

  const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info = node->GetMediaInfo();
  // Missing information gives the offline image and pending information gives the pending one,
  // both at the clip's computed size. This comes before the source is demanded, so such media
  // shows an image instead of throwing.
  if (!info || info->IsPending()) {
    return StaticImageFactory::LoadImage(
        info ? kImage_MediaPending : kImage_MediaOffline, static_cast<std::uint32_t>(rect.Width()),
        static_cast<std::uint32_t>(rect.Height()), format, setup.outputPixelAspectRatio, setup.renderQuality);
  }
  const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source = stream->GetVideoSource();
  if (!source) throw KWB::NullInterfaceException();
  const bool kindOne = stream->GetSourceKind() == 1;
  if (kindOne) flags[2] = 1;

  // Segments that are the request's own are not nested again, which would start the same render
  // over. Bit 1 of the render flags allows nesting for any source, bit 2 only for source kind 1.
  if (nested && nested.Get() != setup.segments.Get() &&
      ((setup.renderFlags & 1) != 0 || ((setup.renderFlags & 2) != 0 && kindOne))) {
    return RenderNestedSegment(request, nested, state.time, state.rangeStart, state.rangeEnd, rect, format,
                               state.speed, setup.frameRate, false, false);
  }

  // Written straight into the caller's frame when it can take the picture
  // where it belongs.
  const YW::VideoFrameRef& destination = state.destination;
  // The destination is written only below high quality, and only if it is writable, not held by
  // the cache, of the same format and large enough to contain the rectangle. Otherwise the
  // rendered frame is returned on its own.
  const bool inPlace = setup.renderQuality < yulmediatypes::kRenderQuality_High && destination &&
                       !destination->IsReadOnly() && !destination->IsCached() &&
                       destination->GetPixelFormat() == format &&
                       destination->ContainsRect({rect.left, rect.top, rect.right, rect.bottom});

  double speed = state.speed;
  yulmediatypes::TickTime time = state.time;
  yulmediatypes::TickTime start = state.rangeStart;
  yulmediatypes::TickTime end = state.rangeEnd;
  // Moves the time, its range and the speed from clip to media terms together, so that they stay
  // consistent. With a factor of 2.0, time 1000 in range 500 to 1500 becomes 2000 in range 1000 to
  // 3000, and speed 1.0 becomes 2.0.
  if (!setup.noTimeRemap) {
    const double factor = node->GetSpeedFactor();
    speed *= factor;
    time = static_cast<yulmediatypes::TickTime>(std::llround(static_cast<double>(time) * factor));
    start = static_cast<yulmediatypes::TickTime>(std::llround(static_cast<double>(start) * factor));
    end = static_cast<yulmediatypes::TickTime>(std::llround(static_cast<double>(end) * factor));
  }
  YW::VideoFrameRef frame;
  const std::int32_t result =
      RenderImportedSegmentFrame(request, node, rect, format, time, start, end, speed, frame);
  if (result < 0) throw RenderRequestException(result);
  if (!inPlace || !frame) return frame;
  // Only a frame actually written is reported so; one the destination
  // refuses goes back as it is.
  const YW::Rect from = frame->GetBounds();
  if (PQ::VideoFrameManipulators::CopyRect(*frame, from, *destination,
                                           {rect.left, rect.top, rect.right, rect.bottom},
                                           yulmediatypes::kRenderQuality_Full, 3) < 0) {
    return frame;
  }
  // Tells the caller that the returned frame is its own destination, already filled, and needs no
  // further copy.
  flags[0] = 1;
  return destination;
}

// Builds a child request from the parent's settings, with its own time, range, size and format,
// and runs it on the current queue unless the cache already holds the result. Returns an empty
// frame when there is no current queue or the request yields nothing.
YW::VideoFrameRef RenderNestedSegment(const RenderFrameRequest& parent,
                                      const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                                      yulmediatypes::TickTime time, yulmediatypes::TickTime rangeStart,
                                      yulmediatypes::TickTime rangeEnd, const KWB::ParamRect& outputRect,
                                      const PixelFormat& format, double speed,
                                      const yulmediatypes::FrameRate& frameRate, bool noTimeRemap,
                                      bool deinterlaceAtFull) {
  Require(time >= 0, "inTime >= yulmediatypes::kTime_Zero");
  Require(format != YW::kPixelFormat_Invalid, "inPixelFormat != YW::kPixelFormat_Invalid");
  const std::shared_ptr<RenderFrameQueue> queue = RenderFrameQueue::Current();
  if (!queue) return {};
  const auto& up = parent.setup();
  // A sequence inside its own clips, however far round, ends here.
  if (up.nestingDepth >= kMaxNestingDepth) throw RenderRequestException(kRenderResult_Unavailable);

  RenderFrameRequest::Setup setup;
  setup.time = time;
  setup.frameRate = frameRate;
  // Without segments the child keeps the parent's source geometry, so scaling to the frame size
  // still has something to measure against.
  if (segments) {
    const JQ::FrameRect bounds = segments->GetBounds();
    setup.sourceRect = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    setup.sourcePixelAspectRatio = segments->GetPixelAspectRatio();
  } else {
    setup.sourceRect = up.sourceRect;
    setup.sourcePixelAspectRatio = up.sourcePixelAspectRatio;
  }
  setup.segments = segments;
  setup.cutlistProvider = KWB::InterfaceRef<KWB::KWBUnknown>(segments.Get());
  setup.renderQuality = up.renderQuality;
  // Full quality wins when asked for, then the parent's own setting if it deinterlaces; -1 is used
  // when neither applies.
  setup.deinterlaceQuality = deinterlaceAtFull ? static_cast<std::int32_t>(yulmediatypes::kRenderQuality_Full)
                             : up.deinterlace  ? up.deinterlaceQuality
                                               : -1;
  setup.outputRect = outputRect;
  setup.outputPixelAspectRatio = up.outputPixelAspectRatio;
  setup.requestedFormats = {format};
  setup.fieldType = up.fieldType;
  setup.deinterlace = deinterlaceAtFull || up.deinterlace;
  setup.renderFlags = up.renderFlags;
  setup.priority = up.priority;
  setup.clientTag = up.clientTag;
  setup.caller = up.caller;
  setup.requestId = -1;
  setup.speed = speed;
  // The finished frame is inserted into the cache at the end of this function, so the request is
  // told not to do it as well.
  setup.noCacheInsert = true;
  setup.noTimeRemap = noTimeRemap;
  setup.rangeStart = rangeStart;
  setup.rangeEnd = rangeEnd;
  // Each level adds one, which is what makes the depth check above stop a sequence that contains
  // itself.
  setup.nestingDepth = up.nestingDepth + 1;
  // The setup is moved from here on, so anything the child needs must be filled in before this
  // line. The lookup and the insertion both use this request's key.
  RenderFrameRequest nested(std::move(setup));
  if (YW::VideoFrameRef hit = PQ::SharedVideoFrameCache::RetrieveFromCache(nested.key())) return hit;
  const std::int32_t result = queue->ProcessRequest(nested);
  if (result < 0) throw RenderRequestException(result);
  YW::VideoFrameRef frame = nested.GetResultFrame();
  if (!frame) return {};
  // Marked read-only before it is shared, since later hits receive the same cached picture;
  // RenderMediaSegment refuses to write into such a frame.
  frame->SetReadOnly(true);
  PQ::SharedVideoFrameCache::InsertIntoCache(frame, nested.key(), kCachePriority);
  return frame;
}

}  // namespace QV

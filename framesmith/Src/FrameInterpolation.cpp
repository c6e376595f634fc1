/*
 * Renders one output frame of an imported video segment at a media time.
 * RenderImportedSegmentFrame gathers the request into a Context and tries the simple cases first:
 * special pixel formats, deinterlaced requests, stills and matching rates. SelectFieldProcessing
 * turns the node's settings into a mode number that DirectPath carries out. When the rates differ,
 * the frame is either blended by BlendAround or woven from the nearest media fields with
 * CopyField. A frame's field order label matters throughout, since it decides which rows count as
 * the first field.
 */
#include "framesmith/Inc/FrameInterpolation.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/BlendSamples.h"
#include "framesmith/Inc/FrameBlend.h"
#include "framesmith/Inc/SegmentRendering.h"

namespace QV {

namespace {

using yulmediatypes::FieldType;
using yulmediatypes::FrameRate;
using yulmediatypes::TickTime;

constexpr std::uint32_t kLayoutBits = 0x600;
constexpr auto kWritable = yulmediatypes::kRenderQuality_Full;

bool Interlaced(std::uint32_t field) { return field == 1 || field == 2; }

FieldType OtherOrder(FieldType field) {
  if (field == yulmediatypes::kFieldType_UpperFirst) return yulmediatypes::kFieldType_LowerFirst;
  if (field == yulmediatypes::kFieldType_LowerFirst) return yulmediatypes::kFieldType_UpperFirst;
  return field;
}

// Halves the duration of a frame, so the rate doubles: a 1000-tick frame gives a 500-tick grid
// with one step for each field.
FrameRate Halved(const FrameRate& rate) { return FrameRate::Create(rate.GetTicksPerFrame() / 2); }

// The media's field order, kFieldType_Any meaning the request's.
FieldType MediaField(const JQ::IVideoStreamFormat& stream, const RenderFrameRequest& request) {
  FieldType field = const_cast<JQ::IVideoStreamFormat&>(stream).GetMediaFieldType();
  if (field == yulmediatypes::kFieldType_Any) field = static_cast<FieldType>(request.setup().fieldType);
  return field;
}

// Recognises standard-definition and 1080-line sizes commonly used for interlaced video; 1280x720
// does not match. Widening to 64 bits before subtracting keeps extreme rectangles from
// overflowing.
bool IsFieldBasedSize(const JQ::FrameRect& r) {
  const std::int64_t w = std::int64_t{r.right} - r.left;
  const std::int64_t h = std::int64_t{r.bottom} - r.top;
  return (w == 720 && (h == 480 || h == 486 || h == 576)) || (h == 1080 && (w == 1920 || w == 1440));
}

// The frame to change: writable, with `field` set.
YW::VideoFrameRef WithFieldType(const YW::VideoFrameRef& frame, FieldType field) {
  // An empty frame or one already labelled correctly comes back as it is, not necessarily
  // writable, so callers that go on to change pixels call MakeWriteableVideoFrame first.
  if (!frame || frame->GetFieldType() == field) return frame;
  YW::VideoFrameRef writable = PQ::MakeWriteableVideoFrame(frame, kWritable);
  if (writable) writable->SetFieldType(field);
  return writable;
}

// Lines smoothed [1 2 1] / 4 into a new progressive frame; 8-bit 4:4:4:4
// frames only, others keep their lines.
YW::VideoFrameRef VerticalSmooth(const YW::VideoFrameRef& frame) {
  YW::VideoFrameRef smooth;
  if (frame->CreateCompatibleFrame(smooth, frame->GetWidth(), frame->GetHeight()) < 0 || !smooth)
    return frame;
  auto sourceBuffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto sourceLayout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(smooth.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(smooth.Get(), YW::kIID_IVideoFrameLayout);
  if (!sourceBuffer || !sourceLayout || !buffer || !layout) return frame;
  const std::int32_t height = frame->GetHeight();
  const std::int32_t bytes = frame->GetWidth() * sourceLayout->GetBytesPerPixel();
  const bool eightBit4444 = sourceLayout->GetBytesPerPixel() == 4 && sourceLayout->GetPlaneCount() == 1;
  for (std::int32_t y = 0; y < height; ++y) {
    // Rows past the top or bottom edge are replaced by the edge row itself, so row 0 becomes (3 *
    // row0 + row1 + 2) / 4. Results go to a separate frame because each source row is read again
    // for its neighbours.
    const std::uint8_t* above =
        sourceBuffer->GetPixels() + std::int64_t{std::max(y - 1, 0)} * sourceLayout->GetRowBytes();
    const std::uint8_t* row = sourceBuffer->GetPixels() + std::int64_t{y} * sourceLayout->GetRowBytes();
    const std::uint8_t* below =
        sourceBuffer->GetPixels() + std::int64_t{std::min(y + 1, height - 1)} * sourceLayout->GetRowBytes();
    std::uint8_t* out = buffer->GetPixels() + std::int64_t{y} * layout->GetRowBytes();
    if (!eightBit4444) {
      std::memcpy(out, row, static_cast<std::size_t>(bytes));
      continue;
    }
    // Adding 2 rounds to nearest: 10, 20 and 32 give (10 + 40 + 32 + 2) / 4 = 21. The largest sum,
    // 1022, still gives 255, so the cast loses nothing.
    for (std::int32_t i = 0; i < bytes; ++i)
      out[i] = static_cast<std::uint8_t>((above[i] + 2 * row[i] + below[i] + 2) / 4);
  }
  smooth->SetFieldType(yulmediatypes::kFieldType_Progressive);
  smooth->SetAlphaChannel(frame->GetAlphaChannel());
  return smooth;
}

// Holds references to the caller's objects, so it must not outlive the call that made it.
// RenderImportedSegmentFrame fills it by position, so a member added or moved here must be matched
// there. A non-empty `segments` means the stream shows a sequence.
struct Context {
  const RenderFrameRequest& request;
  const JQ::ImportedVideoSegmentNode& node;
  const JQ::IVideoStreamFormat& stream;
  const KWB::ParamRect& rect;
  const yulmediatypes::PixelFormat& format;
  FrameRate mediaRate;
  TickTime rangeStart;
  TickTime rangeEnd;

  std::int32_t Render(TickTime time, FieldType field, YW::VideoFrameRef& out, bool native = false,
                      bool singleField = true, double speed = 1.0) const {
    MediaFrameOptions options;
    options.acceptNative = native;
    options.singleField = singleField && request.setup().deinterlace;
    options.speed = speed;
    return RenderMediaFrame(request, node, rect, format, time, field, out, options);
  }
  FieldType Resolved(FieldType field) const {
    return ResolveFieldType(node, MediaField(stream, request), field);
  }
  // One media frame for a blend or a field pick: the frame at `time`, or
  // for media whose frames hold two instants the field `time` falls in. A
  // stream that shows a sequence renders it as a nested request of its
  // segments at the media's rate, its time as it stands (through the shared
  // frame cache); near the range's ends, where a field has no neighbour on
  // one side, the whole frame is rendered and the field made from it.
  std::int32_t SourceFrame(TickTime time, bool fieldBased, YW::VideoFrameRef& out) const {
    const TickTime at = yulmediatypes::AlignToFrame(time, mediaRate);
    const TickTime frame = mediaRate.GetTicksPerFrame();
    // With 10-tick frames and a range of 0 to 100, the frames at 0, 10 and 90 count as edges: 10 -
    // 10 reaches the start and 90 + 10 reaches the end. The frame at 20 does not.
    const bool atEdge = at + frame >= rangeEnd || at - frame <= rangeStart;
    if (segments) {
      const bool oneField = fieldBased && !atEdge;
      out = RenderNestedSegment(request, segments, fieldBased ? time : at, rangeStart, rangeEnd, rect, format,
                                1.0, mediaRate, true, oneField);
      if (fieldBased && !oneField && out) out = DeinterlaceFrameAtTime(out, time, mediaRate);
      // An empty nested result is still reported as 0, so callers have to test `out` as well as
      // the return value.
      return 0;
    }
    const std::int32_t result =
        Render(at, Resolved(static_cast<FieldType>(request.setup().fieldType)), out, false, false);
    if (result < 0 || !fieldBased || !out) return result;
    out = DeinterlaceFrameAtTime(out, time, mediaRate);
    return 0;
  }
  // The frame at `time` when no sample of a blend weighs anything: the
  // nested sequence's, or the media's own.
  std::int32_t UnblendedFrame(TickTime time, TickTime upper, YW::VideoFrameRef& out) const {
    if (!segments) return SourceFrame(time, false, out);
    out = RenderNestedSegment(request, segments, time, rangeStart, upper, rect, format, 1.0, mediaRate, true,
                              false);
    return 0;
  }
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
};

// Carries out a SelectFieldProcessing mode without interpolating in time: 0 and 1 keep one field,
// 2 renders with default options, 3 and 4 weave two consecutive media frames, 6 and 7 smooth the
// lines, and the rest accept a native frame.
std::int32_t DirectPath(const Context& c, std::int32_t mode, TickTime time, bool kindOne,
                        YW::VideoFrameRef& out) {
  const auto& setup = c.request.setup();
  const FieldType field = c.Resolved(static_cast<FieldType>(setup.fieldType));
  std::int32_t result = 0;
  switch (mode) {
    case 0:
    case 1: {
      result = c.Render(time, field, out, false, false);
      if (result < 0 || !out || out->GetFieldType() == yulmediatypes::kFieldType_Progressive) return result;
      YW::VideoFrameRef writable = PQ::MakeWriteableVideoFrame(out, kWritable);
      if (!writable) return PQ::kResult_NotWritable;
      const FieldType order = writable->GetFieldType();
      const bool lowerFirst = order == yulmediatypes::kFieldType_LowerFirst;
      // Mode 0 makes the choice DeinterlaceFrameAtTime makes for the first half of a frame, mode 1
      // the one for the second half. Upper-first media in mode 0 gives 1, lower-first gives 2, and
      // mode 1 reverses both.
      const std::int32_t keep = (mode == 0) != lowerFirst ? 1 : 2;
      result = PQ::VideoFrameManipulators::DeinterlaceVideoFrame(writable, keep);
      if (result < 0) return result;
      writable->SetFieldType(yulmediatypes::kFieldType_Progressive);
      out = writable;
      return 0;
    }
    case 2:
      return c.Render(time, field, out);
    case 3:
    case 4: {
      const TickTime frame = c.mediaRate.GetTicksPerFrame();
      if (kindOne || frame <= 0 || setup.fieldType == 0) return c.Render(time, field, out);
      // Output frame n is woven from media frames 2n and 2n + 1. For n = 5, `half` has frames
      // twice as long, so `a` is the start of media frame 10 and `b` that of frame 11.
      const std::int64_t n = yulmediatypes::ToFrame64(time, c.mediaRate);
      const FrameRate half = FrameRate::Create(frame * 2);
      const TickTime a = yulmediatypes::AlignToFrame(n * half.GetTicksPerFrame(), half);
      const TickTime b = yulmediatypes::AlignToFrame(a, c.mediaRate) + frame;
      YW::VideoFrameRef first;
      YW::VideoFrameRef second;
      if ((result = c.Render(a, field, first)) < 0) return result;
      if ((result = c.Render(b, field, second)) < 0) return result;
      const auto order = static_cast<FieldType>(setup.fieldType);
      first = WithFieldType(PQ::MakeWriteableVideoFrame(first, kWritable), order);
      second = WithFieldType(PQ::MakeWriteableVideoFrame(second, kWritable), order);
      if (!first || !second) return PQ::kResult_NotWritable;
      // Mode 3 puts the first field of the earlier frame into the later one, which keeps its own
      // second field; mode 4 exchanges the roles.
      result = CopyField(first, second, mode == 3 ? 0 : 1);
      if (result >= 0) out = second;
      return result;
    }
    case 6:
    case 7:
      result = c.Render(time, field, out);
      if (result >= 0 && out) out = VerticalSmooth(out);
      return result;
    default:
      result = c.Render(time, field, out, true);
      if (result >= 0 && out && kindOne && Interlaced(out->GetFieldType())) {
        out = WithFieldType(out, yulmediatypes::kFieldType_Progressive);
      }
      return result;
  }
}

// The blend of the media frames around `time` into one frame (or one field
// of `into`).
std::int32_t BlendAround(const Context& c, TickTime time, double speed, bool fieldBased, bool reverse,
                         bool outputFields, bool secondField, YW::VideoFrameRef& into) {
  const auto& setup = c.request.setup();
  const BlendSamples samples = ComputeBlendSamples(speed, c.mediaRate, fieldBased, time, c.rangeStart,
                                                   c.rangeEnd, setup.frameRate, outputFields);
  (void)reverse;
  std::vector<YW::VideoFrameRef> frames;
  std::vector<double> weights;
  auto add = [&](TickTime at, double weight) -> std::int32_t {
    // A negligible sample is skipped before it costs a render. An empty frame is dropped together
    // with its weight, so `frames` and `weights` stay matched by index.
    if (std::fabs(weight) <= 0.0001) return 0;
    YW::VideoFrameRef frame;
    const std::int32_t result = c.SourceFrame(at, fieldBased, frame);
    if (result < 0) return result;
    if (!frame) return 0;
    frames.push_back(frame);
    weights.push_back(weight);
    return 0;
  };
  for (int i = samples.earlierCount - 1; i >= 0; --i) {
    if (const std::int32_t r = add(samples.earlierTimes[i], samples.earlierWeights[i]); r < 0) return r;
  }
  for (int i = 0; i < samples.laterCount; ++i) {
    if (const std::int32_t r = add(samples.laterTimes[i], samples.laterWeights[i]); r < 0) return r;
  }
  if (frames.empty()) return c.UnblendedFrame(time, c.rangeEnd, into);
  // A frame is made only when the caller brings none. The second-field pass brings the frame of
  // the first pass, whose other field has to survive.
  if (!into) {
    const std::int32_t made = PQ::CreateVideoFrame(into, c.format, static_cast<std::int32_t>(c.rect.Width()),
                                                   static_cast<std::int32_t>(c.rect.Height()),
                                                   setup.outputPixelAspectRatio, true, true);
    if (made < 0 || !into) return made < 0 ? made : kRenderResult_Failed;
    into->SetAlphaChannel(frames.front()->GetAlphaChannel());
  }
  if (!BlendFrames(frames.data(), weights.data(), static_cast<std::int32_t>(frames.size()), into,
                   outputFields, secondField)) {
    return PQ::kResult_Unsupported;
  }
  return 0;
}

}  // namespace

// An order of kFieldType_Any falls back to `requested` as it stands; otherwise reversed dominance
// swaps upper-first and lower-first.
FieldType ResolveFieldType(const JQ::ImportedVideoSegmentNode& node, FieldType field, FieldType requested) {
  if (field == yulmediatypes::kFieldType_Any) return requested;
  return node.GetReverseFieldDominance() ? OtherOrder(field) : field;
}

// Picks a mode from the node's settings, then corrects it for field order and playback direction.
// A negative time throws, and without a video stream no order correction is made.
std::int32_t SelectFieldProcessing(const RenderFrameRequest& request,
                                   const JQ::ImportedVideoSegmentNode& node, TickTime time, double speed,
                                   bool directRender) {
  if (time < 0) throw std::invalid_argument("inTime >= yulmediatypes::kTime_Zero");
  const bool reverseDominance = node.GetReverseFieldDominance();
  const bool lowSpeed = node.GetLowSpeedDeinterlace();
  const bool reversed = speed < 0;
  const std::uint32_t p = node.GetFieldProcessing();
  const auto wanted = static_cast<FieldType>(request.setup().fieldType);
  FieldType source = yulmediatypes::kFieldType_Unknown;
  if (node.GetVideoStream()) source = MediaField(*node.GetVideoStream(), request);
  const bool sourceInterlaced = Interlaced(source);
  if (sourceInterlaced && reverseDominance) source = OtherOrder(source);

  std::int32_t mode = kFieldProcessing_Direct;
  if (Interlaced(wanted)) {
    // A setting of 3 is tested before the low bit because 3 has that bit too; otherwise smoothing
    // would turn into weaving. Low-speed deinterlacing overrides them all.
    if (lowSpeed || p == 2) {
      mode = 0;
    } else if (p == 3) {
      mode = reverseDominance ? 7 : 6;
    } else if ((p & 1) != 0) {
      mode = 3;
    }
    // Exchanges the modes that differ in which field comes first: 0 with 1, 3 with 4 and, if
    // allowed, -1 with 2. Modes 6 and 7 treat both fields alike and stay.
    auto swap = [](std::int32_t m, bool swapDirect) {
      switch (m) {
        case -1:
          return swapDirect ? 2 : -1;
        case 2:
          return swapDirect ? -1 : 2;
        case 0:
          return 1;
        case 1:
          return 0;
        case 3:
          return 4;
        case 4:
          return 3;
        default:
          return m;
      }
    };
    // A differing order and reversed playback each swap the fields, so together they cancel: mode
    // 0 becomes 1, then 0 again. With `directRender` set, the second swap leaves -1 and 2 alone,
    // so a direct mode turned into 2 stays 2.
    if (sourceInterlaced && source != wanted) mode = mode == 2 ? 2 : swap(mode, true);
    if (reversed) mode = swap(mode, !directRender);
  } else {
    if (lowSpeed || p == 2) {
      mode = 0;
    } else if (p == 3) {
      mode = 6;
    } else if ((p & 1) != 0) {
      mode = reverseDominance ? 4 : 3;
    }
    if (reversed && (mode == 0 || mode == 1)) mode = 1 - mode;
  }
  return mode;
}

// Keeps the field showing at `time`, chosen by the parity of its index: with 1000-tick frames,
// 2100 falls in field 4, the first of its frame, and 2600 in field 5, the second. Lower-first
// frames reverse the value passed on. An empty frame gives an empty result.
YW::VideoFrameRef DeinterlaceFrameAtTime(const YW::VideoFrameRef& frame, TickTime time,
                                         const FrameRate& rate) {
  if (!frame) return {};
  const bool second = yulmediatypes::ToFrame64(time, Halved(rate)) % 2 != 0;
  YW::VideoFrameRef copy = PQ::MakeWriteableVideoFrame(frame, kWritable);
  if (!copy) return copy;
  const bool lowerFirst = copy->GetFieldType() == yulmediatypes::kFieldType_LowerFirst;
  PQ::VideoFrameManipulators::DeinterlaceVideoFrame(copy, second != lowerFirst ? 2 : 1);
  copy->SetFieldType(yulmediatypes::kFieldType_Progressive);
  return copy;
}

// Overwrites every other row of `destination` with the same rows of `source`. The rows follow the
// destination's label and the source's is ignored, so callers set that order beforehand. Empty
// frames throw; differing formats or sizes and multi-plane layouts are refused before anything is
// written.
std::int32_t CopyField(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination,
                       std::int32_t field) {
  if (!source || !destination) throw KWB::NullInterfaceException();
  if (source->GetPixelFormat() != destination->GetPixelFormat() ||
      source->GetWidth() != destination->GetWidth() || source->GetHeight() != destination->GetHeight()) {
    return PQ::kResult_Unsupported;
  }
  auto from = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(source.Get(), YW::kIID_IVideoFrameBuffer);
  auto fromLayout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(source.Get(), YW::kIID_IVideoFrameLayout);
  auto to = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(destination.Get(), YW::kIID_IVideoFrameBuffer);
  auto toLayout =
      YW::QueryFrameInterface<YW::IVideoFrameLayout>(destination.Get(), YW::kIID_IVideoFrameLayout);
  if (!from || !fromLayout || !to || !toLayout || fromLayout->GetPlaneCount() != 1 ||
      fromLayout->GetBytesPerPixel() <= 0) {
    return PQ::kResult_Unsupported;
  }
  if (!destination->MarkModified()) return PQ::kResult_NotWritable;
  const bool lowerFirst = destination->GetFieldType() == yulmediatypes::kFieldType_LowerFirst;
  // Upper-first: field 0 starts at row 0 and field 1 at row 1. Lower-first turns this round, so
  // field 0 starts at row 1.
  const std::int32_t firstRow = (field == 0) != lowerFirst ? 0 : 1;
  const std::size_t bytes =
      static_cast<std::size_t>(source->GetWidth()) * static_cast<std::size_t>(fromLayout->GetBytesPerPixel());
  for (std::int32_t y = firstRow; y < source->GetHeight(); y += 2) {
    std::memcpy(to->GetPixels() + std::int64_t{y} * toLayout->GetRowBytes(),
                from->GetPixels() + std::int64_t{y} * fromLayout->GetRowBytes(), bytes);
  }
  return 0;
}

std::int32_t RenderImportedSegmentFrame(const RenderFrameRequest& request,
                                        const std::shared_ptr<const JQ::ImportedVideoSegmentNode>& node,
                                        const KWB::ParamRect& rect, const yulmediatypes::PixelFormat& format,
                                        TickTime time, TickTime rangeStart, TickTime rangeEnd, double speed,
                                        YW::VideoFrameRef& out) {
  if (!node || !node->GetMedia() || !node->GetVideoStream()) throw KWB::NullInterfaceException();
  JQ::IVideoStreamFormat& stream = *node->GetVideoStream();
  const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source = stream.GetVideoSource();
  if (!source) throw KWB::NullInterfaceException();
  const bool kindOne = stream.GetSourceKind() == 1;
  const auto& setup = request.setup();
  const FrameRate mediaRate = stream.GetMediaFrameRate();
  const Context c{
      request, *node, stream, rect, format, mediaRate, rangeStart, rangeEnd, stream.GetSegments()};

  if ((format.properties & kLayoutBits) != 0) {
    return c.Render(time, c.Resolved(static_cast<FieldType>(setup.fieldType)), out, true, true, speed);
  }
  const TickTime aligned = yulmediatypes::AlignToFrame(time, mediaRate);
  // A deinterlaced request, or a held frame exactly on a media frame boundary, needs one field of
  // one media frame. The whole frame is rendered and the field is then chosen by the unaligned
  // `time`.
  if ((setup.deinterlace && setup.deinterlaceQuality != -1) || (speed == 0.0 && aligned == time)) {
    std::int32_t result =
        c.Render(aligned, c.Resolved(static_cast<FieldType>(setup.fieldType)), out, false, false, speed);
    if (result < 0 || !out) return result;
    // DeinterlaceFrameAtTime chooses by the label, so exchanging it makes the other field be kept
    // without moving any rows.
    if (Interlaced(out->GetFieldType()) && node->GetReverseFieldDominance() && speed > 0) {
      out = WithFieldType(out, OtherOrder(out->GetFieldType()));
    }
    out = DeinterlaceFrameAtTime(out, time, mediaRate);
    return 0;
  }

  // A held frame gets a tiny forward speed, because the field rate below divides by the speed.
  const double working = speed == 0.0 ? 0.0001 : speed;
  const std::int32_t mode =
      SelectFieldProcessing(request, *node, time, working, source->GetDirectSourceVideo(0));
  const double streamFps = stream.GetStreamFrameRate().GetFramesPerSecond();
  const double mediaFps = mediaRate.GetFramesPerSecond();
  const double outputFps = setup.frameRate.GetFramesPerSecond();
  // A still (no media or stream rate) has no time to interpolate in.
  if (streamFps <= 0.0 || mediaFps <= 0.0 || outputFps <= 0.0) return DirectPath(c, mode, time, kindOne, out);
  // Compares media frames used per second with the output rate. At speed 1, 30000/1001 into 29.97
  // counts as equal, while 24 into 23.976 differs by 0.024 and may be interpolated.
  const bool ratesDiffer = streamFps * working < 0 || std::fabs(streamFps * working - outputFps) > 0.001;
  const double effective = stream.StreamRateChangesSpeed() ? working * streamFps / mediaFps : working;
  const bool interpolate = effective != 0 && ratesDiffer &&
                           setup.renderQuality >= yulmediatypes::kRenderQuality_High && !kindOne &&
                           !source->GetDirectSourceVideo(0) && mode != 3 && mode != 4 && !setup.noTimeRemap;
  if (!interpolate) return DirectPath(c, mode, time, kindOne, out);

  const FieldType outputField = mode == 0 || mode == 1 ? yulmediatypes::kFieldType_Progressive
                                                       : static_cast<FieldType>(setup.fieldType);
  const FieldType mediaField = MediaField(stream, request);
  // Decides whether a media frame holds two instants. The size test needs a stream above 24.1
  // frames per second, which keeps out film rates such as 24; otherwise an interlaced label counts
  // if the order is known or the stream is not marked progressive.
  const bool fieldBased =
      (outputField != 0 && streamFps > 24.1 && IsFieldBasedSize(source->GetFrameBounds())) ||
      (Interlaced(mediaField) && (stream.IsFieldOrderKnown() || !stream.IsMarkedProgressive()));
  const double absolute = std::fabs(working);
  const bool reverse = working < 0;

  if (node->GetFrameBlend()) {
    if (!Interlaced(outputField))
      return BlendAround(c, time, absolute, fieldBased, reverse, false, false, out);
    // Each field blended at its own instant into one frame.
    const TickTime outputFrame = setup.frameRate.GetTicksPerFrame();
    double fieldFps = 2.0 * mediaFps / absolute;
    TickTime second = time;
    if (yulmediatypes::AlignToFrame(time, setup.frameRate) + outputFrame < rangeEnd) {
      if (absolute < 0.0001) fieldFps = 2.0 * mediaFps;
      const FrameRate fieldRate(fieldFps);
      // The second field lies one output field further in media time. For 25 fps media at speed
      // 0.5 the field rate is 100, so from 120 ms the next field is at 130 ms, or at 110 ms in
      // reverse, where it is held at zero or later.
      const std::int64_t index = yulmediatypes::ToFrame64(time, fieldRate);
      second = reverse ? std::max<std::int64_t>(index - 1, 0) * fieldRate.GetTicksPerFrame()
                       : (index + 1) * fieldRate.GetTicksPerFrame();
    }
    out = {};
    std::int32_t result = BlendAround(c, time, absolute, fieldBased, reverse, true, false, out);
    if (result < 0) return result;
    if (!out) return kRenderResult_Failed;
    // The first pass may return a rendered frame instead of a new one, so it is made writable
    // before the second field is blended into it.
    out = WithFieldType(PQ::MakeWriteableVideoFrame(out, kWritable), outputField);
    return BlendAround(c, second, absolute, fieldBased, reverse, true, true, out);
  }

  // The nearest media field for each output field.
  const FrameRate grid = fieldBased ? Halved(mediaRate) : mediaRate;
  const TickTime gridTicks = grid.GetTicksPerFrame();
  const TickTime half = gridTicks / 2;
  TickTime t1 = time;
  TickTime t2 = time;
  if (outputField != 0) {
    const auto step = static_cast<TickTime>(std::llround(static_cast<double>(mediaRate.GetTicksPerFrame()) *
                                                         absolute / (fieldBased ? 2.0 : 1.0)));
    t2 = reverse ? time - step : time + step;
  }
  // Rounds to the nearest grid point, ties going to the earlier one. On a 500-tick grid, 750
  // becomes 999 and aligns to 500, while 751 becomes 1000 and stays there.
  t1 = yulmediatypes::AlignToFrame(t1 + half - 1, grid);
  t2 = yulmediatypes::AlignToFrame(t2 + half - 1, grid);
  // The two fields are the halves of one media frame, so a single whole render serves both. With
  // 1000-tick frames this holds for 2000 and 2500, but not for 2500 and 3000, which belong to
  // different frames.
  if (fieldBased && t1 != t2 && yulmediatypes::AlignToFrame(t1, mediaRate) == t1 && t2 == t1 + gridTicks) {
    return c.Render(t1, c.Resolved(outputField), out, true, false);
  }
  std::int32_t result = c.SourceFrame(t1, fieldBased, out);
  if (result < 0 || t2 == t1 || !out) return result;
  YW::VideoFrameRef other;
  if ((result = c.SourceFrame(t2, fieldBased, other)) < 0) return result;
  if (!other) return 0;
  const auto order = static_cast<FieldType>(setup.fieldType);
  out = PQ::MakeWriteableVideoFrame(out, kWritable);
  if (!out) return PQ::kResult_NotWritable;
  // CopyField reads the order from `out`, so it is set before the second field is replaced with
  // that of `other`.
  out->SetFieldType(order);
  other = WithFieldType(other, order);
  return CopyField(other, out, 1);
}

}  // namespace QV

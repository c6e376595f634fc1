/*
 * Resolves a plug-in's clip or timeline ID to a stream or sequence, checks the arguments, and
 * renders through a RenderFrame object that lives for one call. The clip entries share
 * ResolveClipVideo and RenderClipFrame, while the sequence entry picks its sequence, time and
 * track limit itself. Results go back as a new CPix handle, as pixels copied into the caller's
 * frame, or as plain bounds. The entries take effect once InstallTimelineHooks has put them in the
 * function table.
 */
#include "framesmith/Inc/TimelineHooks.h"

#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "Hookwell/PluginSuites.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSegmentNode.h"
#include "Tapewell/Rect.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/GraphPrefetch.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/SuiteGuard.h"

// Four entries of the plug-ins' timeline table: a clip's video bounds, and
// frames of a clip's nested sequence or of a timeline's sequence rendered
// synchronously through a render object made for the call.

namespace QV {

namespace {

constexpr com::GUID kIID_VideoFrame{
    0x5A2A4FE9, 0xEE01, 0x4438, {0x8F, 0x14, 0xAA, 0x89, 0x46, 0x10, 0x4D, 0x5F}};
// Answered by a sequence's video that has tracks (the track group).
constexpr com::GUID kIID_ImporterTracks{
    0xE602A75B, 0xE7E2, 0x47D8, {0xBC, 0xA9, 0xA9, 0xBF, 0x7E, 0x72, 0xD2, 0xFC}};

// Calling contexts in which a timeline has no sequence to render.
constexpr std::int32_t kContextNoSequenceA = 4;
constexpr std::int32_t kContextNoSequenceB = 6;
// The calling context of an importer that sits on a track of the sequence
// (its timeline names the track).
constexpr std::int32_t kContextImporterTrack = 7;

// Reads four values without a null test, so callers check the pointer first.
KWB::ParamRect Rect(const std::int32_t* rect) { return {rect[0], rect[1], rect[2], rect[3]}; }

// A position in the time base of `rate`: its frame number at that rate.
yulmediatypes::TickTime PositionTime(std::int32_t position, const yulmediatypes::FrameRate& rate) {
  // The quotient drops any part frame. With a sample size of 1001, position 2002 gives frame 2,
  // and so does 2500, since 2500 / 1001 is cut to 2. The frame number is then multiplied by the
  // ticks per frame. A sample size of zero or less would make the division meaningless, so time
  // zero is returned instead.
  const TDB_TimeRecord base = ConvertFrameRateToTDB(rate);
  if (base.sampleSize <= 0) return yulmediatypes::kTime_Zero;
  return static_cast<yulmediatypes::TickTime>(position / base.sampleSize) * rate.GetTicksPerFrame();
}

// The clip's stream and, when it shows a sequence, that sequence's segments.
struct ClipVideo {
  KWB::InterfaceRef<JQ::IVideoStreamFormat> stream;
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
};
ClipVideo ResolveClipVideo(std::int32_t clipID) {
  ClipVideo clip;
  // The segments are looked for in two places: first as an interface of the stream object itself,
  // then through the stream's GetSegments. Either member may end up null, and callers test both: a
  // null stream is reported as an unknown ID, null segments as a clip with no sequence to render.
  const KWB::InterfaceRef<KWB::KWBUnknown> stream = GetClipStream(clipID);
  clip.stream = QueryStreamFace<JQ::IVideoStreamFormat>(stream.Get(), JQ::kIID_IVideoStreamFormat);
  clip.segments = QueryAs<JQ::IVideoSegments>(stream.Get(), JQ::kIID_IVideoSegments);
  if (!clip.segments && clip.stream) clip.segments = clip.stream->GetSegments();
  return clip;
}

// What the segments show, in the cutlist the render object's source flags
// choose; `firstCutlist`: read ahead through the first of their provider's
// cutlists (the one an uncached render of a timeline reads), where they have
// a provider.
RenderSource SourceOf(const KWB::InterfaceRef<JQ::IVideoSegments>& segments, bool firstCutlist = false) {
  // `segments` must not be null, because its bounds and pixel aspect are read below without a
  // test.
  RenderSource source;
  source.segments = segments;
  const auto provider = firstCutlist ? QueryAs<YW::IRenderableCutlistProvider>(
                                           segments.Get(), YW::kIID_IRenderableCutlistProvider)
                                     : KWB::InterfaceRef<YW::IRenderableCutlistProvider>{};
  if (provider) {
    YW::RenderableCutlistRef cutlist;
    // A failed request leaves the prefetchers as they were constructed; the render still goes
    // ahead with the segments.
    if (provider->GetCutlist(cutlist, true) >= 0)
      source.prefetchers = CutlistPrefetchProvider(std::move(cutlist));
  }
  const JQ::FrameRect bounds = segments->GetBounds();
  source.bounds = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  source.pixelAspectRatio = segments->GetPixelAspectRatio();
  return source;
}

// The plug-in's formats; false for an unknown one.
bool Formats(const std::uint32_t* formats, std::int32_t count, std::vector<yulmediatypes::PixelFormat>& out) {
  // Rejects negative counts too, so on success the list has at least one entry and callers may use
  // its front.
  if (!formats || count < 1) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    // Formats read before an unknown one stay in `out`, so the list is of use only when the result
    // is true.
    if (!PQ::IsValidSDKPixelFormat(formats[i])) return false;
    out.push_back(PQ::SDKToJQPixelFormat(formats[i]));
  }
  return true;
}

// Renders one frame of a clip's nested sequence; 0 and `frame`, or the
// result to give.
std::int32_t RenderClipFrame(const ClipVideo& clip, std::int32_t position, const KWB::ParamRect& rect,
                             const yulmediatypes::PixelAspectRatio& aspect,
                             const std::vector<yulmediatypes::PixelFormat>& formats,
                             YW::VideoFrameRef& frame) {
  // Both members of `clip` must be set; the callers return before this point if one is null.
  yulmediatypes::FrameRate rate = clip.stream->GetMediaFrameRate();
  yulmediatypes::TickTime time = yulmediatypes::kTime_Zero;
  if (rate.GetTicksPerFrame() <= 0) {
    // A stream without a usable rate, such as a still, is rendered at time zero and one frame per
    // second, and the position is ignored. This also keeps a zero frame length out of
    // PositionTime.
    rate = yulmediatypes::FrameRate(1.0);
  } else {
    time = PositionTime(position, rate);
  }
  RenderFrame object;
  object.SetOutputRect(rect, aspect);
  object.SetRenderQuality(yulmediatypes::kRenderQuality_Full);
  object.SetCompositeOnBlack(false);
  const std::int32_t rendered =
      object.RenderVideoFrame(time, rate, SourceOf(clip.segments), formats, true, 910, 0, frame, nullptr);
  // A render that reports success but leaves no frame counts as a failure, so callers may use the
  // frame without a test whenever the result is 0.
  return rendered < 0 || !frame ? CV_SUITE_EXCEPTION : 0;
}

std::int32_t GetClipVideoBounds(std::int32_t clipID, std::int32_t* rect, std::uint32_t* numerator,
                                std::uint32_t* denominator) {
  return Guarded([&] {
    if (!rect || !numerator || !denominator) return CV_SUITE_BAD_ARGUMENT;
    // Only the stream is needed here, so a clip that shows no sequence still gets its bounds.
    const ClipVideo clip = ResolveClipVideo(clipID);
    if (!clip.stream) return CV_SUITE_UNKNOWN_ID;
    const yulmediatypes::PixelAspectRatio aspect = clip.stream->GetMediaPixelAspectRatio();
    const JQ::FrameRect bounds = clip.stream->GetMediaFrameRect();
    *numerator = static_cast<std::uint32_t>(aspect.numerator);
    *denominator = static_cast<std::uint32_t>(aspect.denominator);
    // The rectangle is moved to the origin and keeps just the size: bounds of left 10, top 20,
    // right 1930, bottom 1100 come out as 0, 0, 1920, 1080.
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = bounds.right - bounds.left;
    rect[3] = bounds.bottom - bounds.top;
    return 0;
  });
}

std::int32_t RenderClipVideo(std::int32_t position, CPix*** out, const std::int32_t* rect,
                             const std::uint32_t* formats, std::int32_t count, std::uint32_t numerator,
                             std::uint32_t denominator, std::int32_t clipID) {
  return Guarded([&] {
    // A zero in either half of the pixel aspect is refused before the ratio is built. An empty
    // format list gets a different result code from these bad arguments.
    if (!rect || !out || numerator == 0 || denominator == 0) return CV_SUITE_BAD_ARGUMENT;
    if (count == 0) return CV_SUITE_EXCEPTION;
    const ClipVideo clip = ResolveClipVideo(clipID);
    if (!clip.stream) return CV_SUITE_UNKNOWN_ID;
    if (!clip.segments) return CV_SUITE_EXCEPTION;
    std::vector<yulmediatypes::PixelFormat> list;
    if (!Formats(formats, count, list)) return CV_SUITE_EXCEPTION;
    YW::VideoFrameRef frame;
    const yulmediatypes::PixelAspectRatio aspect{static_cast<std::int32_t>(numerator),
                                                 static_cast<std::int32_t>(denominator)};
    // The render's own result code is passed on, and `out` is left untouched on this and the other
    // failure paths.
    if (const std::int32_t rendered = RenderClipFrame(clip, position, Rect(rect), aspect, list, frame);
        rendered != 0)
      return rendered;
    // The handle is stored in `out` only once it exists, and the caller receives it from there.
    CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
    if (!pix) return CV_SUITE_EXCEPTION;
    *out = pix;
    return 0;
  });
}

std::int32_t RenderClipVideoIntoFrame(std::int32_t position, CPix** pix, const std::int32_t* rect,
                                      std::int32_t flags, std::int32_t clipID) {
  return Guarded([&] {
    if (!rect) return CV_SUITE_BAD_ARGUMENT;
    const ClipVideo clip = ResolveClipVideo(clipID);
    if (!clip.stream) return CV_SUITE_UNKNOWN_ID;
    if (!clip.segments) return CV_SUITE_EXCEPTION;
    // Bit 0 of `flags` selects the nested sequence's pixel aspect; without it the picture is
    // rendered for square pixels. The same ratio is later written to the target, so the pixels and
    // their description agree.
    const yulmediatypes::PixelAspectRatio aspect =
        (flags & 1) != 0 ? clip.segments->GetPixelAspectRatio() : yulmediatypes::kPixelAspectRatio_Square;
    YW::VideoFrameRef frame;
    if (const std::int32_t rendered = RenderClipFrame(clip, position, Rect(rect), aspect,
                                                      {yulmediatypes::kPixelFormat_BGRA_4444_8u}, frame);
        rendered != 0)
      return rendered;
    // A handle that is not live, or names no frame, has nothing to write.
    const KWB::InterfaceRef<KWB::KWBUnknown> mapped =
        pix ? PQ::GetCPixHandFrameMapping(pix) : KWB::InterfaceRef<KWB::KWBUnknown>{};
    // The target is looked up after the render, so a clip or render failure is reported ahead of a
    // bad handle.
    const auto target = QueryAs<YW::IVideoFrame>(mapped.Get(), kIID_VideoFrame);
    if (!target || target->IsReadOnly()) return CV_SUITE_EXCEPTION;
    target->SetPixelAspectRatio(aspect);
    // Both rectangles cover their whole frames, so the rendered picture is mapped to the entire
    // target even when `rect` asked for a different size.
    const YW::Rect from{0, 0, frame->GetWidth(), frame->GetHeight()};
    const YW::Rect to{0, 0, target->GetWidth(), target->GetHeight()};
    if (PQ::VideoFrameManipulators::CopyRect(*frame, from, *target, to, yulmediatypes::kRenderQuality_Full,
                                             3) < 0)
      return CV_SUITE_EXCEPTION;
    return 0;
  });
}

std::int32_t RenderSequenceVideo(std::int32_t timelineID, std::int32_t position, CPix*** out,
                                 const std::int32_t* rect, const std::uint32_t* formats, std::int32_t count,
                                 std::uint32_t numerator, std::uint32_t denominator, bool uncached) {
  return Guarded([&] {
    if (!rect) return CV_SUITE_BAD_ARGUMENT;
    // These tests run in a set order that decides the result code: a null `rect` is a bad argument
    // even with a zero ID, while a zero ID wins over a null `out`.
    if (timelineID == 0 || count == 0) return CV_SUITE_EXCEPTION;
    if (!out || numerator == 0 || denominator == 0) return CV_SUITE_BAD_ARGUMENT;
    std::vector<yulmediatypes::PixelFormat> list;
    if (!Formats(formats, count, list)) return CV_SUITE_EXCEPTION;
    const yulmediatypes::PixelAspectRatio aspect{static_cast<std::int32_t>(numerator),
                                                 static_cast<std::int32_t>(denominator)};
    const KWB::ParamRect output = Rect(rect);

    KWB::InterfaceRef<JQ::ISequence> sequence;
    yulmediatypes::TickTime time = 0;
    const auto named = GetRefFromCallbackInstanceID(timelineID);
    const auto timeline = QueryAs<TimelineSuiteObject>(named.Get(), TimelineSuiteObject::kIID);
    // An ID that names a timeline uses that timeline's sequence and turns `position` into a time
    // at the sequence's rate. If the timeline yields no sequence, the active one is not used in
    // its place and a fresh frame is returned further down.
    if (timeline) {
      const std::int32_t context = timeline->GetCallingContext();
      if (context != kContextNoSequenceA && context != kContextNoSequenceB) {
        const auto object = timeline->GetSequence();
        sequence = QueryAs<JQ::ISequence>(object.Get(), JQ::kIID_ISequence);
      }
      if (sequence) time = PositionTime(position, sequence->GetVideoFrameRate());
    } else {
      // An ID that is not a timeline falls back to the active sequence at its current time, and
      // `position` is not used.
      KWB::InterfaceRef<KWB::KWBUnknown> active;
      std::int64_t now = 0;
      GetActiveSequenceAndTime(&active, &now);
      sequence = QueryAs<JQ::ISequence>(active.Get(), JQ::kIID_ISequence);
      time = now;
    }
    YW::VideoFrameRef frame;
    // Nothing to render: a new frame of the size and first format asked.
    const auto freshFrame = [&] {
      return PQ::CreateVideoFrame(frame, list.front(), static_cast<std::int32_t>(output.Width()),
                                  static_cast<std::int32_t>(output.Height()), aspect, true, false) >= 0 &&
             frame;
    };
    if (!sequence) {
      if (!freshFrame()) return CV_SUITE_EXCEPTION;
    } else {
      const KWB::InterfaceRef<KWB::KWBUnknown> video =
          sequence->GetRenderableForMediaType(yulcore::utility::Guid(JQ::kMediaType_Video));
      const auto segments = QueryAs<JQ::IVideoSegments>(video.Get(), JQ::kIID_IVideoSegments);
      if (!segments) return CV_SUITE_EXCEPTION;
      // An importer on track k sees the tracks below its own, 0 to k - 1;
      // on the lowest track nothing lies below it.
      bool belowTrack = false;
      std::int32_t renderOption = -1;
      // The limit applies only if the video also answers the track group interface; otherwise an
      // importer's timeline renders the sequence without it.
      if (timeline && timeline->GetCallingContext() == kContextImporterTrack &&
          QueryAs<KWB::KWBUnknown>(video.Get(), kIID_ImporterTracks)) {
        const std::uint32_t track = timeline->GetImporterTrackIndex();
        belowTrack = true;
        // The option is the highest track to include: an importer on track 3 gets 2, which covers
        // tracks 0, 1 and 2.
        renderOption = static_cast<std::int32_t>(track - 1u);
        if (track == 0 && freshFrame()) {
          CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
          if (!pix) return CV_SUITE_EXCEPTION;
          *out = pix;
          return 0;
        }
        frame.Reset();
      }
      RenderFrame object;
      object.SetOutputRect(output, aspect);
      object.SetRenderQuality(yulmediatypes::kRenderQuality_Full);
      // An uncached render clears the cache flags and uses the first source. SourceOf gets the
      // same `uncached` value below, so reading ahead and rendering go through the same cutlist;
      // change these together.
      object.SetCacheFlags(uncached ? 0 : 10);
      object.SetUseFirstSource(uncached);
      if (belowTrack) object.SetRenderOption(renderOption);
      // The calling context is read before the render and put back after it, also when the render
      // returns an error, so the timeline leaves this call in the context it came with.
      const std::int32_t context = timeline ? timeline->GetCallingContext() : 0;
      const std::int32_t rendered =
          object.RenderVideoFrame(time, sequence->GetVideoFrameRate(), SourceOf(segments, uncached), list,
                                  true, 910, 0, frame, nullptr);
      if (timeline) timeline->SetCallingContext(context);
      if (rendered < 0 || !frame) return CV_SUITE_EXCEPTION;
    }
    CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
    if (!pix) return CV_SUITE_EXCEPTION;
    *out = pix;
    return 0;
  });
}

}  // namespace

std::int32_t InstallTimelineHooks() {
  CvTimelineFuncs* table = GetTimelineFuncs();
  // A missing table is not an error: nothing is installed and the result is still 0. Where there
  // is a table, the entries not named here keep their values.
  if (!table) return 0;
  table->renderClipVideoIntoFrame = RenderClipVideoIntoFrame;
  table->renderSequenceVideo = RenderSequenceVideo;
  table->getClipVideoBounds = GetClipVideoBounds;
  table->renderClipVideo = RenderClipVideo;
  return 0;
}

}  // namespace QV

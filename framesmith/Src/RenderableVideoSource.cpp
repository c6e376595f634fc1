/*
 * Adapts a video stream to the renderable source interface, under a frame rate, field type, pixel
 * aspect ratio and alpha handling that the caller may set differently from the stream's own.
 * GetFieldTimes aligns a request to the interpreted rate; Render and GetPrefetches then convert
 * the instant to stream time with Retime and build the same frame format. Create fills in the
 * settings, and the other methods rely on the stream being set.
 */
#include "Pictline/VideoFrames.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Src/RenderableSourceBase.h"

namespace QV {
namespace {

using yulmediatypes::FrameRate;
using yulmediatypes::TickTime;

class VideoSource final
    : public source_detail::RenderableSourceBase<VideoSource, RenderableVideoSource::kClassID> {
 public:
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> stream;
  YW::BinaryData streamData;
  std::uint32_t matteColour = 0;
  std::uint32_t alphaChannel = 0;
  bool ignoreAlpha = false;
  bool invertAlpha = false;
  // The rate the stream is interpreted at, which may differ from its own; Retime bridges the two.
  FrameRate frameRate = yulmediatypes::kFrameRate_Zero;
  // A value of 4 leaves the choice open: the stream's field type then sets the field rate, and the
  // request's direction sets the field order.
  std::uint32_t fieldType = 0;
  std::uint32_t streamFieldType = 0;
  yulmediatypes::PixelAspectRatio pixelAspect{};

  FrameRate& GetFrameRate(FrameRate& out) override {
    out = stream->UsesVideo1000Rate() ? yulmediatypes::kFrameRate_Video1000 : frameRate;
    return out;
  }

  FrameRate& GetFieldRate(FrameRate& out) override {
    if (stream->UsesVideo1000Rate()) {
      out = yulmediatypes::kFrameRate_Video1000;
      return out;
    }
    // With fieldType 4 the stream's type decides whether a frame counts as two fields; with
    // another value the stream's type is ignored.
    const std::uint32_t effective = fieldType == 4 ? streamFieldType : fieldType;
    GetFrameRate(out);
    if (effective == 1 || effective == 2 || effective == 4) out = yulmediatypes::TwiceFrameRate(out);
    return out;
  }

  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& /*params*/,
                     YW::TickTimeRange& out) override {
    auto source = RequireAs<YW::ISource>(stream.Get(), YW::kIID_ISource);
    FrameRate rate = yulmediatypes::kFrameRate_Zero;
    GetFrameRate(rate);
    // Such a source has no frame grid to align to, so each request gets the same instants.
    if (source->GetSourceKind() == 1 || rate == yulmediatypes::kFrameRate_Zero) {
      out = {0, 0};
      return;
    }
    const bool streamInterlaced = streamFieldType == 1 || streamFieldType == 2 || streamFieldType == 4;
    // A single instant on an interlaced stream is aligned to half frames, so that either field can
    // be reached: with 100-tick frames, 150 is on the grid of 50. Requests with two fields stay on
    // the frame grid, as a pair has to start on a whole frame.
    const FrameRate grid = (fieldType == 4 && streamInterlaced && requested.first == requested.second)
                               ? yulmediatypes::TwiceFrameRate(rate)
                               : rate;
    const std::uint32_t mode = fieldType == 4 ? YW::TickTimeRange::Direction(requested) : fieldType;
    FrameRate fieldRate = yulmediatypes::kFrameRate_Zero;
    GetFieldRate(fieldRate);
    out = AlignFieldTimes(source_detail::Earlier(requested), grid, mode, fieldRate);
  }

  void Render(const YW::TickTimeRange& times, const RenderParams& params,
              YW::VideoFrameRef& outFrame) override {
    outFrame.Reset();
    JQ::FrameFormat format = RequestFormat(params);
    TickTime t = source_detail::Earlier(times);
    // The format is asked for at the interpreted instant, before Retime, and the frame after it.
    // GetPrefetches keeps this same order; if the two differed, the frame read ahead might not be
    // the one Render reads.
    stream->GetSourceFrameFormat(t, format, streamData);
    t = Retime(t);
    const std::int32_t result = stream->GetCachedFrame(t, format, streamData, outFrame);
    if (result < 0) {
      outFrame.Reset();
      throw RenderRequestException(result);
    }
    // A stream that reports success but gives no frame is an error too, and gets its own
    // exception.
    if (!outFrame) throw KWB::NullInterfaceException();
    outFrame = source_detail::FixAlpha(outFrame, ignoreAlpha, invertAlpha, alphaChannel, matteColour,
                                       params.quality, true);
    if (outFrame && !(outFrame->GetPixelAspectRatio() == pixelAspect)) {
      // The frame came from GetCachedFrame and may be in use elsewhere, so the aspect ratio is
      // changed only on a writable one.
      outFrame = PQ::MakeWriteableVideoFrame(outFrame, params.quality);
      if (!outFrame) throw KWB::NullInterfaceException();
      outFrame->SetPixelAspectRatio(pixelAspect);
    }
  }

  // The frame Render will read, read ahead by a media node prefetcher; a
  // stream that can neither serve single frames nor fetch asynchronously
  // has none.
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& out) override {
    JQ::FrameFormat format = RequestFormat(params);
    TickTime t = source_detail::Earlier(times);
    if (!stream) throw KWB::NullInterfaceException();
    stream->GetSourceFrameFormat(t, format, streamData);
    t = Retime(t);
    // An empty result means there is nothing to read ahead, and the list is left as it was.
    if (KWB::InterfaceRef<KWB::KWBUnknown> prefetch =
            MediaNodePrefetchObject::Wrap(MediaNodePrefetcher::CreateFor(stream, format, t, streamData)))
      out.push_back(std::move(prefetch));
  }

  static JQ::FrameFormat RequestFormat(const RenderParams& params) {
    JQ::FrameFormat format;
    format.pixelFormat = params.pixelFormat;
    format.rect = {0, 0, static_cast<std::int32_t>(params.width), static_cast<std::int32_t>(params.height)};
    format.pixelAspectRatio = params.pixelAspectRatio;
    format.fieldType = static_cast<yulmediatypes::FieldType>(params.fieldType);
    format.renderQuality = params.quality;
    return format;
  }

  // Frame n of the interpretation shows frame n of the stream.
  TickTime Retime(TickTime t) {
    const FrameRate own = stream->GetFrameRate();
    // Equal rates need no conversion, and with a zero rate on either side there are no frame
    // numbers to convert by.
    if (frameRate == own || frameRate == yulmediatypes::kFrameRate_Zero ||
        own == yulmediatypes::kFrameRate_Zero)
      return t;
    // With 125 ticks per interpreted frame and 100 per stream frame, instant 250 is frame 2 and
    // becomes stream instant 200.
    return yulmediatypes::ToFrame64(t, frameRate) * own.GetTicksPerFrame();
  }
};

}  // namespace

void RenderableVideoSource::Create(RenderableSourceRef& out,
                                   const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& stream,
                                   const YW::BinaryData& streamData, std::uint32_t alphaChannel,
                                   std::uint32_t matteColour, bool ignoreAlpha, bool invertAlpha,
                                   const yulmediatypes::FrameRate& frameRate, std::uint32_t fieldType,
                                   const yulmediatypes::PixelAspectRatio& pixelAspect) {
  VideoSource::Create(out, [&](VideoSource& s) {
    s.stream = stream;
    s.streamData = streamData;
    s.alphaChannel = alphaChannel;
    s.matteColour = matteColour;
    s.ignoreAlpha = ignoreAlpha;
    s.invertAlpha = invertAlpha;
    s.frameRate = frameRate;
    s.fieldType = fieldType;
    s.pixelAspect = pixelAspect;
    // Without a stream the given field type stands in, so a later look at streamFieldType gives
    // the same answer as fieldType.
    s.streamFieldType = stream ? stream->GetStreamFieldType() : fieldType;
    // Half a frame must be a whole number of ticks for the field instants.
    const TickTime ticks = frameRate.GetTicksPerFrame();
    // An odd length is rounded up: 1001 ticks become 1002, with fields 501 apart. The rate then
    // differs from a stream at 1001, and Retime takes frame n from n * 1002 back to n * 1001, so
    // no frame is skipped or repeated.
    if ((fieldType == 1 || fieldType == 2) && ticks % 2 != 0) s.frameRate = FrameRate::Create(ticks + 1);
  });
}

}  // namespace QV

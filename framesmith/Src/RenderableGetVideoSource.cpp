/*
 * Turns a video stream object into a renderable source. Timing requests are first snapped to the
 * stream's frames or fields. Render then picks a pixel format, allocates a frame, lets the stream
 * fill it and corrects its alpha. Still streams have no frame rate, and that zero rate steers the
 * timing methods.
 */
#include "Pictline/VideoFrames.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Src/RenderableSourceBase.h"

namespace QV {
namespace {

using yulmediatypes::FrameRate;
using yulmediatypes::TickTime;

class GetVideoSource final
    : public source_detail::RenderableSourceBase<GetVideoSource, RenderableGetVideoSource::kClassID> {
 public:
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> stream;
  YW::BinaryData streamData;
  TickTime clipIn = 0;
  TickTime clipOut = 0;
  std::uint32_t matteColour = 0;
  std::uint32_t alphaChannel = 0;
  bool ignoreAlpha = false;
  bool invertAlpha = false;
  bool pulldown = false;
  double speed = 1.0;

  // Asked of the stream each time and not stored; the stream must implement ISource.
  bool IsStill() { return RequireAs<YW::ISource>(stream.Get(), YW::kIID_ISource)->GetSourceKind() == 1; }

  FrameRate& GetFrameRate(FrameRate& out) override {
    if (IsStill()) {
      // GetFieldTimes treats the zero rate as a sign that time has no meaning for this source.
      out = yulmediatypes::kFrameRate_Zero;
    } else {
      out = stream->UsesVideo1000Rate() ? yulmediatypes::kFrameRate_Video1000 : stream->GetFrameRate();
    }
    return out;
  }

  FrameRate& GetFieldRate(FrameRate& out) override {
    // This rate is returned as it is, before the doubling for two-field material below could
    // apply.
    if (stream->UsesVideo1000Rate()) {
      out = yulmediatypes::kFrameRate_Video1000;
      return out;
    }
    GetFrameRate(out);
    const std::uint32_t field = stream->GetFieldType();
    // The still test comes first so that the zero rate of a still is never doubled.
    if (!IsStill() && (field == 1 || field == 2)) out = yulmediatypes::TwiceFrameRate(out);
    return out;
  }

  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& /*params*/,
                     YW::TickTimeRange& out) override {
    FrameRate rate = yulmediatypes::kFrameRate_Zero;
    GetFrameRate(rate);
    if (IsStill() || rate == yulmediatypes::kFrameRate_Zero) {
      // Every request collapses to the same times, so whatever moment is asked for, a still
      // resolves to one frame.
      out = {0, 0};
      return;
    }
    FrameRate fieldRate = yulmediatypes::kFrameRate_Zero;
    GetFieldRate(fieldRate);
    // The earlier of the two times is aligned, while the direction keeps which field was asked for
    // first.
    out = AlignFieldTimes(source_detail::Earlier(requested), rate, YW::TickTimeRange::Direction(requested),
                          fieldRate);
  }

  void Render(const YW::TickTimeRange& times, const RenderParams& params,
              YW::VideoFrameRef& outFrame) override {
    outFrame.Reset();
    std::vector<yulmediatypes::PixelFormat> formats;
    stream->GetCustomPixelFormats(formats);
    // The choice takes the stream's own formats and the quality into account, so the result may
    // differ from the format requested.
    const yulmediatypes::PixelFormat format =
        SelectOutputPixelFormat(params.pixelFormat, params.pixelFormat, formats, params.quality, false);
    std::int32_t result =
        PQ::CreateVideoFrame(outFrame, format, static_cast<std::int32_t>(params.width),
                             static_cast<std::int32_t>(params.height), params.pixelAspectRatio, false, false);
    if (result < 0) {
      outFrame.Reset();
      throw RenderRequestException(result);
    }
    // A call that reports success without giving a frame is treated as an error, as the frame is
    // used right below.
    if (!outFrame) throw KWB::NullInterfaceException();
    const std::uint32_t direction = YW::TickTimeRange::Direction(times);
    // The order of the two times sets the field type of the frame, and the same direction goes to
    // the stream so that both agree.
    outFrame->SetFieldType(static_cast<yulmediatypes::FieldType>(direction));
    result = stream->GetFrame(source_detail::Earlier(times), streamData, clipIn, clipOut, outFrame,
                              params.quality, static_cast<std::int32_t>(direction),
                              times.first == times.second, ignoreAlpha, invertAlpha, pulldown, speed);
    if (result < 0) {
      // Dropping the frame before the throw keeps a partly filled picture from reaching the
      // caller.
      outFrame.Reset();
      throw RenderRequestException(result);
    }
    // Runs last because it works on the pixels the stream has delivered.
    outFrame = source_detail::FixAlpha(outFrame, ignoreAlpha, invertAlpha, alphaChannel, matteColour,
                                       params.quality, false);
  }
};

}  // namespace

// The stream is stored without a check, and the rate and render methods use it directly, so it
// must not be null.
void RenderableGetVideoSource::Create(RenderableSourceRef& out,
                                      const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& stream,
                                      const YW::BinaryData& streamData, TickTime clipIn, TickTime clipOut,
                                      std::uint32_t matteColour, std::uint32_t alphaChannel, bool ignoreAlpha,
                                      bool invertAlpha, bool pulldown, double speed) {
  GetVideoSource::Create(out, [&](GetVideoSource& s) {
    s.stream = stream;
    s.streamData = streamData;
    s.clipIn = clipIn;
    s.clipOut = clipOut;
    s.matteColour = matteColour;
    s.alphaChannel = alphaChannel;
    s.ignoreAlpha = ignoreAlpha;
    s.invertAlpha = invertAlpha;
    s.pulldown = pulldown;
    s.speed = speed;
  });
}

}  // namespace QV

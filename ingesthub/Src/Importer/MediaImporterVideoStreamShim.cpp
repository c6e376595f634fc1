/*
 * Translates the properties of a media-importer stream into the values a classic video source
 * reports. Init looks up the timing, video and media-source interfaces once, and the getters then
 * read them through Timing() and Video(), which throw NullInterfaceException when the stream's
 * properties lack that interface. GetFrame and GetFrameEx return a fixed failure without reading
 * their arguments. GetFrameIdentifier joins the parts: it uses state, rate and duration to settle
 * on a time, then asks the plug-in's source for the id.
 */
#include "Importer/MediaImporterVideoStreamShim.h"

#include <algorithm>

#include "Importer/MediaImporterShimFaces.h"
#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelFormat.h"

namespace QV {
namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);

// The plug-in's "guessed" word of a value: derived rather than supplied.
template <class T>
bool Guessed(const ingesthub::MediaProperty<T>& property) {
  // Only the Derived state counts as guessed; a property in another state answers false.
  return property.State() == ingesthub::MediaPropertyState::Derived;
}

}  // namespace

KWB::InterfaceRef<MediaImporterVideoStreamShim> MediaImporterVideoStreamShim::Create(
    const KWB::InterfaceRef<ingesthub::IMediaStream>& stream) {
  // The reference is adopted before Init runs, so the new object is released again if Init throws.
  auto shim = KWB::InterfaceRef<MediaImporterVideoStreamShim>::Adopt(new MediaImporterVideoStreamShim);
  shim->Init(stream);
  return shim;
}

void MediaImporterVideoStreamShim::Init(const KWB::InterfaceRef<ingesthub::IMediaStream>& stream) {
  if (!stream) throw KWB::NullInterfaceException();
  stream_ = stream;
  const KWB::InterfaceRef<KWB::KWBUnknown> properties = stream->GetProperties();
  // The lookups are not checked here: a missing timing or video interface shows up at the first
  // getter that needs it, and a missing video source makes GetFrameIdentifier return an empty id.
  timing_ = KWB::QueryRef<ingesthub::IMediaSourceProperties>(properties.Get(),
                                                             ingesthub::kIID_IMediaSourceProperties);
  video_ = KWB::QueryRef<ingesthub::IVideoMediaSourceProperties>(properties.Get(),
                                                                 ingesthub::kIID_IVideoMediaSourceProperties);
  // Only the stream's first media source is used for frame ids.
  const KWB::InterfaceRef<ingesthub::IMediaSource> source = stream->GetMediaSource(0);
  videoSource_ = KWB::QueryRef<ingesthub::IVideoMediaSource>(source.Get(), ingesthub::kIID_IVideoMediaSource);
}

std::int32_t MediaImporterVideoStreamShim::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaImporterVideoStreamShim::QueryInterface(const com::GUID& iid, void** object) {
  // Each interface is a separate base with its own pointer, so the cast has to match the id asked
  // for. The shim's own id answers with the YW::ISource pointer, and a caller must cast back from
  // that type.
  if (iid == YW::kIID_ISource || iid == kIID_MediaImporterVideoStreamShim)
    *object = static_cast<YW::ISource*>(this);
  else if (iid == JQ::Deprecated::kIID_IVideoSource || iid == KWB::kIID_KWBUnknown)
    *object = static_cast<JQ::Deprecated::IVideoSource*>(this);
  else if (iid == JQ::Deprecated::kIID_IAsyncVideoSource)
    *object = static_cast<JQ::Deprecated::IAsyncVideoSource*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  // Reached by each branch that set a pointer; the failing branch has already returned, so it
  // takes no reference.
  AddRef();
  return 0;
}

ingesthub::IMediaSourceProperties& MediaImporterVideoStreamShim::Timing() { return shim::Required(timing_); }
ingesthub::IVideoMediaSourceProperties& MediaImporterVideoStreamShim::Video() {
  return shim::Required(video_);
}

yulmediatypes::TickTime MediaImporterVideoStreamShim::GetDuration() {
  const auto duration = Timing().GetDuration();
  if (duration.IsValid()) return duration.Value();
  // Without a stated duration the length comes from the frame count: 48 frames at 24 per second
  // end two seconds after 0.
  return yulmediatypes::AddFrames(0, Timing().GetFrameCount().Value(), GetFrameRate());
}

std::uint32_t MediaImporterVideoStreamShim::GetSourceState() {
  // A stream without a valid frame rate reports 1, which GetFrameIdentifier treats as a still
  // picture.
  return Timing().GetFrameRate().IsValid() ? 0 : 1;
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaImporterVideoStreamShim::GetSourceObject() {
  // Goes through the same base as the KWBUnknown answer of QueryInterface, so both name the object
  // by one pointer.
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(this));
}

yulmediatypes::FrameRate MediaImporterVideoStreamShim::GetFrameRate() {
  const auto rate = Timing().GetFrameRate();
  // The zero rate marks "no rate"; callers have to test for it before converting between times and
  // frames.
  return rate.IsValid() ? rate.Value() : yulmediatypes::kFrameRate_Zero;
}

JQ::FrameRect MediaImporterVideoStreamShim::GetFrameBounds() {
  const ingesthub::MediaFrameSize size = Video().GetFrameSize().Value();
  // The origin is 0, 0, so right and bottom equal the width and height: 1920 x 1080 gives 0, 0,
  // 1920, 1080.
  return JQ::FrameRect{0, 0, size.width, size.height};
}

yulmediatypes::PixelAspectRatio MediaImporterVideoStreamShim::GetPixelAspectRatio() {
  return Video().GetPixelAspectRatio().Value();
}
bool MediaImporterVideoStreamShim::IsPixelAspectRatioGuessed() {
  return Guessed(Video().GetPixelAspectRatio());
}
yulmediatypes::FieldType MediaImporterVideoStreamShim::GetFieldType() {
  // The plug-in's number is cast without translation, so its codes and the enum's values have to
  // agree. The alpha kind below relies on the same.
  return static_cast<yulmediatypes::FieldType>(Video().GetFieldTypeCode().Value());
}
bool MediaImporterVideoStreamShim::IsFieldTypeGuessed() { return Guessed(Video().GetFieldTypeCode()); }
yulmediatypes::AlphaChannel MediaImporterVideoStreamShim::GetAlphaKind() {
  return static_cast<yulmediatypes::AlphaChannel>(Video().GetAlphaTypeCode().Value());
}
bool MediaImporterVideoStreamShim::IsAlphaGuessed() { return Guessed(Video().GetAlphaTypeCode()); }

void MediaImporterVideoStreamShim::GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) {
  // Adds to the caller's list without clearing it.
  formats.push_back(YW::kPixelFormat_BGRA_4444_8u);
}

std::int32_t MediaImporterVideoStreamShim::GetFrame(yulmediatypes::TickTime, const YW::BinaryData&,
                                                    yulmediatypes::TickTime, yulmediatypes::TickTime,
                                                    const KWB::InterfaceRef<YW::IVideoFrame>&,
                                                    yulmediatypes::RenderQuality, std::int32_t, bool, bool,
                                                    bool, bool, double) {
  return kFailed;
}

std::int32_t MediaImporterVideoStreamShim::GetFrameEx(yulmediatypes::TickTime, const YW::BinaryData&,
                                                      yulmediatypes::TickTime, yulmediatypes::TickTime,
                                                      const KWB::InterfaceRef<YW::IVideoFrame>&,
                                                      yulmediatypes::RenderQuality, std::int32_t, bool, bool,
                                                      bool, bool, double, const std::array<std::int32_t, 9>&,
                                                      const std::array<std::int32_t, 4>&) {
  return kFailed;
}

yulcore::utility::Guid MediaImporterVideoStreamShim::GetFrameIdentifier(yulmediatypes::TickTime time,
                                                                        const JQ::FrameFormat&,
                                                                        const YW::BinaryData&) {
  yulcore::utility::Guid id;
  if (!videoSource_) return id;
  const yulmediatypes::FrameRate rate = GetFrameRate();
  // A still has one picture, so any requested time becomes 0 and gets the same id. A stream that
  // is no still but has a zero rate keeps the time as given.
  if (GetSourceState() == 1) {
    time = 0;
  } else if (rate != yulmediatypes::kFrameRate_Zero) {
    // With 48 frames the last index is 47, and later times are held to the start of frame 47. The
    // lower bound of 0 keeps an empty stream from asking for frame -1.
    const std::int64_t last = std::max<std::int64_t>(yulmediatypes::ToFrame64(GetDuration(), rate) - 1, 0);
    time = std::min(time, yulmediatypes::AddFrames(0, last, rate));
  }
  const yulmediatypes::RatioTime at = yulmediatypes::TimeToRatioTime(time);
  // The id starts out empty, so it stays that way if the source writes nothing into it.
  videoSource_->GetFrameID(ingesthub::MediaRationalTime{at.numerator, at.denominator},
                           Video().GetFrameSize().Value(), GetPixelAspectRatio(), &id);
  return id;
}

}  // namespace QV

// The video stream's requests as the media layer makes them: 2:3 pulldown
// taken out, and the frames of a numbered still sequence, each read by an
// importer of its own file.

#include <filesystem>

#include "Importer/ImporterFactory.h"
#include "NumberedStills.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "VideoImporterStream.h"
#include "yulcore/Utf16.h"

namespace QV {
namespace {

using yulmediatypes::TickTime;

constexpr std::int32_t kResultNotCached = static_cast<std::int32_t>(0xA0070075u);

bool StillExists(const std::u16string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(yulcore::ToUTF8(path), error);
}

}  // namespace

// Without pulldown this is one fetch straight into the caller's frame. With it, the video frame is
// fetched, merged with the one before if the film frame is split, and then copied over if it was
// built in a work frame. A negative result skips the steps after it.
std::int32_t VideoImporterStream::FetchRequested(const FrameRequest& request) {
  const TickTime time = ClampTime(request.time);
  if (!request.removePulldown) return FetchFrameOrStill(time, request, request.destination);

  // The time is on the film's grid: the video frame holding that film frame,
  // and whether its other field lies in the video frame before.
  bool split = false;
  const TickTime video =
      yulmediatypes::MapPulldownFrameTo2997Frame(time, frameRate_, pulldownCadence_, &split);
  const YW::VideoFrameRef& destination = request.destination;
  if (!destination) throw KWB::NullInterfaceException();
  const std::int32_t width = frameBounds_.right - frameBounds_.left;
  const std::int32_t height = frameBounds_.bottom - frameBounds_.top;
  YW::VideoFrameRef work = destination;
  // The two frames are merged at the stream's own size, and only the merged frame is fitted to the
  // destination. Fitting first could blend neighbouring rows, which belong to different fields.
  // When the sizes agree, work is the destination itself and no copy is needed.
  if (destination->GetWidth() != width || destination->GetHeight() != height) {
    work = {};
    const std::int32_t made = PQ::CreateVideoFrame(work, destination->GetPixelFormat(), width, height,
                                                   destination->GetPixelAspectRatio());
    // A creation that reports 0 but gives no frame must still return a failure code, as 0 would
    // tell the caller that the destination was filled.
    if (made != 0 || !work) return made != 0 ? made : static_cast<std::int32_t>(0xA00F0006u);
  }
  std::int32_t result = FetchFrameOrStill(video, request, work);
  if (result >= 0 && split) {
    YW::VideoFrameRef earlier;
    result = PQ::CreateVideoFrame(earlier, destination->GetPixelFormat(), width, height,
                                  destination->GetPixelAspectRatio());
    if (result == 0 && earlier) {
      // One video frame earlier, held at 0: for the first frame both fetches read the same frame.
      const TickTime before = std::max<TickTime>(video - frameRate_.GetTicksPerFrame(), 0);
      result = FetchFrameOrStill(before, request, earlier);
      if (result >= 0) result = PQ::VideoFrameManipulators::MergePulldownFrames(*work, *earlier);
    }
  }
  if (result >= 0 && work.Get() != destination.Get())
    result = PQ::VideoFrameManipulators::CopyRect(*work, work->GetBounds(), *destination,
                                                  destination->GetBounds(), request.quality, 3);
  return result;
}

std::int32_t VideoImporterStream::FetchFrameOrStill(TickTime time, const FrameRequest& request,
                                                    const YW::VideoFrameRef& destination) {
  // Frame 0 is this stream's own file; the others are files of their own.
  const bool otherStill = stillCount_ >= 2 && time >= frameRate_.GetTicksPerFrame();
  // With T ticks per frame, time T - 1 still reads this stream's own file and time T reads the
  // second still. A stream with fewer than two stills goes to FetchFrame whatever the time.
  const std::int32_t result =
      otherStill ? FetchStillSequenceFrame(time, request, destination)
                 : FetchFrame(time, request.settings, request.rangeStart, request.rangeEnd, destination,
                              request.quality, request.field, request.extra, request.extraWords);
  // The alpha bounds are measured last because they depend on the alpha that the two steps before
  // may rewrite.
  if (result >= 0 && destination) {
    if (request.opaqueAlpha) PQ::VideoFrameManipulators::OpaqueAlpha(*destination);
    if (request.invertAlpha) PQ::VideoFrameManipulators::InvertAlpha(*destination);
    // The still's own stream gave that frame its bounds.
    YW::Rect bounds;
    if (!otherStill && NewAlphaBounds(*destination, &bounds)) destination->SetAlphaBounds(bounds);
  }
  return result;
}

// Tells ApplyAlphaKind whether SetAlphaKindOf has anything to change. When an alpha is wanted,
// invertAlpha_ alone is enough, since the pixels change even if the kind already matches.
bool VideoImporterStream::AlphaKindDiffers(const YW::IVideoFrame& frame) const {
  if (!frame.HasAlpha()) return false;
  // invertAlpha_ plays no part here: with no alpha wanted, SetAlphaKindOf ends by making the frame
  // opaque whatever the inversion did.
  if (alphaKind_ == yulmediatypes::kAlphaChannel_None)
    return frame.GetAlphaChannel() != yulmediatypes::kAlphaChannel_None;
  return invertAlpha_ || frame.GetAlphaChannel() != alphaKind_;
}

void VideoImporterStream::SetAlphaKindOf(YW::IVideoFrame& frame) const {
  // Inverting comes first: after OpaqueAlpha it would turn the opaque alpha into a transparent
  // one.
  if (invertAlpha_) PQ::VideoFrameManipulators::InvertAlpha(frame);
  if (alphaKind_ == yulmediatypes::kAlphaChannel_None) PQ::VideoFrameManipulators::OpaqueAlpha(frame);
  frame.SetAlphaChannel(alphaKind_);
}

// A frame that needs no change comes back as the same reference. Otherwise the result is empty if
// no writable frame could be made, so callers must test it.
YW::VideoFrameRef VideoImporterStream::ApplyAlphaKind(const YW::VideoFrameRef& frame) const {
  if (!frame || !AlphaKindDiffers(*frame)) return frame;
  YW::VideoFrameRef writable = PQ::MakeWriteableVideoFrame(frame, yulmediatypes::kRenderQuality_Full);
  if (writable) SetAlphaKindOf(*writable);
  return writable;
}

bool VideoImporterStream::NewAlphaBounds(YW::IVideoFrame& frame, YW::Rect* bounds) const {
  const YW::Rect whole = frame.GetBounds();
  const YW::Rect stored = frame.GetAlphaBounds();
  const YW::Rect current = stored == YW::kAlphaBounds_None ? whole : stored;
  *bounds = whole;
  // The measurement stands last so that it runs only when the cheaper tests pass. If it reports a
  // nonzero result, the whole frame is put back.
  if (sourceState_ == 1 && alphaKind_ == yulmediatypes::kAlphaChannel_Straight &&
      frame.GetAlphaChannel() == yulmediatypes::kAlphaChannel_Straight && frame.HasAlpha() &&
      current == whole && PQ::VideoFrameManipulators::CalculateAlphaBounds(frame, bounds) != 0)
    *bounds = whole;
  return *bounds != current;
}

YW::VideoFrameRef VideoImporterStream::UpdateAlphaBounds(const YW::VideoFrameRef& frame) const {
  YW::Rect bounds;
  if (!frame || !NewAlphaBounds(*frame, &bounds)) return frame;
  YW::VideoFrameRef writable = PQ::MakeWriteableVideoFrame(frame, yulmediatypes::kRenderQuality_Full);
  if (writable) writable->SetAlphaBounds(bounds);
  return writable;
}

// Opens another file of the sequence under this stream's own interpretation settings. An empty
// Still means that the file could not be opened or offers no video source.
VideoImporterStream::Still VideoImporterStream::StillSource(const std::u16string& path) {
  yulmediatypes::FrameRate rate = interpretationFrameRate_, audio = interpretationAudioRate_;
  YW::Rect rect{interpretationRect_.left, interpretationRect_.top, interpretationRect_.right,
                interpretationRect_.bottom};
  yulmediatypes::PixelAspectRatio aspect = interpretationPixelAspectRatio_;
  YW::BinaryData data;
  ImporterOptions options;
  std::uint8_t outByte = 0;
  Still still;
  // The reference makes CreateMediaInfo fill the Still that is returned, so the media object stays
  // held while the caller uses the video source.
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& info = still.media;
  if (ImporterFactory::Instance()->CreateMediaInfo(path, ImporterInterpretation{rate, audio, rect, aspect},
                                                   false, &outByte, &info, data, options, true) < 0 ||
      !info)
    return {};
  const KWB::InterfaceRef<KWB::KWBUnknown> stream =
      info->GetStream(yulcore::utility::Guid(YW::kMediaType_Video), 0);
  void* face = nullptr;
  if (!stream || stream->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face) != 0 || face == nullptr)
    return {};
  // QueryInterface has already added a reference; Adopt takes it over, where adding another would
  // leak the source.
  still.video = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
      static_cast<JQ::Deprecated::IVideoSource*>(face));
  return still;
}

std::int32_t VideoImporterStream::FetchStillSequenceFrame(TickTime time, const FrameRequest& request,
                                                          const YW::VideoFrameRef& destination) {
  KWB::CriticalSection::Lock lock(instance_->GetLock());
  // Times past the end show the last still: in a sequence of 10, a time in frame 12 gives number
  // 9.
  const std::int32_t number = std::min(yulmediatypes::ToFrame32(time, frameRate_), stillCount_ - 1);
  std::u16string path;
  NumberedStills::IncrementFilePath(instance_->GetFilePath(), path, number);
  const Still opened = StillSource(path);
  const auto& still = opened.video;
  if (!still) return static_cast<std::int32_t>(0xA0070068u);
  if (request.extra != nullptr)
    return still->GetFrameEx(time, request.settings, request.rangeStart, request.rangeEnd, destination,
                             request.quality, request.field, request.deinterlace, request.opaqueAlpha,
                             request.invertAlpha, false, request.speed, *request.extra, *request.extraWords);
  return still->GetFrame(time, request.settings, request.rangeStart, request.rangeEnd, destination,
                         request.quality, request.field, request.deinterlace, request.opaqueAlpha,
                         request.invertAlpha, false, request.speed);
}

std::int32_t VideoImporterStream::FetchCachedStillSequenceFrame(TickTime time, const JQ::FrameFormat& format,
                                                                const YW::BinaryData& settings,
                                                                YW::VideoFrameRef& frame) {
  KWB::CriticalSection::Lock lock(instance_->GetLock());
  // A file missing from the sequence shows the nearest one before it.
  const std::u16string first = instance_->GetFilePath();
  // Only a missing file moves the search back; the first one that exists decides the result, even
  // if it fails to open. With files 2 and 3 missing, a time in frame 3 ends at file 1.
  for (std::int32_t number = std::min(yulmediatypes::ToFrame32(time, frameRate_), stillCount_); number >= 0;
       --number) {
    std::u16string path;
    NumberedStills::IncrementFilePath(first, path, number);
    if (!StillExists(path)) continue;
    const Still still = StillSource(path);
    if (!still.video) return static_cast<std::int32_t>(0xA0070068u);
    // The still is a source of its own, so it is asked for its time 0, not for the time in the
    // sequence.
    return still.video->GetCachedFrame(0, format, settings, frame);
  }
  return kResultNotCached;
}

}  // namespace QV

/*
 * Wraps opened media information as a medium that can leave out its video or audio and can show
 * pulldown video as film. FileMedia hands out the importer's streams as they are, unless pulldown
 * is to be removed; then its video goes through one InterpretedVideoStream, made on first request
 * and kept. That wrapper changes what is reported about rate and field type, while queries for
 * source interfaces still reach the importer's stream. It holds the stream and the media
 * information but not the FileMedia, so it can outlive the medium without a reference cycle.
 */
#include <atomic>
#include <mutex>

#include "KWBFoundation/RefCounted.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/Media.h"
#include "Stackroot/MediaMetaData.h"
#include "Stackroot/VideoSource.h"

namespace JQ::Deprecated {

namespace {

// A medium's video stream as the project interprets it, over the importer's
// stream. Its own faces say how it is shown; every other query is the
// importer stream's, so its source faces are the importer's own.
class InterpretedVideoStream final : public IClipVideoStream, public IClipStreamSide {
 public:
  // `stream` must not be empty, because the queries below call through it unchecked.
  // FileMedia::GetStream makes this object only after it has got a stream.
  InterpretedVideoStream(KWB::InterfaceRef<KWB::KWBUnknown> stream, KWB::InterfaceRef<IMediaInfo> info,
                         const VideoStreamInterpretation& interpretation)
      : stream_(std::move(stream)), info_(std::move(info)), interpretation_(interpretation) {}

  std::int32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Release() override {
    const std::int32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // The base interface is answered with the IClipVideoStream face, the same one
    // FileMedia::GetStream hands out, so both ways lead to the same pointer.
    if (iid == kIID_IClipVideoStream || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IClipVideoStream*>(this);
    } else if (iid == kIID_IClipStreamSide) {
      *object = static_cast<IClipStreamSide*>(this);
    } else {
      // The importer's stream sets `object` and counts the reference itself, so this path must not
      // reach the AddRef below. An interface obtained this way belongs to that stream: querying it
      // again does not lead back to this wrapper.
      return stream_->QueryInterface(iid, object);
    }
    AddRef();
    return 0;
  }

  yulmediatypes::FrameRate GetFrameRate() override {
    const KWB::InterfaceRef<IVideoSource> source = Source();
    if (!source) return yulmediatypes::kFrameRate_Zero;
    // The multiplication comes first because 5 / 4 alone would be 1 in whole numbers. With 1000
    // ticks per video frame a film frame gets 1250, so four film frames last 5000 ticks, as long
    // as the five video frames they replace.
    const yulmediatypes::FrameRate rate = source->GetFrameRate();
    // Four film frames in five video frames.
    return ShowsFilm(*source) ? yulmediatypes::FrameRate::Create(rate.GetTicksPerFrame() * 5 / 4) : rate;
  }
  bool RemovesPulldown() override { return interpretation_.removePulldown; }
  yulmediatypes::FieldType GetFieldType() override {
    const KWB::InterfaceRef<IVideoSource> source = Source();
    // Without a video source the answers are neutral ones, progressive here and the zero rate in
    // GetFrameRate, rather than a failure.
    if (!source) return yulmediatypes::kFieldType_Progressive;
    return ShowsFilm(*source) ? yulmediatypes::kFieldType_Progressive : source->GetFieldType();
  }
  YW::BinaryData GetRenderContext() override { return {}; }

  KWB::InterfaceRef<KWB::KWBUnknown> GetSource() override { return stream_; }
  KWB::InterfaceRef<IMediaInfo> GetMediaInfo() override { return info_; }
  // Both are held by this object for its whole life.
  KWB::KWBUnknown* LendSource() override { return stream_.Get(); }
  IMediaInfo* LendMediaInfo() override { return info_.Get(); }
  // The medium runs at the rate its stream is shown at.
  yulmediatypes::FrameRate GetMediaFrameRate() override { return GetFrameRate(); }

 private:
  // Private, so the object can be destroyed only through Release, not by a plain delete or on the
  // stack.
  ~InterpretedVideoStream() = default;
  KWB::InterfaceRef<IVideoSource> Source() const {
    void* found = nullptr;
    // A successful query has already counted a reference, so Adopt takes it over without adding a
    // second one, which would never be released.
    if (stream_->QueryInterface(kIID_IVideoSource, &found) != 0 || found == nullptr) return {};
    return KWB::InterfaceRef<IVideoSource>::Adopt(static_cast<IVideoSource*>(found));
  }
  // Asking for pulldown removal is not enough: the source must also report pulldown and a known
  // cadence. Otherwise the stream keeps its own rate and field type, although RemovesPulldown
  // still answers true.
  bool ShowsFilm(IVideoSource& source) const {
    return interpretation_.removePulldown && source.HasPulldown() != 0 &&
           source.GetPulldownCadence() != yulmediatypes::kPulldownCadence_None;
  }

  const KWB::InterfaceRef<KWB::KWBUnknown> stream_;
  const KWB::InterfaceRef<IMediaInfo> info_;
  const VideoStreamInterpretation interpretation_;
  // Starts at zero; the InterfaceRef built around the new object in FileMedia::GetStream counts
  // the first reference.
  std::atomic<std::int32_t> count_{0};
};

class FileMedia final : public KWB::RefCounted<IMedia> {
 public:
  // A negative stream index, such as the -1 that means the first stream, is stored as 0, so
  // GetStream can pass it on unchanged. The same index serves video and audio.
  FileMedia(KWB::InterfaceRef<IMediaInfo> info, YW::BinaryData privateData, DependencyMap metadata,
            bool ignoreVideo, bool ignoreAudio, std::int32_t streamIndex, std::int32_t streamGroup,
            const VideoStreamInterpretation& video)
      : info_(std::move(info)),
        privateData_(std::move(privateData)),
        metadata_(std::move(metadata)),
        ignoreVideo_(ignoreVideo),
        ignoreAudio_(ignoreAudio),
        streamIndex_(streamIndex < 0 ? 0 : streamIndex),
        streamGroup_(streamGroup),
        video_(video) {}

  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != kIID_IMedia && iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<IMedia*>(this);
    return 0;
  }

  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType) override {
    const bool video = mediaType.Value() == kMediaType_Video;
    const bool audio = mediaType.Value() == kMediaType_Audio;
    // A type that is left out looks just like one the file lacks: both give an empty reference.
    if ((!video && !audio) || (video && ignoreVideo_) || (audio && ignoreAudio_)) return {};
    // Audio, and video without pulldown removal, need no wrapper and so no lock; the importer's
    // stream goes out directly.
    if (!video || !video_.removePulldown) return info_->GetStream(mediaType, streamIndex_);
    // One interpreted stream for the medium's life, so that every caller
    // holds the same object.
    const std::lock_guard<std::mutex> hold(lock_);
    // An empty answer from the importer is not kept, so a later call asks again. Once a wrapper
    // exists, the importer is no longer asked for this stream.
    if (!interpreted_)
      if (KWB::InterfaceRef<KWB::KWBUnknown> stream = info_->GetStream(mediaType, streamIndex_))
        interpreted_ = KWB::InterfaceRef<KWB::KWBUnknown>(
            static_cast<IClipVideoStream*>(new InterpretedVideoStream(std::move(stream), info_, video_)));
    return interpreted_;
  }

  // The start timecode the file's importer read (a camera card's clip, a
  // tape's take); without one, the start offset of its pictures.
  yulmediatypes::TickTime GetStartTime() override {
    void* metadata = nullptr;
    // Asked of the media information, not of a stream, so a logged start counts even when the
    // medium leaves its video out.
    if (info_->QueryInterface(kIID_IMediaMetaData, &metadata) == 0 && metadata != nullptr) {
      const auto logged = KWB::InterfaceRef<IMediaMetaData>::Adopt(static_cast<IMediaMetaData*>(metadata));
      const yulmediatypes::TickTime start = logged->GetStartTime();
      // Zero or less counts as no logged start, and the video stream is asked instead.
      if (start > 0) return start;
    }
    // GetStream may take lock_, which is not recursive, so this must not be called with the lock
    // held.
    KWB::InterfaceRef<KWB::KWBUnknown> stream = GetStream(yulcore::utility::Guid(kMediaType_Video));
    if (!stream) return 0;
    void* found = nullptr;
    // An interpreted stream passes this query on to the importer's stream, so the start time is
    // the same with or without pulldown removal.
    if (stream->QueryInterface(kIID_IVideoSource, &found) != 0 || found == nullptr) return 0;
    auto source = KWB::InterfaceRef<IVideoSource>::Adopt(static_cast<IVideoSource*>(found));
    return source->GetStartTime();
  }

  KWB::InterfaceRef<IMediaInfo> GetMediaInfo() override { return info_; }
  std::int32_t GetStreamGroup() override { return streamGroup_; }

 private:
  ~FileMedia() override = default;

  KWB::InterfaceRef<IMediaInfo> info_;
  YW::BinaryData privateData_;
  DependencyMap metadata_;
  const bool ignoreVideo_;
  const bool ignoreAudio_;
  const std::int32_t streamIndex_;
  const std::int32_t streamGroup_;
  const VideoStreamInterpretation video_;
  // Guards interpreted_ alone. The other members are set in the constructor and not changed
  // afterwards.
  std::mutex lock_;
  KWB::InterfaceRef<KWB::KWBUnknown> interpreted_;
};

}  // namespace

std::int32_t MediaFactory::CreateFileMedia(const KWB::InterfaceRef<IMediaInfo>& mediaInfo,
                                           const YW::BinaryData& privateData, const DependencyMap& metadata,
                                           const yulmediatypes::FrameRate& frameRate, bool ignoreVideo,
                                           bool ignoreAudio, std::int32_t streamIndex,
                                           std::int32_t streamGroup, KWB::InterfaceRef<IMedia>& media) {
  // A default interpretation leaves pulldown alone, so media made this way hand out the importer's
  // video stream itself.
  return CreateFileMedia(mediaInfo, privateData, metadata, frameRate, ignoreVideo, ignoreAudio, streamIndex,
                         streamGroup, VideoStreamInterpretation(), media);
}

std::int32_t MediaFactory::CreateFileMedia(const KWB::InterfaceRef<IMediaInfo>& mediaInfo,
                                           const YW::BinaryData& privateData, const DependencyMap& metadata,
                                           const yulmediatypes::FrameRate&, bool ignoreVideo,
                                           bool ignoreAudio, std::int32_t streamIndex,
                                           std::int32_t streamGroup, const VideoStreamInterpretation& video,
                                           KWB::InterfaceRef<IMedia>& media) {
  // Cleared first, so after a failure the caller does not go on with a medium left from an earlier
  // call.
  media.Reset();
  if (!mediaInfo) return -1;
  media = KWB::InterfaceRef<IMedia>(new FileMedia(mediaInfo, privateData, metadata, ignoreVideo, ignoreAudio,
                                                  streamIndex, streamGroup, video));
  return 0;
}

}  // namespace JQ::Deprecated

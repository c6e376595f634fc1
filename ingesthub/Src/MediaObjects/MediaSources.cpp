/*
 * Forwards content ids, reads and cancels for audio and video to one SDK source held by a shared
 * binding. SetSource must run first: the forwarding calls fetch their target through Source(),
 * which throws while it is null, so an unbound object reports by exception and not by result code.
 * Results and operation ids come back from the SDK source unchanged. An audio source can also put
 * a block cache over itself, and that cache is attached to the same object.
 */
#include "MediaSources.h"

#include "BufferedAudioSource.h"
#include "Tapewell/Source.h"

namespace ingesthub {
namespace {

// The sources answer the base id with their second interface.
template <class Source, class Second>
std::int32_t AnswerSourceInterface(Source* self, const com::GUID& iid, void** object,
                                   const com::GUID& identity, const com::GUID& secondIID) {
  // The class's own id yields an IMediaSource pointer, not one to the concrete class, so a caller
  // asking with it must cast the void pointer to IMediaSource.
  if (iid == kIID_IMediaSource || iid == identity) {
    *object = static_cast<IMediaSource*>(self);
  } else if (iid == secondIID || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<Second*>(self);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  // The reference taken here belongs to the caller, who adopts the pointer instead of counting it
  // again. A refusal returns before this line, so it leaves null and nothing to release.
  self->AddRef();
  return 0;
}

}  // namespace

// A null source is accepted without complaint and shows up only at the next call that goes through
// Source().
std::int32_t MediaSourceBinding::SetSource(IMediaSDKSource* source,
                                           const KWB::InterfaceRef<IMediaSourceOwner>& stream) {
  source_ = source;
  stream_ = stream;
  return 0;
}

IMediaSDKSource& MediaSourceBinding::Source() const {
  if (source_ == nullptr) throw KWB::NullInterfaceException();
  return *source_;
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaSourceBinding::StreamProperties() const {
  return stream_->GetProperties();
}

std::int32_t AudioMediaSource::QueryInterface(const com::GUID& iid, void** object) {
  return AnswerSourceInterface<AudioMediaSource, IAudioMediaSource>(this, iid, object, kIID_AudioMediaSource,
                                                                    kIID_IAudioMediaSource);
}

com::GUID AudioMediaSource::GetMediaType() { return YW::kMediaType_Audio; }

std::int32_t AudioMediaSource::GetAudioID(yulmediatypes::TickTime position, std::int32_t frameCount,
                                          yulcore::utility::Guid* contentID) {
  return Source().GetAudioID(position, frameCount, contentID);
}

std::int32_t AudioMediaSource::ReadAudio(yulmediatypes::TickTime position, std::int32_t frameCount,
                                         AudioReadHandler handler, const yulcore::utility::Guid& expectedID,
                                         std::int64_t* operationID) {
  return Source().ReadAudio(position, frameCount, std::move(handler), expectedID, operationID);
}

// Takes the id that ReadAudio wrote. Frame reads go to a different cancel call of the SDK source,
// so the two kinds of id are not interchangeable.
std::int32_t AudioMediaSource::CancelRead(std::int64_t operationID) {
  return Source().CancelAudioRead(operationID);
}

KWB::InterfaceRef<KZ::IBufferedAudioSource> AudioMediaSource::CreateBufferedSource() {
  auto buffered = KWB::InterfaceRef<BufferedAudioSource>(new BufferedAudioSource);
  try {
    // A source whose frame count is not usable still gets its cache: it
    // serves silence and says so on every read.
    buffered->AttachMediaSource(GetSelfReference());
  } catch (const KWB::NullInterfaceException&) {
    // A null interface met while attaching becomes an empty reference for the caller; the local
    // reference lets go of the half-attached cache on the way out.
    return {};
  }
  return KWB::InterfaceRef<KZ::IBufferedAudioSource>(buffered.Get());
}

// Wraps this directly, so it also serves an object fresh from new that has no reference yet.
KWB::InterfaceRef<IAudioMediaSource> AudioMediaSource::GetSelfReference() {
  return KWB::InterfaceRef<IAudioMediaSource>(static_cast<IAudioMediaSource*>(this));
}

std::int32_t VideoMediaSource::QueryInterface(const com::GUID& iid, void** object) {
  return AnswerSourceInterface<VideoMediaSource, IVideoMediaSource>(this, iid, object, kIID_VideoMediaSource,
                                                                    kIID_IVideoMediaSource);
}

com::GUID VideoMediaSource::GetMediaType() { return YW::kMediaType_Video; }

std::int32_t VideoMediaSource::GetFrameID(MediaRationalTime position, MediaFrameSize size,
                                          yulmediatypes::PixelAspectRatio aspect,
                                          yulcore::utility::Guid* contentID) {
  return Source().GetFrameID(position, size, aspect, contentID);
}

std::int32_t VideoMediaSource::ReadFrame(MediaRationalTime position, MediaFrameSize size,
                                         yulmediatypes::PixelAspectRatio aspect, FrameReadHandler handler,
                                         const yulcore::utility::Guid& expectedID,
                                         std::int64_t* operationID) {
  return Source().ReadFrame(position, size, aspect, std::move(handler), expectedID, operationID);
}

std::int32_t VideoMediaSource::CancelRead(std::int64_t operationID) {
  return Source().CancelFrameRead(operationID);
}

KWB::InterfaceRef<IVideoMediaSource> VideoMediaSource::GetSelfReference() {
  return KWB::InterfaceRef<IVideoMediaSource>(static_cast<IVideoMediaSource*>(this));
}

}  // namespace ingesthub

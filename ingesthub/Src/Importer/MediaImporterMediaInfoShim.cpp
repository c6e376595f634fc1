/*
 * Presents one opened clip as classic media information. Create ties the new object to its
 * weak-reference block, then Init keeps the clip and works out the audio and video pairs once.
 * Stream requests go back to the clip each time and wrap what they find in a new shim, so the pair
 * table serves only the file listing. GetSource is a checked way into GetStream.
 */
#include "Importer/MediaImporterMediaInfoShim.h"

#include "Importer/MediaImporterAudioStreamShim.h"
#include "Importer/MediaImporterModuleShim.h"
#include "Importer/MediaImporterVideoStreamShim.h"
#include "KWBMessaging/Station.h"
#include "Stackroot/MediaTypes.h"
#include "Tapewell/Source.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

// The media layer and the back end name the two kinds by ids of their own.
bool IsAudioType(const com::GUID& type) {
  return type == YW::kMediaType_Audio || type == JQ::kMediaType_Audio;
}
bool IsVideoType(const com::GUID& type) {
  return type == YW::kMediaType_Video || type == JQ::kMediaType_Video;
}
bool SameType(const com::GUID& a, const com::GUID& b) {
  // Ids of the same kind match across the two layers, so a request with the JQ audio id also
  // counts streams marked with the YW one. A type outside both kinds matches only itself.
  return a == b || (IsAudioType(a) && IsAudioType(b)) || (IsVideoType(a) && IsVideoType(b));
}

}  // namespace

// Each object registers its own station, which the destructor disposes of.
MediaImporterMediaInfoShim::MediaImporterMediaInfoShim(KWB::WeakReference holder)
    : holder_(std::move(holder)), station_(KWB::StationRegistry::RegisterUniqueStation()) {}

MediaImporterMediaInfoShim::~MediaImporterMediaInfoShim() { KWB::StationRegistry::DisposeStation(station_); }

KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> MediaImporterMediaInfoShim::Create(
    const KWB::InterfaceRef<ingesthub::IMediaClip>& clip, const std::u16string& path) {
  // The strong count lives in this block, so the object must be attached before anyone counts
  // references. Init runs last, when self already owns the object and releases it if Init throws.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* made = new MediaImporterMediaInfoShim(holder);
  holder.Attach(static_cast<JQ::Deprecated::IMediaInfo*>(made));
  auto self = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>::Adopt(made);
  made->Init(clip, path);
  return self;
}

std::vector<std::pair<std::int32_t, std::int32_t>> MediaImporterMediaInfoShim::PairStreams(
    const std::vector<bool>& isAudio) {
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  std::pair<std::int32_t, std::int32_t> current{-1, -1};
  for (std::size_t i = 0; i < isAudio.size(); ++i) {
    std::int32_t& slot = isAudio[i] ? current.first : current.second;
    // A filled slot closes the whole pair, not just its half. V V A runs as (-1, 0) pushed, then
    // (-1, 1) opened, then completed as (2, 1).
    if (slot != -1) {
      pairs.push_back(current);
      current = {-1, -1};
    }
    (isAudio[i] ? current.first : current.second) = static_cast<std::int32_t>(i);
  }
  // The last pair is still open after the loop. With no streams both halves are -1 and nothing is
  // added.
  if (current.first != -1 || current.second != -1) pairs.push_back(current);
  return pairs;
}

void MediaImporterMediaInfoShim::Init(const KWB::InterfaceRef<ingesthub::IMediaClip>& clip,
                                      const std::u16string& path) {
  clip_ = clip;
  mediaPath_ = path;
  std::vector<bool> isAudio;
  const std::uint32_t count = clip ? clip->GetStreamCount().Value() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const KWB::InterfaceRef<ingesthub::IMediaStream> stream = clip->GetStream(i);
    // A missing stream still adds an entry, as not audio. Skipping it would shift the later
    // indices away from the clip's own.
    isAudio.push_back(stream && IsAudioType(stream->GetMediaType()));
  }
  streamTable_ = PairStreams(isAudio);
}

std::int32_t MediaImporterMediaInfoShim::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaImporterMediaInfoShim::QueryInterface(const com::GUID& iid, void** object) {
  // The implementation id has no interface of its own: it yields the IMediaInfo pointer, which
  // tells a caller that the object is of this kind.
  if (iid == JQ::Deprecated::kIID_IMediaInfo || iid == kIID_MediaImporterImplementation ||
      iid == KWB::kIID_KWBUnknown)
    *object = static_cast<JQ::Deprecated::IMediaInfo*>(this);
  else if (iid == KWB::kIID_IWeakReferenceCapable)
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

std::int32_t MediaImporterMediaInfoShim::GetStreamCount(const yulcore::utility::Guid& mediaType) {
  if (!clip_) return 0;
  std::int32_t found = 0;
  const std::uint32_t count = clip_->GetStreamCount().Value();
  for (std::uint32_t i = 0; i < count; ++i) {
    const KWB::InterfaceRef<ingesthub::IMediaStream> stream = clip_->GetStream(i);
    if (!stream) continue;
    if (SameType(stream->GetMediaType(), mediaType.Value())) ++found;
  }
  return found;
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaImporterMediaInfoShim::GetStream(
    const yulcore::utility::Guid& mediaType, std::int32_t index) {
  if (!clip_ || index < 0) return {};
  // The index counts the clip's streams of all types, as the pair table does. In a clip of video
  // then audio, the audio stream is 1, not 0.
  const KWB::InterfaceRef<ingesthub::IMediaStream> stream =
      clip_->GetStream(static_cast<std::uint32_t>(index));
  if (!stream) return {};
  if (IsAudioType(mediaType.Value()))
    return KWB::InterfaceRef<KWB::KWBUnknown>(
        static_cast<YW::ISource*>(MediaImporterAudioStreamShim::Create(stream).Get()));
  // The temporary from Create lives to the end of the statement, by which time the returned
  // reference holds the shim.
  return KWB::InterfaceRef<KWB::KWBUnknown>(
      static_cast<YW::ISource*>(MediaImporterVideoStreamShim::Create(stream).Get()));
}

void MediaImporterMediaInfoShim::GetStreamIndices(std::int32_t fileIndex, std::int32_t* audioIndex,
                                                  std::int32_t* videoIndex) {
  // An index out of range leaves both outputs untouched, so the caller should set them beforehand.
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= streamTable_.size()) return;
  if (audioIndex != nullptr) *audioIndex = streamTable_[fileIndex].first;
  if (videoIndex != nullptr) *videoIndex = streamTable_[fileIndex].second;
}

yulcore::utility::Guid MediaImporterMediaInfoShim::GetImplementationID() {
  return yulcore::utility::Guid(kIID_MediaImporterImplementation);
}

std::int32_t MediaImporterMediaInfoShim::GetSource(const yulcore::utility::Guid& mediaType,
                                                   std::int32_t index, const YW::BinaryData&,
                                                   const yulmediatypes::FrameRate& frameRate,
                                                   const std::u16string&,
                                                   KWB::InterfaceRef<KWB::KWBUnknown>& source) {
  const com::GUID type = mediaType.Value();
  // An audio request must bring a positive rate, though the rate is not used further. Video
  // requests are not checked.
  if (IsAudioType(type) && frameRate <= yulmediatypes::kFrameRate_Zero)
    yulcore::debug::ThrowInputContractViolation("inFrameRate > yulmediatypes::kFrameRate_Zero",
                                                "MediaImporterMediaInfoShim", __LINE__);
  // The result is the same whether or not a stream was found, so the caller has to look at source.
  // Types of neither kind leave it as it was.
  if (IsVideoType(type) || IsAudioType(type)) source = GetStream(mediaType, index);
  return 0x20070000;
}

std::int32_t MediaImporterMediaInfoShim::GetMediaInfoReference(
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& self) {
  self = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(static_cast<JQ::Deprecated::IMediaInfo*>(this));
  return 0x20070000;
}

}  // namespace QV

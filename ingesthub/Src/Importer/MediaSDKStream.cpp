/*
 * Opens media streams and their sources through a plug-in module and reads video frames and audio
 * blocks from them asynchronously. Each request is registered under a 64-bit operation id; the
 * plug-in's completion brings that id back, the operation manager turns it into a wrapper, and the
 * wrapper leads to the owning stream or source. A stream opens first, asks the plug-in to describe
 * its sources, opens the new ones and reports once none is pending. Reads with the same content ID
 * share one plug-in request, and its completion or cancellation answers them together. The tables
 * of pending work are guarded by the owner's lock, and read handlers are called after the scope
 * that takes it has ended.
 */
#include "Importer/MediaSDKStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Sprigwell/SDKString.h"
#include "Tapewell/Source.h"
#include "yulcore/Contract.h"

namespace ingesthub {

namespace {

// The most sources the host believes a stream has.
constexpr std::int32_t kMaxSources = 1024;

// Shared path of the four completion callbacks: finds the wrapper registered under the id, checks
// that it is of the kind asked for, and runs the call on its owner. An unknown id ends here
// without running the call.
template <class Owner, class Call>
void DispatchCompletion(std::int64_t id, const com::GUID& iid, Call&& call) {
  auto manager = AsyncOperationManager::Instance();
  KWB::InterfaceRef<KWB::KWBUnknown> found = manager->FindOperation(id);
  if (!found) return;
  // Taking the id out before the call makes a completion single-use: a repeat of the same id no
  // longer finds the operation.
  manager->RemoveOperation(id);
  void* wrapper = nullptr;
  if (found->QueryInterface(iid, &wrapper) != 0 || wrapper == nullptr) return;
  // QueryInterface returns a reference that is already counted, so it is adopted and released when
  // held goes out of scope. The void pointer is cast to KWBUnknown first because that is the type
  // it stands for; the downcast then starts from the right base.
  auto held = KWB::InterfaceRef<MediaSDKWrapper<Owner>>::Adopt(
      static_cast<MediaSDKWrapper<Owner>*>(static_cast<KWB::KWBUnknown*>(wrapper)));
  held->WithOwner(call);
}

// The record belongs to the plug-in. OnOpened copies it before returning, so nothing here needs it
// after the callback.
std::int32_t StreamCompletion(void* record, std::uint32_t low, std::uint32_t high, std::int32_t result) {
  const std::int64_t id = MediaOperationID(low, high);
  DispatchCompletion<MediaSDKStream>(id, kIID_MediaSDKStreamWrapper, [&](MediaSDKStream& stream) {
    stream.OnOpened(static_cast<const MediaImporterStreamRecord*>(record), result);
  });
  return 0;
}

std::int32_t SourceCompletion(void* record, std::uint32_t low, std::uint32_t high, std::int32_t result) {
  const std::int64_t id = MediaOperationID(low, high);
  DispatchCompletion<MediaSDKSource>(id, kIID_MediaSDKSourceWrapper, [&](MediaSDKSource& source) {
    source.OnOpened(static_cast<const MediaImporterSourceRecord*>(record), result);
  });
  return 0;
}

// Ownership of cpix arrives with the callback. FrameCompleted disposes of it when a source is
// reached; otherwise this function does.
std::int32_t FrameCompletion(std::uint32_t low, std::uint32_t high, void* cpix, std::int32_t result) {
  const std::int64_t id = MediaOperationID(low, high);
  // Set only inside the call, so it stays false when the id is unknown or the wrapper refuses the
  // interface.
  bool delivered = false;
  DispatchCompletion<MediaSDKSource>(id, kIID_MediaSDKSourceWrapper, [&](MediaSDKSource& source) {
    delivered = true;
    source.FrameCompleted(id, cpix, result);
  });
  // A frame nobody waits for any more is given back all the same.
  if (!delivered && cpix != nullptr) PQ::DisposeCPixFromVideoFrame(static_cast<CPixHand>(cpix));
  return 0;
}

// Carries no sample buffer: the request already gave the plug-in pointers into the arrays held by
// the pending entry, so the id and the result are enough.
std::int32_t AudioCompletion(std::uint32_t low, std::uint32_t high, std::int32_t result) {
  const std::int64_t id = MediaOperationID(low, high);
  DispatchCompletion<MediaSDKSource>(id, kIID_MediaSDKSourceWrapper,
                                     [&](MediaSDKSource& source) { source.AudioCompleted(id, result); });
  return 0;
}

std::string TakeText(CvSDKString handle) {
  std::string text;
  FindAndFreeSDKText(handle, &text);
  return text;
}

// The properties object of a media type: audio, video, or none.
void MakeProperties(const com::GUID& mediaType, KWB::InterfaceRef<KWB::KWBUnknown>& properties,
                    KWB::InterfaceRef<AudioMediaSourceProperties>& audio,
                    KWB::InterfaceRef<VideoMediaSourceProperties>& video) {
  // The typed reference and the generic one share a single object, so values set later through the
  // typed one are seen through properties too. Any other media type leaves all three references as
  // they were, and reads on a source without properties throw.
  if (mediaType == YW::kMediaType_Audio) {
    audio = KWB::InterfaceRef<AudioMediaSourceProperties>(new AudioMediaSourceProperties);
    properties = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaSourceProperties*>(audio.Get()));
  } else if (mediaType == YW::kMediaType_Video) {
    video = KWB::InterfaceRef<VideoMediaSourceProperties>(new VideoMediaSourceProperties);
    properties = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaSourceProperties*>(video.Get()));
  }
}

void SetProperties(const MediaImporterTimingBlock& timing, const std::uint8_t* audioBlock,
                   const std::uint8_t* videoBlock, const KWB::InterfaceRef<AudioMediaSourceProperties>& audio,
                   const KWB::InterfaceRef<VideoMediaSourceProperties>& video) {
  const auto* timingBytes = reinterpret_cast<const std::uint8_t*>(&timing);
  // At most one of the two references is set for a given media type, so only the block that fits
  // the type is read.
  if (audio) audio->SetFromSDKInfo(timingBytes, audioBlock);
  if (video) video->SetFromSDKInfo(timingBytes, videoBlock);
}

}  // namespace

// The length is bounded by the array, so a text that fills it without a terminator is still read
// correctly. Text that does not parse gives a default Guid.
yulcore::utility::Guid GuidFromIDText(const char (&text)[kMediaImporterIDTextSize]) {
  const std::size_t length = ::strnlen(text, kMediaImporterIDTextSize);
  const std::optional<com::GUID> value = com::GUID::FromString(std::string_view(text, length));
  return value ? yulcore::utility::Guid(*value) : yulcore::utility::Guid();
}

// ---------------------------------------------------------------------------
// Operations

template <class Owner>
MediaSDKOperations<Owner>::MediaSDKOperations() : manager_(AsyncOperationManager::Instance()) {}

// Separate from registration so that a read can file its pending entry under the id before the
// plug-in is able to complete it.
template <class Owner>
std::int64_t MediaSDKOperations<Owner>::NewID() {
  return manager_->NewOperationID();
}

// The wrapper enters the local map before the manager learns the id, so DetachAll can already find
// it when completions become possible. The local lock is released before the manager is called.
template <class Owner>
void MediaSDKOperations<Owner>::RegisterAs(std::int64_t id, Owner* owner, const com::GUID& iid) {
  auto wrapper = KWB::InterfaceRef<Wrapper>(new Wrapper(owner, iid));
  {
    KWB::CriticalSection::Lock hold(lock_);
    wrappers_[id] = wrapper;
  }
  manager_->AddOperation(id, KWB::InterfaceRef<KWB::KWBUnknown>(wrapper.Get()));
}

template <class Owner>
std::int64_t MediaSDKOperations<Owner>::Register(Owner* owner, const com::GUID& iid) {
  const std::int64_t id = NewID();
  RegisterAs(id, owner, iid);
  return id;
}

// Also used after a completion has been dispatched, when the manager has already dropped the id;
// the local map still holds the wrapper until this erases it.
template <class Owner>
void MediaSDKOperations<Owner>::Remove(std::int64_t id) {
  {
    KWB::CriticalSection::Lock hold(lock_);
    wrappers_.erase(id);
  }
  manager_->RemoveOperation(id);
}

// Cuts the owner loose from its outstanding operations, which must happen before the owner dies.
// Removing the ids stops new lookups, and Detach deals with a wrapper that a completion has
// already found. The map is swapped out first so that neither step runs under the local lock.
template <class Owner>
void MediaSDKOperations<Owner>::DetachAll() {
  std::map<std::int64_t, KWB::InterfaceRef<Wrapper>> all;
  {
    KWB::CriticalSection::Lock hold(lock_);
    all.swap(wrappers_);
  }
  for (auto& [id, wrapper] : all) {
    manager_->RemoveOperation(id);
    wrapper->Detach();
  }
}

// The member templates are defined in this source file, so other files can link only against the
// owners instantiated here. A further owner type needs its own line.
template class MediaSDKOperations<MediaSDKStream>;
template class MediaSDKOperations<MediaSDKSource>;

// ---------------------------------------------------------------------------
// MediaSDKSource

bool MediaSDKSource::GuidLess::operator()(const yulcore::utility::Guid& a,
                                          const yulcore::utility::Guid& b) const {
  // Compares raw bytes, which gives a consistent order for use as a key; the order itself has no
  // meaning.
  return std::memcmp(&a.Value(), &b.Value(), sizeof(com::GUID)) < 0;
}

MediaSDKSource::MediaSDKSource() : lock_(PooledCriticalSection<1>()) {}

MediaSDKSource::~MediaSDKSource() {
  // Detaching comes before the close and before the members go, so a late completion does not run
  // on a half-destroyed source. CloseSource is sent only after a successful open, because only
  // then does record_ hold what the plug-in returned.
  wrappers_.DetachAll();
  if (opened_ && module_) Call(kMediaImporterSelector_CloseSource, nullptr);
}

// Must run before Open or a read: the module set here is what every plug-in call goes through.
void MediaSDKSource::Init(const std::string& name, const com::GUID& mediaType,
                          const KWB::InterfaceRef<MediaImporterModule>& module) {
  name_ = name;
  mediaType_ = mediaType;
  module_ = module;
  MakeProperties(mediaType, properties_, audioProperties_, videoProperties_);
}

// Passes the source's own record first and the request second, so it suits calls made once the
// source is open. Open calls the module directly because record_ is not filled yet.
std::int32_t MediaSDKSource::Call(std::int32_t selector, void* record) {
  return module_->CallEntry(selector, &record_, reinterpret_cast<std::intptr_t>(record));
}

bool MediaSDKSource::IsOpened() {
  KWB::CriticalSection::Lock hold(*lock_);
  return opened_;
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaSDKSource::GetProperties() { return properties_; }

// A code of zero or more means only that the open has started; the outcome comes through OnOpened.
// On a negative code the stream learns of the failure from the return value, and the operation is
// withdrawn.
std::int32_t MediaSDKSource::Open(const MediaImporterStreamRecord& streamRecord, MediaSDKStream* stream) {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::Open");
  const std::int64_t id = wrappers_.Register(this, kIID_MediaSDKSourceWrapper);
  MediaImporterSourceOpenRecord open{};
  open.stream = streamRecord;
  open.name = QV::SDKString::Allocate(name_);
  open.streamFlags = streamRecord.streamFlags;
  open.operationID = id;
  open.completion = &SourceCompletion;
  // Set before the call because the plug-in may complete inside it, and OnOpened needs to know
  // whom to tell.
  pendingStream_ = stream;
  const std::int32_t code = module_->CallEntry(kMediaImporterSelector_OpenSource, &open, 0);
  // The name is allocated for this call alone and is freed whether the call succeeded or not.
  FreeSDKText(open.name);
  if (code < 0) {
    wrappers_.Remove(id);
    pendingStream_ = nullptr;
  }
  return code;
}

void MediaSDKSource::OnOpened(const MediaImporterSourceRecord* record, std::int32_t result) {
  MediaSDKStream* stream = nullptr;
  std::int32_t code = MediaImporterResultToKWBResult(result);
  {
    KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::OnOpened");
    // A success without a record has nothing to copy, so it is turned into a failure before the
    // memcpy.
    if (code >= 0 && record == nullptr) code = kMediaImporter_Failed;
    if (code >= 0) {
      std::memcpy(&record_, record, sizeof record_);
      SetProperties(record_.timing, record_.audio, record_.video, audioProperties_, videoProperties_);
      opened_ = true;
    }
    // Taking the pointer and clearing it in one step means the stream is told once per open.
    stream = std::exchange(pendingStream_, nullptr);
  }
  // Called after the source lock's scope has ended. The stream holds its own lock while it calls
  // Open on a source, so taking the locks in the opposite order here could deadlock.
  if (stream != nullptr) stream->OnSourceOpened(code);
}

MediaImporterFrameRequestRecord MediaSDKSource::FrameRecord(MediaRationalTime position, MediaFrameSize size,
                                                            yulmediatypes::PixelAspectRatio aspect) {
  MediaImporterFrameRequestRecord request{};
  std::int64_t value = position.value, scale = position.scale;
  const std::int64_t ownScale = record_.timing.timeScale;
  // Converts the position to the source's own time scale if it has one. For 1001/1000 and a scale
  // of 30000, 1001 × 30000 / 1000 gives 30030/30000. The division truncates: 1/3 at scale 1000
  // becomes 333. Without a rate, or with a scale that is not positive, the position passes through
  // unchanged.
  if (record_.timing.hasRate != 0 && ownScale > 0 && scale > 0) {
    // value × S / scale without overflowing on the way.
    const __int128 converted = static_cast<__int128>(value) * ownScale / scale;
    // The product fits in 128 bits, but the quotient may not fit in 64, so it is pinned to the
    // nearest limit instead of wrapping.
    value = static_cast<std::int64_t>(std::clamp<__int128>(
        converted, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
    scale = ownScale;
  }
  request.timeValue = value;
  request.timeScale = scale;
  request.width = size.width;
  request.height = size.height;
  request.aspectNumerator = aspect.numerator;
  request.aspectDenominator = aspect.denominator;
  return request;
}

// Throws when Init has not supplied a module or the media type has no properties. On a negative
// code contentID is left untouched.
std::int32_t MediaSDKSource::GetFrameID(MediaRationalTime position, MediaFrameSize size,
                                        yulmediatypes::PixelAspectRatio aspect,
                                        yulcore::utility::Guid* contentID) {
  if (!module_ || !properties_) throw KWB::NullInterfaceException();
  MediaImporterFrameRequestRecord request = FrameRecord(position, size, aspect);
  const std::int32_t code = Call(kMediaImporterSelector_GetFrameID, &request);
  if (code >= 0) *contentID = GuidFromIDText(request.frameID);
  return code;
}

// First asks the plug-in which content the position maps to, then either joins a pending read of
// that content or starts a new request. The handler receives the frame later through
// FrameCompleted or a cancellation through CancelFrameRead.
std::int32_t MediaSDKSource::ReadFrame(MediaRationalTime position, MediaFrameSize size,
                                       yulmediatypes::PixelAspectRatio aspect,
                                       IVideoMediaSource::FrameReadHandler handler,
                                       const yulcore::utility::Guid& expectedID, std::int64_t* operationID) {
  if (!module_ || !properties_) throw KWB::NullInterfaceException();
  MediaImporterFrameRequestRecord request = FrameRecord(position, size, aspect);
  std::int32_t code = Call(kMediaImporterSelector_GetFrameID, &request);
  if (code < 0) return code;
  const yulcore::utility::Guid id = GuidFromIDText(request.frameID);
  // A default expectedID means the caller has no expectation. Otherwise differing content is
  // refused before anything is allocated or registered.
  if (expectedID != yulcore::utility::Guid() && expectedID != id) return -1;

  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::ReadFrame");
  const auto shared = pendingFrames_.find(id);
  const bool found = shared != pendingFrames_.end();
  YW::VideoFrameRef frame;
  bool made = false;
  if (found) {
    // A joined read takes the frame reference of the pending entry, so no second buffer is made
    // and no second request is sent.
    frame = shared->second.frame;
  } else if (request.pluginBuffer == 0) {
    // The host allocates the frame unless the plug-in announced its own buffer in the ID reply. In
    // that case cpix stays null in the request and the frame comes only from the completion.
    code = PQ::CreateVideoFrame(frame,
                                PQ::SDKToJQPixelFormat(static_cast<PQ::CvPixelFormat>(request.pixelFormat)),
                                size.width, size.height, aspect, false, false);
    if (code < 0) return code;
    made = true;
  }
  const std::int64_t id64 = wrappers_.NewID();
  // Filed before the request goes out, because a completion arriving inside the call must find the
  // entry and its handler.
  const auto entry = pendingFrames_.emplace(id, PendingFrame{frame, std::move(handler), id64});
  if (!found) {
    request.operationID = id64;
    request.completion = &FrameCompletion;
    CPixHand cpix = made ? PQ::NewCPixFromVideoFrame(frame) : nullptr;
    request.cpix = cpix;
    wrappers_.RegisterAs(id64, this, kIID_MediaSDKSourceWrapper);
    // Only the read that starts the request is listed here. Say read 7 starts it and read 8 joins:
    // the table maps 7 to the content ID, and completing 7 finds both entries under that ID.
    operations_[id64] = id;
    code = Call(kMediaImporterSelector_RequestFrame, &request);
    if (code < 0) {
      wrappers_.Remove(id64);
      operations_.erase(id64);
      if (cpix != nullptr) PQ::DisposeCPixFromVideoFrame(cpix);
      // The entry is gone already when the plug-in completed before failing.
      for (auto it = pendingFrames_.begin(); it != pendingFrames_.end(); ++it)
        if (it == entry) {
          pendingFrames_.erase(it);
          break;
        }
      return code;
    }
  }
  *operationID = id64;
  return code;
}

// Collects every read waiting for the content under the lock, then calls the handlers after it is
// released, so a handler can start another read. Each gets its own operation id with the same
// frame and result. With an unknown id nobody is called, but cpix is still given back.
void MediaSDKSource::FrameCompleted(std::int64_t operationID, void* cpix, std::int32_t result) {
  std::int32_t code = MediaImporterResultToKWBResult(result);
  yulcore::utility::Guid id;
  std::vector<PendingFrame> waiting;
  {
    KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::FrameCompleted");
    wrappers_.Remove(operationID);
    const auto known = operations_.find(operationID);
    if (known != operations_.end()) {
      id = known->second;
      operations_.erase(known);
      const auto [first, last] = pendingFrames_.equal_range(id);
      for (auto it = first; it != last; ++it) waiting.push_back(std::move(it->second));
      pendingFrames_.erase(first, last);
    }
  }
  YW::VideoFrameRef frame;
  if (cpix != nullptr) {
    // The frame reference is taken before the CPix is disposed of; the reverse order would read a
    // handle already given up.
    frame = PQ::GetVideoFrameFromCPix(static_cast<CPixHand>(cpix));
    PQ::DisposeCPixFromVideoFrame(static_cast<CPixHand>(cpix));
  }
  // A success without a frame is no success.
  if (code >= 0 && !frame) code = kMediaImporter_Failed;
  for (PendingFrame& entry : waiting)
    if (entry.handler) entry.handler(entry.operationID, frame, id, code);
}

// Cancelling the starting read cancels the reads that joined it as well, since they depend on the
// same request. An id not in the table returns the cancelled code and calls no handler.
std::int32_t MediaSDKSource::CancelFrameRead(std::int64_t operationID) {
  std::vector<PendingFrame> waiting;
  std::int32_t code = 0;
  {
    KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::CancelFrameRead");
    const auto known = operations_.find(operationID);
    if (known == operations_.end()) return kMediaImporter_Cancelled;
    const yulcore::utility::Guid id = known->second;
    const auto [first, last] = pendingFrames_.equal_range(id);
    for (auto it = first; it != last; ++it) waiting.push_back(std::move(it->second));
    pendingFrames_.erase(first, last);
    // The entries and the id go before the plug-in is told, so a completion arriving during the
    // cancel call finds no waiters and the handlers are not called twice.
    operations_.erase(known);
    MediaImporterFrameRequestRecord request{};
    request.operationID = operationID;
    code = Call(kMediaImporterSelector_CancelFrame, &request);
    wrappers_.Remove(operationID);
  }
  for (PendingFrame& entry : waiting)
    if (entry.handler)
      entry.handler(entry.operationID, {}, yulcore::utility::Guid(), kMediaImporter_Cancelled);
  return code;
}

// Turns a tick position into a sample index: with 5 ticks per sample, position 20 gives start 4.
// Without audio properties or a positive tick count the start is 0, which also avoids dividing by
// zero.
MediaImporterAudioRequestRecord MediaSDKSource::AudioRecord(yulmediatypes::TickTime position,
                                                            std::int32_t frameCount) {
  MediaImporterAudioRequestRecord request{};
  const yulmediatypes::TickTime ticksPerSample =
      audioProperties_ ? audioProperties_->GetFrameRate().Value().GetTicksPerFrame() : 0;
  request.start = ticksPerSample > 0 ? position / ticksPerSample : 0;
  request.sampleCount = frameCount;
  return request;
}

std::int32_t MediaSDKSource::GetAudioID(yulmediatypes::TickTime position, std::int32_t frameCount,
                                        yulcore::utility::Guid* contentID) {
  if (!module_ || !properties_) throw KWB::NullInterfaceException();
  MediaImporterAudioRequestRecord request = AudioRecord(position, frameCount);
  const std::int32_t code = Call(kMediaImporterSelector_GetAudioBlockID, &request);
  if (code >= 0) *contentID = GuidFromIDText(request.blockID);
  return code;
}

std::int32_t MediaSDKSource::ReadAudio(yulmediatypes::TickTime position, std::int32_t frameCount,
                                       IAudioMediaSource::AudioReadHandler handler,
                                       const yulcore::utility::Guid& expectedID, std::int64_t* operationID) {
  if (!module_ || !properties_) throw KWB::NullInterfaceException();
  // Checked before the count is cast to size_t for the buffers, where a value such as -1 would
  // become enormous.
  if (frameCount < 0) return kMediaImporter_Failed;
  MediaImporterAudioRequestRecord request = AudioRecord(position, frameCount);
  std::int32_t code = 0;
  if (expectedID != yulcore::utility::Guid()) {
    code = Call(kMediaImporterSelector_GetAudioBlockID, &request);
    if (code < 0) return code;
    if (GuidFromIDText(request.blockID) != expectedID) return -1;
  }
  const yulcore::utility::Guid id = GuidFromIDText(request.blockID);

  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::ReadAudio");
  const auto shared = pendingAudio_.find(id);
  const bool found = shared != pendingAudio_.end();
  KWB::ObjectPtr<IAudioMediaSource::AudioArray> samples;
  if (found) {
    samples = shared->second.samples;
  } else {
    const std::uint32_t channels = audioProperties_ ? audioProperties_->GetChannelCount().Value() : 0;
    samples = KWB::ObjectPtr<IAudioMediaSource::AudioArray>(new IAudioMediaSource::AudioArray);
    // One zero-filled vector per channel: 2 channels and 480 frames give two vectors of 480 floats
    // and two pointers. The pointers are taken after sizing; resizing a vector later would
    // invalidate them.
    samples->channels.assign(channels, std::vector<float>(static_cast<std::size_t>(frameCount)));
    for (auto& channel : samples->channels) samples->channelPointers.push_back(channel.data());
  }
  const std::int64_t id64 = wrappers_.NewID();
  const auto entry = pendingAudio_.emplace(id, PendingAudio{samples, std::move(handler), id64});
  if (!found) {
    // The plug-in receives pointers into the shared array, not a copy. The pending entry's
    // reference keeps that memory alive until the entry is taken out.
    request.channels = samples->channelPointers.data();
    request.operationID = id64;
    request.completion = &AudioCompletion;
    wrappers_.RegisterAs(id64, this, kIID_MediaSDKSourceWrapper);
    operations_[id64] = id;
    code = Call(kMediaImporterSelector_RequestAudio, &request);
    if (code < 0) {
      wrappers_.Remove(id64);
      operations_.erase(id64);
      for (auto it = pendingAudio_.begin(); it != pendingAudio_.end(); ++it)
        if (it == entry) {
          pendingAudio_.erase(it);
          break;
        }
      return code;
    }
  }
  *operationID = id64;
  return code;
}

// Works like the frame completion, except that there is no handle to give back, so an unknown id
// can return at once. Handlers get the array even on failure and must go by the code.
void MediaSDKSource::AudioCompleted(std::int64_t operationID, std::int32_t result) {
  const std::int32_t code = MediaImporterResultToKWBResult(result);
  yulcore::utility::Guid id;
  std::vector<PendingAudio> waiting;
  {
    KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::AudioCompleted");
    wrappers_.Remove(operationID);
    const auto known = operations_.find(operationID);
    if (known == operations_.end()) return;
    id = known->second;
    operations_.erase(known);
    const auto [first, last] = pendingAudio_.equal_range(id);
    for (auto it = first; it != last; ++it) waiting.push_back(std::move(it->second));
    pendingAudio_.erase(first, last);
  }
  for (PendingAudio& entry : waiting)
    if (entry.handler) entry.handler(entry.operationID, entry.samples, id, code);
}

// Follows the order of the frame cancel: waiters out, plug-in told, wrapper removed, handlers
// called outside the lock. Here the handlers also receive the sample array and the content ID
// along with the cancelled code.
std::int32_t MediaSDKSource::CancelAudioRead(std::int64_t operationID) {
  std::vector<PendingAudio> waiting;
  yulcore::utility::Guid id;
  std::int32_t code = 0;
  {
    KWB::CriticalSection::Lock hold(*lock_, "MediaSDKSource::CancelAudioRead");
    const auto known = operations_.find(operationID);
    if (known == operations_.end()) return kMediaImporter_Cancelled;
    id = known->second;
    const auto [first, last] = pendingAudio_.equal_range(id);
    for (auto it = first; it != last; ++it) waiting.push_back(std::move(it->second));
    pendingAudio_.erase(first, last);
    operations_.erase(known);
    MediaImporterAudioRequestRecord request{};
    request.operationID = operationID;
    code = Call(kMediaImporterSelector_CancelAudio, &request);
    wrappers_.Remove(operationID);
  }
  for (PendingAudio& entry : waiting)
    if (entry.handler) entry.handler(entry.operationID, entry.samples, id, kMediaImporter_Cancelled);
  return code;
}

// ---------------------------------------------------------------------------
// MediaSDKStream

MediaSDKStream::MediaSDKStream() : lock_(PooledCriticalSection<0>()) {}

MediaSDKStream::~MediaSDKStream() {
  wrappers_.DetachAll();
  // Each source closes itself; its completions are cut loose first.
  std::vector<std::unique_ptr<MediaSDKSource>> sources;
  {
    KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream destruction");
    sources.swap(sources_);
  }
  // Sources close while the stream's record is still open in the plug-in; the stream itself is
  // closed last, and only if an open has set its flags.
  sources.clear();
  if (openFlags_ != 0 && module_) module_->CallEntry(kMediaImporterSelector_CloseStream, &record_, 0);
}

void MediaSDKStream::Init(const std::string& name, const com::GUID& mediaType,
                          const KWB::InterfaceRef<MediaImporterModule>& module) {
  name_ = name;
  mediaType_ = mediaType;
  module_ = module;
  MakeProperties(mediaType, properties_, audioProperties_, videoProperties_);
}

// Widens the access of a stream that is already open; the first open needs a clip record and so
// goes through OpenForClip. Only one open may wait at a time.
std::int32_t MediaSDKStream::Open(std::int32_t hostFlags, OpenCallback callback, std::int64_t* operationID) {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::Open");
  if (openFlags_ == 0) return kMediaImporter_NeverOpened;
  if (completion_ || pendingClip_ || openResult_ < 0) return kMediaImporter_Busy;
  // Stored before the open starts, because OpenWithFlags reports at once when the flags are
  // already covered.
  completion_ = std::move(callback);
  const std::int32_t code = OpenWithFlags(HostToPluginStreamFlags(hostFlags), nullptr, operationID);
  if (code < 0) completion_ = nullptr;
  return code;
}

// Opens on behalf of a clip, which is told through OnStreamOpened instead of a callback. The clip
// is remembered before the call for the same reason as the callback in Open.
std::int32_t MediaSDKStream::OpenForClip(std::int32_t hostFlags,
                                         const KWB::InterfaceRef<IMediaStreamClip>& clip) {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::OpenForClip");
  if (completion_ || pendingClip_ || openResult_ < 0) return kMediaImporter_Busy;
  pendingClip_ = clip;
  const MediaImporterClipRecord clipRecord = clip->GetClipRecord();
  std::int64_t unused = 0;
  const std::int32_t code = OpenWithFlags(HostToPluginStreamFlags(hostFlags), &clipRecord, &unused);
  if (code < 0) pendingClip_.Reset();
  return code;
}

std::int32_t MediaSDKStream::OpenWithFlags(std::int32_t pluginFlags,
                                           const MediaImporterClipRecord* clipRecord,
                                           std::int64_t* operationID) {
  // Nothing to do when each requested bit is already open. With open flags 3, a request for 1
  // leaves 1 & ~3 = 0 and completes at once, without a new operation. With open flags 1, a request
  // for 2 leaves 2, and the stream is extended to 2 | 1 = 3.
  if (openFlags_ != 0 && (pluginFlags & ~openFlags_) == 0) {
    Complete(0);
    return 0;
  }
  if (openFlags_ == 0 && clipRecord == nullptr)
    yulcore::debug::ThrowInputContractViolation("inClipInfo != NULL", "MediaSDKStream", __LINE__);
  const std::int64_t id = wrappers_.Register(this, kIID_MediaSDKStreamWrapper);
  MediaImporterStreamOpenRecord open{};
  open.name = QV::SDKString::Allocate(name_);
  open.streamFlags = pluginFlags | openFlags_;
  open.operationID = id;
  open.completion = &StreamCompletion;
  std::int32_t code = 0;
  if (openFlags_ != 0) {
    code = module_->CallEntry(kMediaImporterSelector_ExtendStreamOpen, &record_,
                              reinterpret_cast<std::intptr_t>(&open));
  } else {
    // The plug-in gets a local copy, as the caller's clip record is const.
    MediaImporterClipRecord clip = *clipRecord;
    code =
        module_->CallEntry(kMediaImporterSelector_OpenStream, &clip, reinterpret_cast<std::intptr_t>(&open));
  }
  FreeSDKText(open.name);
  // A call that failed starts nothing: its id goes.
  if (code < 0) wrappers_.Remove(id);
  *operationID = id;
  return code;
}

// Accepts the plug-in's stream record, rebuilds the source list from its descriptions and opens
// the sources that are new. When some are still pending at the end, the last OnSourceOpened
// reports the result instead.
void MediaSDKStream::OnOpened(const MediaImporterStreamRecord* record, std::int32_t result) {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::OnOpened");
  std::int32_t code = MediaImporterResultToKWBResult(result);
  if (code >= 0 && record == nullptr) code = kMediaImporter_Failed;
  // The count is checked before the record is copied, so a rejected record leaves the stored one
  // untouched. A null record has already made the code negative, which keeps it from being
  // dereferenced here.
  if (code >= 0 && (record->sourceCount < 0 || record->sourceCount > kMaxSources))
    code = kMediaImporter_Failed;
  std::vector<MediaSDKSource*> toOpen;
  if (code >= 0) {
    std::memcpy(&record_, record, sizeof record_);
    SetProperties(record_.timing, record_.audio, record_.video, audioProperties_, videoProperties_);
    const bool reopen = state_ != 3 && state_ != 4;
    // The new list in order: a known source kept (by name) or a new one.
    std::vector<std::unique_ptr<MediaSDKSource>> fresh;
    // Each pair says where a listed source comes from: true is an index into sources_, false one
    // into fresh. With A and B known and B and C listed, the order is (true, 1), (false, 0); the
    // new list is B, C, and A is dropped.
    std::vector<std::pair<bool, std::size_t>> order;
    // Lets an old source be matched once only, so two listed sources of the same name do not claim
    // the same object.
    std::vector<bool> taken(sources_.size(), false);
    for (std::int32_t i = 0; i < record_.sourceCount; ++i) {
      MediaImporterSourceDescriptionRecord description{};
      description.sourceIndex = i;
      code = module_->CallEntry(kMediaImporterSelector_GetSourceDescription, &record_,
                                reinterpret_cast<std::intptr_t>(&description));
      if (code < 0) break;
      const std::string name = TakeText(description.name);
      FreeSDKText(description.second);
      bool kept = false;
      for (std::size_t j = 0; reopen && !kept && j < sources_.size(); ++j)
        if (!taken[j] && sources_[j]->GetName() == name) {
          taken[j] = kept = true;
          order.emplace_back(true, j);
        }
      if (!kept) {
        fresh.push_back(std::make_unique<MediaSDKSource>());
        fresh.back()->Init(name, mediaType_, module_);
        // The raw pointer stays valid when the unique_ptr later moves into the new list, since the
        // object itself does not move.
        toOpen.push_back(fresh.back().get());
        order.emplace_back(false, fresh.size() - 1);
      }
    }
    if (code >= 0) {
      std::vector<std::unique_ptr<MediaSDKSource>> sources;
      for (auto [known, index] : order) sources.push_back(std::move(known ? sources_[index] : fresh[index]));
      // Sources the plug-in no longer lists close (selector 62) and go.
      sources_.swap(sources);
      sources.clear();
      state_ = 0;
      sourcesKnown_ = true;
    } else {
      toOpen.clear();  // the list stays as it was; the new sources go unopened
    }
  }
  if (code >= 0) {
    // Keeps OnSourceOpened from reporting too early. If the first of three sources completes
    // inside its own Open, the count drops from 1 to 0 while two are still to be started.
    startingSources_ = true;
    bool all = true;
    for (MediaSDKSource* source : toOpen) {
      // Counted before Open so that a completion inside the call has something to take off. A
      // start that fails brings no completion, so the count is taken back below.
      ++pendingSources_;
      const std::int32_t started = source->Open(record_, this);
      if (started < 0) {
        --pendingSources_;
        code = started;
        all = false;
        break;
      }
    }
    startingSources_ = false;
    if (all) openFlags_ = record_.streamFlags;
  }
  if (pendingSources_ == 0 || openResult_ < 0) {
    openResult_ = code;
    Complete(code);
  }
}

void MediaSDKStream::OnSourceOpened(std::int32_t code) {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::OnSourceOpened");
  --pendingSources_;
  // Only failures are stored, so a later source that opens well does not hide an earlier one that
  // did not.
  if (code < 0) openResult_ = code;
  if (pendingSources_ == 0 && !startingSources_) Complete(openResult_);
}

// Tells whichever party started the open; the busy checks keep a clip and a callback from waiting
// together. It runs under the stream's lock, held by its callers. The waiting member is emptied
// before the call, so a new open made from within it is not refused because of this one.
void MediaSDKStream::Complete(std::int32_t code) {
  if (pendingClip_) {
    KWB::InterfaceRef<IMediaStreamClip> clip = std::move(pendingClip_);
    pendingClip_.Reset();
    clip->OnStreamOpened(this, code);
  } else if (completion_) {
    OpenCallback callback = std::move(completion_);
    completion_ = nullptr;
    callback(code);
  }
}

// Makes a new interface object on each call over the one source that the stream goes on owning. An
// index out of range, a list not yet known, or another media type gives an empty reference.
KWB::InterfaceRef<IMediaSource> MediaSDKStream::GetSource(std::uint32_t index,
                                                          const KWB::InterfaceRef<IMediaSourceOwner>& owner) {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::GetSource");
  if (!sourcesKnown_ || index >= sources_.size()) return {};
  MediaSDKSource* source = sources_[index].get();
  if (mediaType_ == YW::kMediaType_Audio) {
    auto* face = new AudioMediaSource;
    KWB::InterfaceRef<IMediaSource> ref(static_cast<IMediaSource*>(face));
    face->SetSource(source, owner);
    return ref;
  }
  if (mediaType_ == YW::kMediaType_Video) {
    auto* face = new VideoMediaSource;
    KWB::InterfaceRef<IMediaSource> ref(static_cast<IMediaSource*>(face));
    face->SetSource(source, owner);
    return ref;
  }
  return {};
}

MediaSDKStream::SourceInfo MediaSDKStream::GetSourceInfo() {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::GetSourceInfo");
  SourceInfo info;
  info.state = state_;
  // In these two states the source list does not count as current: the count is left at its
  // default and valid is not set, so callers must check valid first.
  if (state_ != 3 && state_ != 4) {
    info.count = static_cast<std::uint32_t>(sources_.size());
    info.valid = true;
  }
  return info;
}

KWB::InterfaceRef<KWB::KWBUnknown> MediaSDKStream::GetProperties() { return properties_; }

MediaImporterStreamRecord MediaSDKStream::GetRecord() {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::GetRecord");
  return record_;
}

// The pointers are borrowed. One ends with the stream, or earlier when a reopen drops that source
// from the list.
std::vector<MediaSDKSource*> MediaSDKStream::Sources() {
  KWB::CriticalSection::Lock hold(*lock_, "MediaSDKStream::Sources");
  std::vector<MediaSDKSource*> sources;
  for (const auto& source : sources_) sources.push_back(source.get());
  return sources;
}

}  // namespace ingesthub

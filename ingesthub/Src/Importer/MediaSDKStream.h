#pragma once

// The plug-in host's objects for the streams of a media-importer clip and the
// sources of each stream: what the plug-in reported about them, their
// asynchronous opens, and (sources) the frame and audio requests.
//
// Every asynchronous operation registers a small counted wrapper under a new
// operation id with the AsyncOperationManager; the plug-in's completion finds
// the wrapper by the id, removes the id and, while the wrapper still has its
// owner, calls the owner. An owner being destroyed removes its ids and cuts
// its wrappers loose first (waiting for a completion that is running), so a
// completion that comes late finds nothing to call.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AsyncOperationManager.h"
#include "Importer/MediaImporterModule.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "MediaImporterSDK.h"
#include "MediaSources.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"

namespace ingesthub {

// {6E6CEFCB-9492-4370-8BCF-9922D030DC7F}
inline constexpr com::GUID kIID_MediaSDKSourceWrapper{
    0x6E6CEFCB, 0x9492, 0x4370, {0x8B, 0xCF, 0x99, 0x22, 0xD0, 0x30, 0xDC, 0x7F}};
// {B97AAFC8-7DF8-4256-B20A-A1513620A1AA}
inline constexpr com::GUID kIID_MediaSDKStreamWrapper{
    0xB97AAFC8, 0x7DF8, 0x4256, {0xB2, 0x0A, 0xA1, 0x51, 0x36, 0x20, 0xA1, 0xAA}};

// The 64-bit operation id a completion names by its two halves.
inline std::int64_t MediaOperationID(std::uint32_t low, std::uint32_t high) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// One of a pool's 64 locks, taken in turn: unrelated objects may share one.
template <int Pool>
KWB::CriticalSection* PooledCriticalSection() {
  static KWB::CriticalSection locks[64];
  static std::atomic<std::uint32_t> next{0};
  return &locks[(next.fetch_add(1) + 1) & 63];
}

// Host flag bit n + 1 is plug-in bit n, for n = 0 to 6.
inline std::int32_t HostToPluginStreamFlags(std::int32_t flags) { return (flags >> 1) & 0x7F; }
inline std::int32_t PluginToHostStreamFlags(std::int32_t bits) { return (bits & 0x7F) * 2; }

// A Guid from a plug-in's id text, read within its 37 bytes (a text without
// its zero there ends at the field's end); a text that is no Guid gives the
// empty Guid.
INGESTHUB_API yulcore::utility::Guid GuidFromIDText(const char (&text)[kMediaImporterIDTextSize]);

struct MediaIdentity {
  yulcore::utility::Guid id;
  std::int32_t first = 4;
  std::int32_t second = 0;
};

class MediaSDKStream;
class MediaSDKSource;

// What a stream needs of the clip that opens it with the clip's flags.
class IMediaStreamClip : public KWB::KWBUnknown {
 public:
  virtual MediaImporterClipRecord GetClipRecord() = 0;
  // The stream's open on the clip's behalf ended with `code`.
  virtual void OnStreamOpened(MediaSDKStream* stream, std::int32_t code) = 0;
};

// The counted object registered under an operation id: a plain pointer to
// its owner, cut by the owner's destruction.
template <class Owner>
class MediaSDKWrapper final : public KWB::KWBUnknown {
 public:
  MediaSDKWrapper(Owner* owner, const com::GUID& iid) : owner_(owner), iid_(iid) {}

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == iid_ || iid == KWB::kIID_KWBUnknown) {
      AddRef();
      *object = static_cast<KWB::KWBUnknown*>(this);
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

  // Runs `call` with the owner while it has one; the owner's destruction
  // waits for a call that runs.
  template <class Call>
  void WithOwner(Call&& call) {
    KWB::CriticalSection::Lock hold(lock_);
    if (owner_ != nullptr) call(*owner_);
  }
  void Detach() {
    KWB::CriticalSection::Lock hold(lock_);
    owner_ = nullptr;
  }

 private:
  ~MediaSDKWrapper() override = default;

  std::atomic<std::int32_t> references_{0};
  KWB::CriticalSection lock_;
  Owner* owner_;
  const com::GUID iid_;
};

// The operation ids an owner registered and the wrappers under them.
template <class Owner>
class MediaSDKOperations {
 public:
  using Wrapper = MediaSDKWrapper<Owner>;
  MediaSDKOperations();
  // A new id whose wrapper is registered with the manager.
  std::int64_t Register(Owner* owner, const com::GUID& iid);
  // A wrapper registered under an id taken already.
  void RegisterAs(std::int64_t id, Owner* owner, const com::GUID& iid);
  std::int64_t NewID();
  // Forgets the id here and in the manager.
  void Remove(std::int64_t id);
  // Removes every id and cuts every wrapper loose. Not under the owner's
  // lock: a completion running holds its wrapper and may take that lock.
  void DetachAll();

 private:
  KWB::InterfaceRef<AsyncOperationManager> manager_;
  KWB::CriticalSection lock_;
  std::map<std::int64_t, KWB::InterfaceRef<Wrapper>> wrappers_;
};

// One source of a stream.
class INGESTHUB_API MediaSDKSource final : public IMediaSDKSource {
 public:
  MediaSDKSource();
  ~MediaSDKSource();
  MediaSDKSource(const MediaSDKSource&) = delete;
  MediaSDKSource& operator=(const MediaSDKSource&) = delete;

  void Init(const std::string& name, const com::GUID& mediaType,
            const KWB::InterfaceRef<MediaImporterModule>& module);
  // Starts the source's open (selector 60) for `stream`, whose record
  // (flags at its start) goes with it; the stream waits for the completion.
  std::int32_t Open(const MediaImporterStreamRecord& streamRecord, MediaSDKStream* stream);
  void OnOpened(const MediaImporterSourceRecord* record, std::int32_t result);

  const std::string& GetName() const { return name_; }
  bool IsOpened();
  com::GUID GetMediaType() const { return mediaType_; }
  const MediaIdentity& GetIdentity() const { return identity_; }

  // IMediaSDKSource
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override;
  std::int32_t GetAudioID(yulmediatypes::TickTime position, std::int32_t frameCount,
                          yulcore::utility::Guid* contentID) override;
  std::int32_t ReadAudio(yulmediatypes::TickTime position, std::int32_t frameCount,
                         IAudioMediaSource::AudioReadHandler handler,
                         const yulcore::utility::Guid& expectedID, std::int64_t* operationID) override;
  std::int32_t CancelAudioRead(std::int64_t operationID) override;
  std::int32_t GetFrameID(MediaRationalTime position, MediaFrameSize size,
                          yulmediatypes::PixelAspectRatio aspect, yulcore::utility::Guid* contentID) override;
  std::int32_t ReadFrame(MediaRationalTime position, MediaFrameSize size,
                         yulmediatypes::PixelAspectRatio aspect, IVideoMediaSource::FrameReadHandler handler,
                         const yulcore::utility::Guid& expectedID, std::int64_t* operationID) override;
  std::int32_t CancelFrameRead(std::int64_t operationID) override;

  void FrameCompleted(std::int64_t operationID, void* cpix, std::int32_t result);
  void AudioCompleted(std::int64_t operationID, std::int32_t result);

 private:
  struct PendingFrame {
    YW::VideoFrameRef frame;
    IVideoMediaSource::FrameReadHandler handler;
    std::int64_t operationID;
  };
  struct PendingAudio {
    KWB::ObjectPtr<IAudioMediaSource::AudioArray> samples;
    IAudioMediaSource::AudioReadHandler handler;
    std::int64_t operationID;
  };
  struct GuidLess {
    bool operator()(const yulcore::utility::Guid& a, const yulcore::utility::Guid& b) const;
  };

  MediaImporterFrameRequestRecord FrameRecord(MediaRationalTime position, MediaFrameSize size,
                                              yulmediatypes::PixelAspectRatio aspect);
  MediaImporterAudioRequestRecord AudioRecord(yulmediatypes::TickTime position, std::int32_t frameCount);
  std::int32_t Call(std::int32_t selector, void* record);

  MediaIdentity identity_;
  MediaIdentity secondIdentity_;
  std::string name_;
  com::GUID mediaType_{};
  KWB::CriticalSection* lock_;
  MediaImporterSourceRecord record_{};
  MediaSDKStream* pendingStream_ = nullptr;
  bool opened_ = false;
  KWB::InterfaceRef<KWB::KWBUnknown> properties_;
  KWB::InterfaceRef<AudioMediaSourceProperties> audioProperties_;
  KWB::InterfaceRef<VideoMediaSourceProperties> videoProperties_;
  KWB::InterfaceRef<MediaImporterModule> module_;
  std::multimap<yulcore::utility::Guid, PendingAudio, GuidLess> pendingAudio_;
  std::multimap<yulcore::utility::Guid, PendingFrame, GuidLess> pendingFrames_;
  std::map<std::int64_t, yulcore::utility::Guid> operations_;
  MediaSDKOperations<MediaSDKSource> wrappers_;
};

// One stream of a clip: its open (selectors 40 and 45, then each source's
// description and open) and its sources.
class INGESTHUB_API MediaSDKStream {
 public:
  using OpenCallback = std::function<void(std::int32_t)>;

  MediaSDKStream();
  ~MediaSDKStream();
  MediaSDKStream(const MediaSDKStream&) = delete;
  MediaSDKStream& operator=(const MediaSDKStream&) = delete;

  void Init(const std::string& name, const com::GUID& mediaType,
            const KWB::InterfaceRef<MediaImporterModule>& module);

  // Opens with more flags (host form): 0xA00704B3 for a stream never opened,
  // 0xA00704B2 while an open is pending or after a failed one. Flags open
  // already complete at once, with nothing sent.
  std::int32_t Open(std::int32_t hostFlags, OpenCallback callback, std::int64_t* operationID);
  // The first open, on behalf of the clip (its flags in host form).
  std::int32_t OpenForClip(std::int32_t hostFlags, const KWB::InterfaceRef<IMediaStreamClip>& clip);

  // A public source face of the source at `index` (kept alive through
  // `owner`), or empty.
  KWB::InterfaceRef<IMediaSource> GetSource(std::uint32_t index,
                                            const KWB::InterfaceRef<IMediaSourceOwner>& owner);
  struct SourceInfo {
    std::uint32_t count = 0;
    std::int32_t state = 4;
    bool valid = false;
  };
  SourceInfo GetSourceInfo();
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties();
  com::GUID GetMediaType() const { return mediaType_; }
  const MediaIdentity& GetIdentity() const { return identity_; }
  const MediaIdentity& GetSecondIdentity() const { return secondIdentity_; }
  const std::string& GetName() const { return name_; }
  MediaImporterStreamRecord GetRecord();
  // The source objects (for tests and the stream shims).
  std::vector<MediaSDKSource*> Sources();

  void OnOpened(const MediaImporterStreamRecord* record, std::int32_t result);
  void OnSourceOpened(std::int32_t code);

 private:
  std::int32_t OpenWithFlags(std::int32_t pluginFlags, const MediaImporterClipRecord* clipRecord,
                             std::int64_t* operationID);
  void Complete(std::int32_t code);

  MediaIdentity identity_;
  MediaIdentity secondIdentity_;
  std::string name_;
  com::GUID mediaType_{};
  std::vector<std::unique_ptr<MediaSDKSource>> sources_;
  std::int32_t state_ = 4;
  bool sourcesKnown_ = false;
  KWB::CriticalSection* lock_;
  MediaImporterStreamRecord record_{};
  KWB::InterfaceRef<KWB::KWBUnknown> properties_;
  KWB::InterfaceRef<AudioMediaSourceProperties> audioProperties_;
  KWB::InterfaceRef<VideoMediaSourceProperties> videoProperties_;
  KWB::InterfaceRef<IMediaStreamClip> pendingClip_;
  OpenCallback completion_;
  std::int32_t openResult_ = 0;
  std::int32_t pendingSources_ = 0;
  bool startingSources_ = false;
  std::int32_t openFlags_ = 0;
  KWB::InterfaceRef<MediaImporterModule> module_;
  MediaSDKOperations<MediaSDKStream> wrappers_;
};

}  // namespace ingesthub

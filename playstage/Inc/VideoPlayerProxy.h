#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "IPlayer.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "KWBMessaging/Station.h"
#include "PlaystageExport.h"
#include "QVFoundation/PreemptionManager.h"
#include "Stackroot/DataLockClient.h"
#include "Stackroot/ProjectSettings.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSegments.h"
#include "VideoPlayer.h"
#include "WorkerPause.h"
#include "com/Guid.h"

namespace QV {

// {1E905786-1020-4071-853F-013C74AA13F0}
inline constexpr com::GUID kCLSID_VideoPlayerProxy{
    0x1E905786, 0x1020, 0x4071, {0x85, 0x3F, 0x01, 0x3C, 0x74, 0xAA, 0x13, 0xF0}};
// {4B326EDC-339C-4ADF-AF77-99A698B67D00}
inline constexpr com::GUID kIID_IPreemptableProxy{
    0x4B326EDC, 0x339C, 0x4ADF, {0xAF, 0x77, 0x99, 0xA6, 0x98, 0xB6, 0x7D, 0x00}};

// How long a data-lock release waits for its player to stop, in
// milliseconds of the process clock.
inline constexpr std::int64_t kReleaseDataLockWaitMs = 4000;

// What a sequence a player can play answers.
inline constexpr com::GUID kIID_PlayableSequence = JQ::kIID_IPlayableSequence;

// The object a host holds for one player (its IPlayer): it owns the video
// player and lets go of the player's data when the back end or the
// importers ask.
class PLAYSTAGE_API VideoPlayerProxy final : public IPlayer,
                                             public JQ::IDataLockClient,
                                             public KWB::IWeakReferenceCapable {
 public:
  static KWB::InterfaceRef<VideoPlayerProxy> Make();

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return self_; }

  // Creates the player for video segments: "inVideoSegments != NULL" and
  // "inProjectSettings != NULL" are its contracts. The project settings
  // give the player preferences and project values; the frame rate and
  // duration give the timing.
  std::int32_t Initialize(const yulcore::utility::Guid& playerModuleID,
                          const KWB::InterfaceRef<JQ::IVideoSegments>& videoSegments,
                          const KWB::InterfaceRef<KWB::KWBUnknown>& audioSource,
                          const KWB::InterfaceRef<KWB::KWBUnknown>& startGate,
                          const yulmediatypes::FrameRate& frameRate, const yulmediatypes::TickTime& duration,
                          const YW::Rect& rect, const yulmediatypes::PixelAspectRatio& pixelAspect,
                          const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, bool silent,
                          std::int32_t createFlags, bool maxDepth,
                          const KWB::InterfaceRef<JQ::ISequence>& sequence = {});
  // Creates the player for a sequence ("inSequence != NULL"): its video
  // segments (CreateSequenceVideoSegments), rate, length and sound, the
  // frame given (both halves), else its video's, else the project's; the
  // start gate the sequence names. -1 when the sequence is none a player can
  // play (JQ::IPlayableSequence); a sequence whose video has no station
  // (JQ::ISequenceStation) throws KWB::NullInterfaceException. The
  // sequence's edits, previews and real-time requests on that station reach
  // the player.
  std::int32_t InitializeWithSequence(
      const yulcore::utility::Guid& playerModuleID, const KWB::InterfaceRef<JQ::ISequence>& sequence,
      const KWB::InterfaceRef<KWB::KWBUnknown>& audioSource,
      const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, bool silent, bool nChannel,
      const KWB::InterfaceRef<KWB::KWBUnknown>& nChannelAudio, const YW::Rect* rect,
      const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags, bool maxDepth);
  // Creates the player on the work queue and enters the quietable list.
  std::int32_t Initialize(const VideoPlayerCreation& creation);

  // IPlayer
  void StartPlayback(const TickTime& startAt, const TickTime& inTime, const TickTime& outTime,
                     const TickTime& audioIn, const TickTime& audioOut, bool loop, float speed) override;
  void StartRecord(const TickTime& startPlayAt, const TickTime& stopPlayAt, const TickTime& startRecordAt,
                   const TickTime& stopRecordAt) override;
  void StartExportToTape(const TickTime& inTime, const TickTime& outTime, std::int32_t device,
                         std::int32_t loop, KWB::InterfaceRef<KWB::KWBUnknown> deviceControl,
                         const TickTime& deviceIn, const TickTime& deviceOut,
                         KWB::InterfaceRef<KWB::KWBUnknown> audio) override;
  void StartPlayEdit(const TickTime& startAt, const TickTime& inTime, const TickTime& outTime,
                     const TickTime& audioIn, const TickTime& audioOut, const TickTime& returnPosition,
                     bool loop, float speed) override;
  void AllowSetPositionDuringPlayback(bool allow) override;
  void SetSecondaryPositionMode(bool on) override;
  void EnterScrubMode() override;
  void LeaveScrubMode() override;
  void ChangePlaybackSpeed(float speed) override;
  float GetPlaybackSpeed() override;
  void Stop() override;
  bool Activate() override;
  bool IsActive() override;
  void SetPosition(const TickTime& position) override;
  TickTime GetCurrentPosition() override;
  TickTime GetRequestedPosition() override;
  std::int32_t GetPositionKind() override;
  std::int32_t GetPublicState() override;
  TickTime GetInPoint() override;
  TickTime GetOutPoint() override;
  TickTime GetAudioInPoint() override;
  TickTime GetAudioOutPoint() override;
  bool IsLooping() override;
  void ForceDisplayRedraw(std::int32_t quality) override;
  void SetDisplay(void* window, const PlayerDisplayRect& rect) override;
  void DisplayMoving(const PlayerDisplayRect& rect) override;
  void SetView(const PlayerViewRect& view) override;
  void SetViewAndDisplay(const PlayerViewRect& view, void* window, const PlayerDisplayRect& rect) override;
  void SetViewDisplayAndStateProperties(const PlayerViewRect& view, void* window,
                                        const PlayerDisplayRect& rect,
                                        const PlayerDisplayStates& states) override;
  void Step(const TickTime& delta) override;
  void SetOutputQuality(std::int32_t quality) override;
  std::int32_t GetOutputQuality() override;
  void SetUseFractionalResolution(bool use) override;
  bool GetUseFractionalResolution() override;
  bool SupportsUseFractionalResolution() override;
  void SetFractionalResolution(std::int32_t resolution) override;
  std::int32_t GetFractionalResolution() override;
  bool SupportsDisplayStateProperties() override;
  void SetDisplayStateProperties(std::int32_t kind, const PlayerDisplayState& record) override;
  void PlayerSettingsHaveChanged(bool maxDepth) override;
  void SuppressTransmit(bool suppress) override;
  void PutSegment(KWB::InterfaceRef<KWB::KWBUnknown> source, const TickTime& frameTime, std::int32_t value,
                  const MediaOutputList& destination) override;
  void StopDisplayingPutSegment() override;
  void PutFrame(KWB::InterfaceRef<KWB::KWBUnknown> frame, const MediaOutputList& destination) override;
  bool CanPutFrame() override;
  std::pair<std::int32_t, std::int32_t> GetPutFrameSize() override;
  KWB::ImmutableString GetStationID() override;
  yulcore::utility::Guid GetPlayerID() override;
  bool SupportsCapability11() override;
  bool SetReportDroppedFrames(bool report) override;
  void AdornSafeAreas(std::int32_t titleSafe, float titleWidthPercent, float titleHeightPercent,
                      std::int32_t actionSafe, float actionWidthPercent, float actionHeightPercent) override;
  bool SupportsCapability12() override;
  std::uint8_t GetHostFlag() override { return hostFlag_.load(); }
  void SetHostFlag(std::uint8_t flag) override { hostFlag_ = flag; }
  bool SupportsCapability13() override;
  bool SupportsCapability14() override;
  bool SupportsCapability15() override;
  bool SupportsCapability16() override;
  bool SupportsAnyFormat() override;
  bool EditFilePrefs(std::int32_t first, std::int32_t second, bool flag, const yulmediatypes::FrameRate& rate,
                     std::vector<std::uint8_t>& prefs) override;
  void SetVideoDisplayType(const PlayerVideoDisplayType& type) override;
  std::int32_t GetVideoDisplayType() override;
  void EnableDynamicPlayback(bool enable) override;
  bool IsDynamicPlaybackEnabled() override;
  void SyncToProjectSettings(KWB::InterfaceRef<KWB::KWBUnknown> settings, std::int32_t createFlags,
                             bool maxDepth) override;
  void Reactivate() override;
  void FlushDeferredCalls() override;
  yulcore::utility::Guid GetModuleID() override;

  // A new reference to the proxy itself.
  KWB::InterfaceRef<VideoPlayerProxy> GetSelf();
  // The window's contents changed under the player.
  void DisplayChanged();
  // Stops the player and waits at most 4,000 ms for it, then posts the
  // stopped message. Does nothing while the debug value "IgnorePlayerStop"
  // is true.
  void ReleaseDataLock() override;

  // Makes this player the process's active output: the active one is
  // deactivated first (waiting at most 4,000 ms for it), then this one is
  // activated.
  void RequestActivation();
  // Gives the output up.
  void RequestDeactivation();

  // The application was suspended (KWB::ApplicationSuspendedMessage on
  // KWB::kStation_AppSuspend, which every proxy hears): an idle player gives
  // its output up, a playing one only while the preference
  // "QV.Player.StopPlaybackOnAppSuspended" (true unless set) allows it and
  // "IgnorePlayerStop" is not true.
  void ApplicationSuspended();

  // The proxy as an output device of the preemption manager (a face of
  // its own: its activation answers nothing, the player's does).
  IPreemptableDevice* Preemptable() { return &preemptable_; }

  VideoPlayer& Player() const { return *player_; }

 private:
  VideoPlayerProxy();
  ~VideoPlayerProxy() override;

  // A hold on the audio device's host instance for an activation request.
  static KWB::InterfaceRef<KWB::KWBUnknown> NewHostHold();
  // Hears the sequence's station from now on (once).
  void ListenToSequence(const KWB::ImmutableString& station);
  // Deactivates the player with `mode`, waiting at most 4,000 ms.
  void DeactivateAndWait(std::int32_t mode);
  // Tells the start station that this player is about to start.
  void PostStartMessage();
  // This proxy's data-lock face, handed with each start, scrub start and
  // step to the player's start gate.
  DataLockClientRef DataLockClient();
  // A null window stops the player; a new one is registered with the
  // window manager.
  void ApplyWindowRule(void* window);
  VideoPlayer& Checked() const;
  KWB::InterfaceRef<IPlayerModule> CheckedModule() const;

  class PreemptableFace final : public IPreemptableDevice {
   public:
    explicit PreemptableFace(VideoPlayerProxy& proxy) : proxy_(proxy) {}
    std::int32_t AddRef() override { return proxy_.AddRef(); }
    std::int32_t Release() override { return proxy_.Release(); }
    std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
      return proxy_.QueryInterface(iid, object);
    }
    void Deactivate(IPreemptableDevice* newOwner) override { proxy_.DeactivateFor(newOwner); }
    // The request holds the audio device's host instance until it ran.
    void Activate() override { proxy_.player_->QueueActivate(proxy_.NewHostHold()); }
    bool IsPreemptingDevice() override { return false; }

   private:
    VideoPlayerProxy& proxy_;
  };
  // Gives the output up to `newOwner` (null: nobody).
  void DeactivateFor(IPreemptableDevice* newOwner);

  // Hears the player's own station (acknowledgements of positions) and the
  // player error station (emergency stops).
  class StationListener : public KWB::Listener {
   public:
    explicit StationListener(VideoPlayerProxy& proxy) : proxy_(proxy) {}
    void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;

   private:
    VideoPlayerProxy& proxy_;
  };

  KWB::WeakReference self_;
  PreemptableFace preemptable_{*this};
  KWB::InterfaceRef<VideoPlayer> player_;
  std::unique_ptr<StationListener> listener_;
  bool listeningToPlayer_ = false;
  KWB::ImmutableString sequenceStation_;
  std::mutex windowLock_;
  void* displayWindow_ = nullptr;
  std::atomic<std::uint8_t> hostFlag_{0};
};

// Every player proxy of the process, held weakly, so the importer side can
// make every player let go of its media at once: the start hands it to the
// import library (QV::SetQuietablePlayerListSingleton), whose
// QV::StopAllPlayers then stops them all.
class PLAYSTAGE_API VideoPlayerProxyList final : public IQuietablePlayerList {
 public:
  static KWB::InterfaceRef<VideoPlayerProxyList> GetInstance();

  std::int32_t AddRef() override { return 1; }
  std::int32_t Release() override { return 1; }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  void Add(VideoPlayerProxy* proxy);
  // Each live player is stopped in turn (each waits up to 4,000 ms); the
  // list's lock is not held meanwhile, so players may come and go.
  void StopAllPlayers() override;
  // Queues the preferences on every live player of `module`.
  void SetFilePrefsForModule(KWB::KWBUnknown* module, const std::vector<std::uint8_t>& prefs);
  // Entries, live or not yet pruned.
  std::size_t Size();

 private:
  std::vector<KWB::InterfaceRef<VideoPlayerProxy>> LiveProxies();

  std::mutex lock_;
  std::vector<KWB::WeakReference> entries_;
};

}  // namespace QV

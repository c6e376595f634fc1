#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "AudioClock.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "PlayerFrameRenderer.h"
#include "PlayerInstance.h"
#include "PlaystageExport.h"
#include "Soundmill/AudioBufferShell.h"
#include "Soundmill/AudioRenderer.h"
#include "Stackroot/DataLockClient.h"
#include "Stackroot/PlayerStartGate.h"
#include "Stackroot/ProjectSettings.h"
#include "Stackroot/Sequence.h"
#include "VideoFrameDisplayer.h"
#include "VideoPlayerCallbacks.h"
#include "yulcore/Guid.h"

namespace QV {

// How a video player is created: the module to drive and what its instance
// is told.
struct VideoPlayerCreation {
  yulcore::utility::Guid playerModuleID;
  std::int32_t timeScale = 25;  // the frame rate as scale / sample size
  std::int32_t sampleSize = 1;
  std::int32_t durationFrames = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t pixelAspectNum = 1, pixelAspectDen = 1;
  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  std::int32_t createFlags = 0;
  bool maxDepth = false;
  // The project's playback format type and player preferences, and the two
  // project values the plug-in is told.
  std::uint32_t formatType = 0;
  std::vector<std::uint8_t> playerPrefs;
  std::int32_t projectFirst = 0, projectSecond = 0;
  // The sound the player plays to its plug-in; none: it plays silence.
  KWB::InterfaceRef<KZ::IAudioRenderable> audioSource;
  // The segments whose frames the plug-in renders.
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  // Asked before each start, scrub start and step; none: every request goes on.
  KWB::InterfaceRef<JQ::IPlayerStartGate> startGate;
  // The sequence played, for a player of a sequence: the plug-in's timeline
  // names it, its field order is the player's, and accelerated renderers
  // render it.
  KWB::InterfaceRef<JQ::ISequence> sequence;
};

class IPlayerModule;
using DataLockClientRef = KWB::InterfaceRef<JQ::IDataLockClient>;

// What a synchronous stop hands back. Shared by the waiter and the queued
// call, so a waiter that gives up leaves nothing the worker still writes.
struct DoneSignal {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;

  void Finish() {
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
    done.notify_all();
  }
};

struct StopResultBlock : DoneSignal {
  KWB::ImmutableString stationId;
  yulcore::utility::Guid playerId;
  bool wasScrubbing = false;
};

// The engine side of one player: drives one plug-in instance on the work
// queue's thread. The request-side operations queue deferred calls and
// return at once; the worker-side ones run on the queue's thread.
class PLAYSTAGE_API VideoPlayer : public IVideoPlayerCallbacks {
 public:
  // Player states.
  enum State : std::int32_t {
    kStopped = 0,
    kPrerollingToPlay = 1,
    kPlaying = 2,
    kPrerollingToRecord = 3,
    kRecording = 4,
    kScrubbing = 5,
    kStepHold = 6,
  };
  static constexpr std::int64_t kTimeMax = INT64_MAX;
  static constexpr std::int64_t kTimeInvalid = INT64_MIN;
  // A step hold ends this long after the last step, in microseconds.
  static constexpr std::int64_t kStepHoldMicroseconds = 2000000;

  static KWB::InterfaceRef<VideoPlayer> Make();

  // The frames the plug-in renders of the segments, from the creation to
  // the close.
  PlayerFrameRenderer& FrameRenderer() { return frameRenderer_; }
  // Asks the plug-in, stretch by stretch from the start of time, what it can
  // play in real time and hands the list to the segments. A plug-in whose
  // answer does not move on ends the list there (status 1 to the end of
  // time); so does one that has answered kMaxRealTimeSegments stretches.
  void RefreshRealTimeStatusAll();
  static constexpr std::size_t kMaxRealTimeSegments = 10000;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // Queues the creation and waits for it; -1 at once when the work queue
  // no longer runs, and -1 when the queue drops the creation unrun.
  std::int32_t CreateSynchronous(const VideoPlayerCreation& creation);

  // Request side: each queues a deferred call and returns.
  // `hold` (may be empty) is kept until the activation has run: the
  // requester's hold on the audio device's host instance.
  void QueueActivate(const KWB::InterfaceRef<KWB::KWBUnknown>& hold = {});
  // `done` (may be null) is finished once the deactivation ran, or was
  // dropped unrun.
  void QueueDeactivate(std::int32_t mode, std::shared_ptr<StopResultBlock> done);
  void QueueClose();
  void QueueStop();
  // The audio points (none: kTimeInvalid) are kept by a player with sound.
  // `client` (may be empty) is what the start gate is asked for: the
  // data-lock client of the player's owner.
  void QueueStartPlayback(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint, bool loop,
                          float speed, std::int64_t audioIn = kTimeInvalid,
                          std::int64_t audioOut = kTimeInvalid, DataLockClientRef client = {});
  void QueueStartRecord(std::int64_t inPoint, std::int64_t outPoint, std::int64_t audioIn = kTimeInvalid,
                        std::int64_t audioOut = kTimeInvalid, DataLockClientRef client = {});
  // Plays from `position` and, once the player stops, moves to `returnPosition`.
  void QueueStartPlayEdit(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint,
                          std::int64_t returnPosition, bool loop, float speed,
                          std::int64_t audioIn = kTimeInvalid, std::int64_t audioOut = kTimeInvalid,
                          DataLockClientRef client = {});
  // Plays in to out onto tape: the deck (an IDeviceController, may be empty)
  // is readied for deviceIn to deviceOut first, and `audio` (may be empty)
  // is the sound played instead of the player's own.
  void QueueStartExportToTape(std::int64_t inPoint, std::int64_t outPoint, std::int32_t deviceValue,
                              std::int32_t loop, const KWB::InterfaceRef<KWB::KWBUnknown>& deviceControl,
                              std::int64_t deviceIn, std::int64_t deviceOut,
                              const KWB::InterfaceRef<KWB::KWBUnknown>& audio, DataLockClientRef client = {});
  // The display type (8, 9, 10 and 13: the host's player never draws itself)
  // with its float parameter and four packed bytes.
  void QueueSetVideoDisplayType(std::int32_t type, float parameter, std::uint32_t packed);
  void QueueEnterScrubMode(DataLockClientRef client = {});
  void QueueLeaveScrubMode();
  void QueueChangePlaybackSpeed(float speed);
  // Display and output settings.
  void QueueSetDisplay(void* window, std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom);
  void QueueSetView(float left, float top, float right, float bottom);
  void QueueDisplayMoving(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void QueueSetOutputQuality(std::int32_t quality);
  void QueueSetFractionalResolution(std::int32_t resolution);
  void QueueSetUseFractionalResolution(bool use);
  // View, display and the host's display-state records in one go. Runs on
  // the work queue's thread while the caller waits (beside the worker it
  // would race the player's own calls); returns at once when the queue no
  // longer runs.
  using DisplayStateRecords = std::map<std::int32_t, std::array<std::int32_t, 4>>;
  void SetViewDisplayAndStateProperties(const std::array<float, 4>& view, void* window,
                                        const std::array<std::int32_t, 4>& rect,
                                        const DisplayStateRecords& records);
  void QueueStopPlaybackSynchronous(std::shared_ptr<StopResultBlock> block);
  void QueueSetFilePrefs(std::vector<std::uint8_t> prefs);
  void RequestStep(std::int64_t delta, DataLockClientRef client = {});
  void RequestPosition(std::int64_t ticks);
  void QueueAllowSetPositionDuringPlayback(bool allow);
  void QueueEnableDynamicPlayback(bool enable);
  void QueueAdornSafeAreas(std::int32_t titleSafe, float titleWidth, float titleHeight,
                           std::int32_t actionSafe, float actionWidth, float actionHeight);
  void QueueSuppressTransmit(bool suppress);
  void QueuePlayerSettingsHaveChanged(bool maxDepth);
  // New project settings: the values the plug-in is told come from them;
  // a change of the creation flags or of the deep-colour flag sets the
  // player up again (the latter as PlayerSettingsHaveChanged does) and asks
  // the plug-in again what it plays in real time.
  void QueueSyncToProjectSettings(const KWB::InterfaceRef<JQ::IProjectSettings>& settings,
                                  std::int32_t createFlags, bool maxDepth);
  void QueueForceDisplayRedraw(std::int32_t quality);
  // A redraw that no longer shows the put segment.
  void QueueStopDisplayingPutSegment();
  // Shows `frame` on the outputs of `flags` (PM_PUT_*); of frames put before
  // the worker runs, only the newest is shown.
  void QueuePutFrame(const YW::VideoFrameRef& frame, std::int32_t flags);
  // Shows the frame at `ticks` of `source` (video segments) on the outputs
  // named by the codes of `destinations`; a newer put segment replaces one
  // that has not run yet.
  void QueuePutSegment(const KWB::InterfaceRef<KWB::KWBUnknown>& source, std::int64_t ticks,
                       std::int32_t value, const std::vector<std::uint32_t>& destinations);
  void QueueDisplayChanged();
  // A view and a display at once: coalescing while the window stays (a
  // pending redraw is dropped as well), queued in turn when it changes.
  void QueueSetViewAndDisplay(const std::array<float, 4>& view, void* window,
                              const std::array<std::int32_t, 4>& rect);
  void QueueSetDisplayStateProperties(std::int32_t kind, const std::array<std::int32_t, 4>& record);
  // What a sequence's station says of the stretch from `start` to `end`:
  // an edit (coalescing: of edits behind a busy worker the newest runs),
  // previews made or dropped, and a request to tell again what plays in
  // real time.
  void QueueSegmentsChanged(std::int64_t start, std::int64_t end, bool flag);
  void QueuePreviewStatusChanged(std::int64_t start, std::int64_t end);
  void QueueRefreshRealTimeStatus(std::int64_t start, std::int64_t end);

  // Read without queueing.
  std::int32_t GetState() const { return state_.load(); }
  float GetSpeed() const { return speed_.load(); }
  std::int64_t GetRequestedPosition() const { return requestedPosition_.load(); }
  std::int64_t GetDisplayedPosition() const { return displayedPosition_.load(); }
  bool IsCreated() const { return created_.load(); }
  bool IsActivated() const { return activated_.load(); }
  const KWB::ImmutableString& GetStationID() const { return stationId_; }
  const yulcore::utility::Guid& GetPlayerID() const { return playerId_; }
  std::int32_t GetCallbackInstanceID() const { return callbackInstanceId_; }
  // The module of the instance; empty before creation.
  KWB::InterfaceRef<IPlayerModule> GetPlayerModule() const;
  // While on, positions go out as secondary-position messages, the worker's
  // position update does nothing and position requests are ignored; the
  // current position is the one the mode was switched on at. Only once created.
  void SetSecondaryPositionMode(bool on);
  std::int64_t GetCurrentPosition() const;
  // The owner has received a position message posted while positions wait
  // for acknowledgement.
  void AcknowledgePosition();
  // The acknowledgement of a secondary position: also ends scrubbing once no
  // window holds the mouse capture (the scrub gesture is over).
  void AcknowledgePositionWithScrubCheck();
  std::int32_t PositionsSkipped() const { return positionsSkipped_; }
  std::int32_t GetOutputQuality() const { return outputQuality_.load(); }
  std::int32_t GetFractionalResolution() const { return fractionalResolution_.load(); }
  bool GetUseFractionalResolution() const { return useFractionalResolution_.load(); }
  // 1 prerolling or playing, 2 prerolling to record or recording, 5 else.
  std::int32_t GetTransportState() const;
  std::int64_t GetInPoint() const { return inPoint_.load(); }
  std::int64_t GetOutPoint() const { return outPoint_.load(); }
  // Kept by the player's audio output; 0 while the player has none.
  std::int64_t GetAudioInPoint() const { return audioInPoint_.load(); }
  std::int64_t GetAudioOutPoint() const { return audioOutPoint_.load(); }
  bool IsLooping() const { return loop_.load(); }
  std::int32_t GetVideoDisplayType() const { return videoDisplayType_.load(); }
  bool IsDynamicPlaybackEnabled() const { return dynamicPlayback_.load(); }
  bool IsSetPositionDuringPlaybackAllowed() const { return allowSetPositionDuringPlayback_.load(); }
  bool IsTransmitSuppressed() const { return suppressTransmit_.load(); }
  // Set while an export to tape drives a device.
  bool IsDeviceControlInUse() const { return deviceControlInUse_.load(); }
  // Answers the previous value.
  bool SetReportDroppedFrames(bool report) { return reportDroppedFrames_.exchange(report); }
  bool ReportsDroppedFrames() const { return reportDroppedFrames_.load(); }
  // Bit `bit` of the capability bits of the module's first play format;
  // throws KWB::NullInterfaceException while the player is not created.
  bool HasCapability(int bit) const;
  bool CanPutFrame() const { return HasCapability(7); }
  // The project's frame size; 0 and 0 before creation.
  std::pair<std::int32_t, std::int32_t> GetFrameSize() const;

  // The plug-in's audio output (the audio suite), from any thread; each
  // answers as the suite does. Opened with OpenAudioOutput the host's own
  // output (the system's wave-out device) plays the sound and the plug-in
  // follows the clock through its callback; opened with a format, the
  // player is the renderer's device and the plug-in pulls the samples with
  // FillAudioBuffers.
  bool HasAudio() const { return static_cast<bool>(audioObject_); }
  std::int32_t OpenAudioOutput(PlayAudioClockCallback callback, std::int32_t context, bool prime);
  std::int32_t SetAudioFormat(bool prime, const PlayAudioFormatRecord1& format);
  std::int32_t SetAudioFormatWithHostChannels(bool prime, PlayAudioFormatRecord2& format);
  std::int32_t StartAudio(const PlayAudioRangeRecord& range, float speed, std::int64_t startTicks);
  std::int32_t FillAudioBuffers(float** buffers, std::int32_t samples);
  std::int32_t SetAudioPosition(std::int64_t position, std::int64_t* positionOut);
  std::int32_t GetAudioPosition(std::int64_t* positionOut);
  std::int32_t SetAudioRange(const PlayAudioRangeRecord& range, PlayAudioRangeRecord* rangeOut);
  std::int32_t SetAudioSpeed(float speed);
  std::int32_t StopAudio();
  AudioClock& GetAudioClock() { return audioClock_; }

  // The player callbacks, from the plug-in's threads. DisplayFrame draws the
  // frame at `time` (the instance's time base) into the region of a window,
  // then the safe areas' outlines when `safeAreas` (a PlaySafeAreasRecord)
  // is given; nothing before creation, for a negative time, a region too
  // small to hold a pixel or a time base without a sample size.
  void DisplayFrame(std::int32_t time, const PlayWindowRegion* region, const PlayFrameFractions* subRect,
                    const void* safeAreas) override;
  // Renders the frame at `ticks` and draws its `source` part into
  // `destination` of the context through the frame displayer (field type 0:
  // the whole frame, else that field); false when no frame was rendered.
  bool RenderAndDisplayFrame(gdi::HDC context, const YW::Rect& destination, const YW::Rect& source,
                             std::int64_t ticks, const KWB::ParamRect& outputRect,
                             yulmediatypes::RenderQuality quality,
                             const yulmediatypes::PixelAspectRatio& aspect, std::int32_t fieldType);
  // The clock's anchor in seconds; 1 once the clock was updated, else 0.
  std::int32_t GetClock(double* seconds) override;
  // Posts a dropped-frame message while reporting is on.
  void ReportDroppedFrames(std::int32_t count) override;
  // The plug-in's frame size, quality and flag.
  void SetFrameGeometry(std::int32_t width, std::int32_t height, std::int32_t quality,
                        std::int32_t flag) override;
  std::int32_t GetPlugInQuality() const { return plugInQuality_.load(); }
  std::int32_t GetGeometryFlag() const { return geometryFlag_.load(); }

  // Worker side.
  std::int32_t Create(const VideoPlayerCreation& creation);
  void Activate();
  void Deactivate(std::int32_t mode);
  void Close();
  void Stop(bool runIdle, bool forceBroadcast);
  void Idle();
  void UpdatePosition();
  void StartPlay(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint, bool loop, float speed,
                 bool record, std::int32_t extra1 = 0, std::int32_t extra2 = 0);
  void StartExportToTape(std::int64_t inPoint, std::int64_t outPoint, std::int32_t deviceValue,
                         std::int32_t loop, KWB::InterfaceRef<KWB::KWBUnknown> deviceControl,
                         std::int64_t deviceIn, std::int64_t deviceOut,
                         KWB::InterfaceRef<KWB::KWBUnknown> audio, const DataLockClientRef& client = {});
  void StartPlayback(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint, bool loop,
                     float speed, std::int64_t audioIn = kTimeInvalid, std::int64_t audioOut = kTimeInvalid,
                     const DataLockClientRef& client = {});
  void StartRecord(std::int64_t inPoint, std::int64_t outPoint, std::int64_t audioIn = kTimeInvalid,
                   std::int64_t audioOut = kTimeInvalid, const DataLockClientRef& client = {});
  void StartPlayEdit(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint,
                     std::int64_t returnPosition, bool loop, float speed, std::int64_t audioIn = kTimeInvalid,
                     std::int64_t audioOut = kTimeInvalid, const DataLockClientRef& client = {});
  void SetVideoDisplayType(std::int32_t type, float parameter, std::uint32_t packed);
  void EnterScrubMode(const DataLockClientRef& client = {});
  void LeaveScrubMode();
  void StepWorker(std::int64_t delta, const DataLockClientRef& client = {});
  void SetPositionWorker(std::int64_t ticks);
  void ChangePlaybackSpeed(float speed);
  void SetDisplay(void* window, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void SetView(float left, float top, float right, float bottom);
  void DisplayMoving(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void SetOutputQuality(std::int32_t quality);
  void SetFractionalResolution(std::int32_t resolution);
  void SetUseFractionalResolution(bool use);
  // A display-state record: mode, 1, scaling (2 at full size), quality bits.
  using DisplayState = std::array<std::int32_t, 4>;
  void SetDisplayStateProperties(std::int32_t kind, const DisplayState& record);
  void StopPlaybackSynchronous(StopResultBlock& block);
  void SetViewDisplayAndStatePropertiesWorker(const std::array<float, 4>& view, void* window,
                                              const std::array<std::int32_t, 4>& rect,
                                              const DisplayStateRecords& records);
  void SetFilePrefs(const std::vector<std::uint8_t>& prefs);
  void AllowSetPositionDuringPlayback(bool allow);
  void EnableDynamicPlayback(bool enable);
  void AdornSafeAreas(std::int32_t titleSafe, float titleWidth, float titleHeight, std::int32_t actionSafe,
                      float actionWidth, float actionHeight);
  void SuppressTransmit(bool suppress);
  void PlayerSettingsHaveChanged(bool maxDepth);
  void SyncToProjectSettings(KWB::InterfaceRef<JQ::IProjectSettings> settings, std::int32_t createFlags,
                             bool maxDepth);
  void ForceDisplayRedraw(std::int32_t quality);
  // The host draws the frame at the displayed position through the scope
  // renderer; false when the display type or the window leaves nothing to
  // draw, no renderer is set or it drew nothing.
  bool RenderScopeFrame();
  void PutFrame(YW::VideoFrameRef frame, std::int32_t flags);
  void PutSegment(KWB::InterfaceRef<KWB::KWBUnknown> source, std::int64_t ticks, std::int32_t value,
                  std::vector<std::uint32_t> destinations);
  void RefreshRealTimeStatus();
  // The plug-in is told its segments changed and what plays in real time is
  // asked again; the accelerated renderer is made afresh at the next render.
  void RebuildAfterSettingsChange();
  void OnPreviewStatusChanged(std::int64_t start, std::int64_t end);
  // As above, then a stopped, scrubbing or step-holding player whose shown
  // frame lies in the changed stretch shows it again.
  void OnSegmentsChanged(std::int64_t start, std::int64_t end, bool flag);
  void RefreshRealTimeStatusRange(std::int64_t start, std::int64_t end);
  void DisplayChanged();
  void SetViewAndDisplay(std::array<float, 4> view, void* window, std::array<std::int32_t, 4> rect);
  void SetState(std::int32_t state);
  void BroadcastState(std::int32_t state, bool force);
  void BroadcastPosition(std::int64_t requested, std::int64_t displayed, std::int32_t kind, bool force);

  // The position kind of a state: 1 playing, 2 recording, 3 scrubbing, 5 else.
  static std::int32_t PositionKind(std::int32_t state);

 private:
  VideoPlayer();
  ~VideoPlayer() override;
  template <class Message>
  void Post(Message message);
  void SetupDisplayStateProperties(std::int32_t mode, std::int32_t resolution, bool flag);
  std::int32_t FullSizeScaling() const;
  void ApplyDrawingRule();
  // Neither the module nor a display type that shows nothing: the host draws.
  bool HostDraws() const;
  // Stores the window and rectangle (a new window stops playback); the old window.
  void* TakeWindow(void* window, const std::array<std::int32_t, 4>& rect);
  void PostDisplayChanged(void* oldWindow, void* newWindow);
  std::int32_t IdleIntervalForPlayback() const;
  // The common head of the four starts; false when the start goes no further.
  bool BeginStart(const DataLockClientRef& client);
  // Whether the start gate (none: yes) lets the request of `client` go on.
  bool GateAllows(const DataLockClientRef& client);
  // The media manager's hold on background work (5.0 while playing in real time).
  void ThrottleBackground(double throttle);
  // A timeline object over `provider` at the player's rate, under a new
  // callback instance id (`id`).
  KWB::InterfaceRef<TimelineSuiteObject> RegisterTimeline(const KWB::InterfaceRef<KWB::KWBUnknown>& source,
                                                          std::int32_t& id);
  void DropPutSegmentTimeline();

  // The player as the renderer's device and clocked object, and as the
  // clock's view of the renderer.
  class AudioFaces final : public QV::IAudioDevice, public QV::IAudioClocked, public IAudioClockSource {
   public:
    explicit AudioFaces(VideoPlayer& player) : player_(player) {}
    std::int32_t AddRef() override { return player_.AddRef(); }
    std::int32_t Release() override { return player_.Release(); }
    std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
      return player_.QueryInterface(iid, object);
    }
    double GetSampleRate() override { return player_.audioSampleRate_.load(); }
    std::uint32_t GetChannelCount() override { return player_.audioChannels_.load(); }
    void OpenChannels(const std::vector<std::uint32_t>& channelMap) override;
    void CloseChannels() override;
    void ClockUpdate(yulmediatypes::TickTime playedNow) override {
      player_.clockUpdated_ = true;
      player_.audioClock_.ClockUpdate(playedNow);
    }
    bool IsRunning() override;
    double Rate() override;
    yulmediatypes::TickTime StartTime() override;
    yulmediatypes::TickTime EndTime() override;
    bool Loops() override;
    yulmediatypes::TickTime LoopStart() override;

   private:
    VideoPlayer& player_;
  };
  std::int32_t OpenAudio(bool asDevice, bool prime);
  // Takes the host's channel layout when the plug-in names one for `prefs`.
  void TakeHostChannels(const std::vector<std::uint8_t>& prefs);
  // Keeps a start's audio points when the player has sound.
  void TakeAudioPoints(std::int64_t audioIn, std::int64_t audioOut);
  static void CallClockCallback(std::intptr_t player, std::int64_t anchor);

  std::atomic<std::int32_t> count_{0};
  KWB::ImmutableString stationId_;
  yulcore::utility::Guid playerId_;
  std::int32_t callbackInstanceId_ = 0;
  std::unique_ptr<PlayerInstance> instance_;
  KWB::InterfaceRef<IPlayerModule> module_;
  std::atomic<bool> created_{false};
  std::atomic<bool> activated_{false};
  std::atomic<std::int32_t> state_{kStopped};
  std::atomic<float> speed_{1.0f};
  std::atomic<std::int64_t> requestedPosition_{kTimeMax};
  std::atomic<std::int64_t> displayedPosition_{kTimeMax};
  std::atomic<std::int64_t> inPoint_{0}, outPoint_{0};
  std::atomic<std::int64_t> audioInPoint_{0}, audioOutPoint_{0};
  std::atomic<std::int64_t> startPosition_{0};
  std::int64_t pendingPosition_ = kTimeInvalid;
  std::atomic<bool> loop_{false};
  std::atomic<bool> allowSetPositionDuringPlayback_{false};
  std::atomic<bool> dynamicPlayback_{false};
  std::atomic<bool> suppressTransmit_{false};
  std::atomic<bool> deviceControlInUse_{false};
  KWB::InterfaceRef<KWB::KWBUnknown> deviceControl_;
  std::atomic<bool> reportDroppedFrames_{false};
  bool maxDepth_ = false;
  std::int32_t createFlags_ = 0;
  std::int32_t projectFirst_ = 0, projectSecond_ = 0;
  std::atomic<std::int32_t> frameWidth_{0}, frameHeightForPut_{0};
  std::int64_t stepDeadline_ = 0;
  std::int32_t timeScale_ = 25, sampleSize_ = 1;
  std::int32_t lastBroadcastState_ = 0;
  std::int64_t lastBroadcastPosition_ = kTimeInvalid;
  std::int32_t lastBroadcastKind_ = 5;
  std::mutex broadcastLock_;
  void* displayWindow_ = nullptr;
  // The window of the last view-and-display request (request side).
  std::atomic<void*> requestedWindow_{nullptr};
  std::array<std::int32_t, 4> displayRect_{};
  std::array<float, 4> viewRect_{0, 0, 1, 1};
  std::atomic<std::int32_t> videoDisplayType_{8};
  float displayParameter_ = 0;
  std::uint32_t displayPacked_ = 0;
  bool moduleDrawsDisplay_ = false;
  std::atomic<std::int32_t> outputQuality_{1};
  std::atomic<bool> useFractionalResolution_{false};
  std::atomic<std::int32_t> fractionalResolution_{5};
  bool hostSuppliesDisplayState_ = false;
  std::int32_t frameHeight_ = 0;
  std::map<std::int32_t, DisplayState> displayStateProperties_{{1, {}}, {3, {}}, {5, {}}};
  std::atomic<bool> secondaryPositionMode_{false};
  std::atomic<std::int64_t> secondaryPosition_{kTimeMax};
  std::atomic<std::int32_t> positionAckMode_{0};
  std::atomic<std::int32_t> positionsOutstanding_{0};
  std::int32_t positionsSkipped_ = 0;
  std::int32_t positionsCompleted_ = 0;

  PlayerFrameRenderer frameRenderer_;
  KWB::InterfaceRef<JQ::IVideoSegments> segments_;
  KWB::InterfaceRef<JQ::IPlayerStartGate> startGate_;
  std::atomic<std::int32_t> gateToken_{0};
  // The timelines plug-ins reach the segments through: the creation's (the
  // played segments) and the put segment's, while one is shown.
  KWB::InterfaceRef<TimelineSuiteObject> timeline_, putSegmentTimeline_;
  std::int32_t timelineId_ = 0, putSegmentTimelineId_ = 0;
  std::int32_t fieldType_ = 0;
  KWB::InterfaceRef<YW::IVideoFrameDisplayer> frameDisplayer_;
  std::mutex audioLock_;
  KWB::InterfaceRef<KZ::IAudioRenderable> audioRenderable_;
  // The sound of an export to tape, played instead of audioRenderable_
  // until the audio stops.
  KWB::InterfaceRef<KZ::IAudioRenderable> exportAudio_;
  KWB::InterfaceRef<KZ::AudioRenderer> audioObject_;
  AudioFaces audioFaces_{*this};
  AudioClock audioClock_{&audioFaces_};
  std::atomic<PlayAudioClockCallback> clockCallback_{nullptr};
  std::atomic<std::int32_t> clockCallbackContext_{0};
  std::atomic<double> audioSampleRate_{48000.0};
  std::atomic<std::uint32_t> audioChannels_{2};
  // The host's channel layout, when the plug-in named one at the creation.
  bool hostChannels_ = false;
  std::int32_t channelDescription_ = 0;
  std::u16string audioDeviceName_;
  std::int32_t audioFormatValue_ = 0;
  yulmediatypes::TickTime audioTicksA_ = 0, audioTicksB_ = 0;
  std::vector<std::uint32_t> channelMap_;
  std::unique_ptr<KZ::AudioBufferShell> rendererShell_, playerShell_;
  bool audioPlaying_ = false;
  std::atomic<bool> clockUpdated_{false};
  std::atomic<std::int32_t> plugInQuality_{0}, geometryFlag_{0};
};

}  // namespace QV

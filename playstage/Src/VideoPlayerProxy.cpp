/*
 * Forwards the host's player requests to a VideoPlayer it owns, checking arguments first where a
 * range or window rule applies, then queueing the work or reading state back. A successful
 * Initialize is what makes the proxy listen to the player's own station and join the process-wide
 * list. One listener object turns messages from the player, the application and the sequence into
 * calls on that same player. Deactivation and the release of the data lock wait, for a bounded
 * time, on a result block shared with the queued work. The list holds weak references, so it can
 * stop living proxies or send them preferences without keeping them alive.
 */
#include "VideoPlayerProxy.h"

#include <cmath>
#include <numeric>

#include "AsioHostInstanceWrapper.h"
#include "IPlayerModule.h"
#include "KWBMessaging/ApplicationStateMessages.h"
#include "KWBMessaging/Station.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerMessages.h"
#include "PlayerSDK.h"
#include "QVFoundation/PlatformWindowManager.h"
#include "SequenceVideoSegments.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/PreferenceStore.h"
#include "Stackroot/SequenceMessages.h"
#include "base/Clock.h"
#include "playstage.h"
#include "yulcore/Contract.h"
#include "yulcore/DebugDatabase.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("qv.playmodule.proxy");

namespace QV {
namespace {

constexpr const char* kSource = "Src/VideoPlayerProxy";

// Throws when the condition fails, so a caller that checks before queueing leaves the player
// untouched on bad input. The expression text is what gets reported, and it may use other names
// than the variables tested here. The line is passed in because __LINE__ has to be taken at the
// call.
void Require(bool holds, const char* expression, int line) {
  if (!holds) yulcore::debug::ThrowInputContractViolation(expression, kSource, line);
}

bool Contains(const MediaOutputList& list, std::uint32_t code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// Checks the start of a range played at `speed`: forwards it lies in
// [in, out), backwards in (in, out].
void RequireStartInRange(const yulmediatypes::TickTime& startAt, const yulmediatypes::TickTime& inTime,
                         const yulmediatypes::TickTime& outTime, float speed) {
  // With in 0 and out 100, a forward start may be 0 but not 100, and a backward start may be 100
  // but not 0. A speed of zero is not above zero, so it is checked by the backward rule.
  Require(startAt >= yulmediatypes::kTime_Zero, "inStartPlayAtTime >= yulmediatypes::kTime_Zero", __LINE__);
  Require(outTime > inTime, "inOutTime > inInTime", __LINE__);
  if (speed > 0) {
    Require(startAt >= inTime, "inStartPlayAtTime >= inInTime", __LINE__);
    Require(startAt < outTime, "inStartPlayAtTime < inOutTime", __LINE__);
  } else {
    Require(startAt <= outTime, "inStartPlayAtTime <= inOutTime", __LINE__);
    Require(startAt > inTime, "inStartPlayAtTime > inInTime", __LINE__);
  }
}

// A frame rate as the module's time scale over sample size, in lowest terms.
void ToScaleAndSampleSize(const yulmediatypes::FrameRate& rate, std::int32_t* scale,
                          std::int32_t* sampleSize) {
  // Divides ticks per second and ticks per frame by their greatest common divisor. If a second had
  // 1000 ticks and a frame 40, the divisor would be 40 and the result 25 over 1; with 30000 and
  // 1001 the divisor is 1 and the result 30000 over 1001.
  const std::int64_t ticks = rate.GetTicksPerFrame();
  // A rate without a positive frame length becomes 0 over 1, which keeps the sample size nonzero
  // and keeps the fallback division below away from a zero divisor.
  if (ticks <= 0) {
    *scale = 0;
    *sampleSize = 1;
    return;
  }
  const std::int64_t divisor = std::gcd(yulmediatypes::kTicksPerSecond, ticks);
  const std::int64_t exactScale = yulmediatypes::kTicksPerSecond / divisor;
  // The exact fraction is used only if the scale fits 32 bits. Otherwise the rate is rounded:
  // about 23.976 frames a second becomes 23976 over 1000.
  if (exactScale <= INT32_MAX) {
    *scale = static_cast<std::int32_t>(exactScale);
    *sampleSize = static_cast<std::int32_t>(ticks / divisor);
    return;
  }
  // A rate with no exact small fraction: to a thousandth of a frame.
  *scale = static_cast<std::int32_t>(std::llround(
      1000.0 * static_cast<double>(yulmediatypes::kTicksPerSecond) / static_cast<double>(ticks)));
  *sampleSize = 1000;
}

// Work the host asks of a player that this player host cannot do yet.
void TraceUnavailable(const char* what) { YUL_LOG_WARNING("a player cannot %s here", what); }

}  // namespace

KWB::InterfaceRef<VideoPlayerProxy> VideoPlayerProxy::Make() {
  auto* proxy = new VideoPlayerProxy();
  // Attached after construction, so weak references can find the finished object. The cast fixes
  // which base pointer the block stores, which is the one a weak reference gets back.
  proxy->self_.Attach(static_cast<KWB::IWeakReferenceCapable*>(proxy));
  // Adopt takes over a reference without adding one, so the caller's reference is the first strong
  // one and no extra Release is owed here.
  return KWB::InterfaceRef<VideoPlayerProxy>::Adopt(proxy);
}

VideoPlayerProxy::VideoPlayerProxy()
    : self_(KWB::WeakReference::CreateBlock()),
      player_(VideoPlayer::Make()),
      listener_(std::make_unique<StationListener>(*this)) {
  // These three stations exist independently of the player's creation, so they are joined at once.
  // The player's own station and the sequence's station are joined later, and the destructor has
  // to undo all five cases.
  KWB::StationUtils::AddListener(kPlayerErrorStation, listener_.get());
  KWB::StationUtils::AddListener(KWB::kStation_AppSuspend, listener_.get());
  KWB::StationUtils::AddListener(KWB::kStation_AppResume, listener_.get());
}

VideoPlayerProxy::~VideoPlayerProxy() {
  // Messages still on their way must not reach a listener that is gone.
  KWB::StationUtils::RemoveListener(kPlayerErrorStation, listener_.get());
  KWB::StationUtils::RemoveListener(KWB::kStation_AppSuspend, listener_.get());
  KWB::StationUtils::RemoveListener(KWB::kStation_AppResume, listener_.get());
  // The flag records that Initialize succeeded and added this listener. The station's name comes
  // from the player, so this has to happen while player_ is still held.
  if (listeningToPlayer_) KWB::StationUtils::RemoveListener(player_->GetStationID(), listener_.get());
  if (!sequenceStation_.empty()) KWB::StationUtils::RemoveListener(sequenceStation_, listener_.get());
  // The close is queued rather than carried out here, so the destructor does not wait for it.
  if (player_) player_->QueueClose();
}

void VideoPlayerProxy::StationListener::HandleMessage(const KWB::ImmutableString&,
                                                      const KWB::Message& message) {
  // Messages from every joined station arrive here and are told apart by their ID alone; the
  // station name is ignored. An ID without a branch below falls through with no effect.
  const KWB::MessageID id = message.GetMessageID();
  if (id == PlayerPositionCompleteMessage::ID()) proxy_.Player().AcknowledgePosition();
  if (id == PlayerSecondaryPositionChangedMessage::ID()) proxy_.Player().AcknowledgePositionWithScrubCheck();
  // Goes through the proxy's Stop rather than straight to the player, so that a device control in
  // use gets its abort flag as well.
  if (id == PlayerEmergencyStopMessage::ID()) proxy_.Stop();
  // A resumed application activates its players again itself.
  if (id == KWB::ApplicationSuspendedMessage::ID()) proxy_.ApplicationSuspended();
  // The ID check is what makes the static_cast below valid, since the message arrives as the base
  // type. The preview and real-time branches rely on the same rule.
  if (id == JQ::SegmentsChangedMessage::ID()) {
    const auto& change = static_cast<const JQ::SegmentsChangedMessage&>(message);
    proxy_.Player().QueueSegmentsChanged(change.start, change.end, change.flag);
  }
  if (id == JQ::PreviewStatusChangedMessage::ID()) {
    const auto& change = static_cast<const JQ::PreviewStatusChangedMessage&>(message);
    // Only a change whose flag is 0 is passed on to the player; other values are dropped here.
    if (change.flag == 0) proxy_.Player().QueuePreviewStatusChanged(change.start, change.end);
  }
  if (id == JQ::RefreshRTStatusMessage::ID()) {
    const auto& change = static_cast<const JQ::RefreshRTStatusMessage&>(message);
    proxy_.Player().QueueRefreshRealTimeStatus(change.start, change.end);
  }
}

// Decides whether suspending the application deactivates the player. The preference defaults to
// true and the debug switch can turn it off, but transport state 5 deactivates in either case:
// with the preference false and state 5, the call below still runs.
void VideoPlayerProxy::ApplicationSuspended() {
  if (!player_->IsActivated()) return;
  bool stopOnSuspend = JQ::GetBoolPreference(yulcore::ToUTF16(kStopPlaybackOnAppSuspendedKey.str()), true);
  if (yulcore::debug::DebugBool("IgnorePlayerStop")) stopOnSuspend = false;
  // Mode 3 is used for suspension alone; DeactivateFor passes 0, 1 or 2. The call blocks until the
  // player answers or the wait runs out.
  if (stopOnSuspend || player_->GetTransportState() == 5) DeactivateAndWait(3);
}

// The count lives in the block behind self_ and not in the proxy, so that a weak reference can
// still ask about the object after it has been deleted.
std::int32_t VideoPlayerProxy::AddRef() { return self_.AddStrong(); }

std::int32_t VideoPlayerProxy::Release() {
  // The result is kept in a local because no member may be touched once the object has deleted
  // itself.
  const std::int32_t left = self_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t VideoPlayerProxy::QueryInterface(const com::GUID& iid, void** object) {
  // The unknown, the class ID and the player interface all yield the IPlayer pointer. LiveProxies
  // depends on this when it turns the result for the class ID back into a proxy, so a change here
  // must be matched there.
  if (iid == KWB::kIID_KWBUnknown || iid == kCLSID_VideoPlayerProxy || iid == kIID_IPlayer) {
    *object = static_cast<IPlayer*>(this);
  } else if (iid == KWB::kIID_IWeakReferenceCapable) {
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  } else if (iid == JQ::kIID_IDataLockClient) {
    *object = static_cast<JQ::IDataLockClient*>(this);
  } else if (iid == kIID_IPreemptableProxy) {
    *object = static_cast<IPreemptableDevice*>(&preemptable_);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  // The reference is counted on the proxy even when the pointer handed out is that of its
  // preemptable_ member, because the member lives exactly as long as the proxy.
  AddRef();
  return 0;
}

void VideoPlayerProxy::RequestActivation() { CreatePreemptionManager()->ActivateDevice(Preemptable()); }

void VideoPlayerProxy::RequestDeactivation() {
  KWB::InterfaceRef<IPreemptionManager> manager = CreatePreemptionManager();
  // Does nothing unless this proxy is the active device, so a request from an inactive player does
  // not disturb the device that is active. The manager is told first, then the player is
  // deactivated with no new owner, which waits for the result.
  if (manager->IsActiveDevice(Preemptable())) {
    manager->DeactivateDevice(Preemptable());
    DeactivateFor(nullptr);
  }
}

bool VideoPlayerProxy::Activate() {
  KWB::InterfaceRef<IPreemptionManager> manager = CreatePreemptionManager();
  manager->ActivateDevice(Preemptable());
  // The manager is asked again after the request, so the return value reports what actually holds
  // rather than that a request was made. RequestActivation makes the same request without
  // reporting.
  return manager->IsActiveDevice(Preemptable());
}

bool VideoPlayerProxy::IsActive() {
  // Both must agree: the manager names this proxy as the active device, and the player itself is
  // activated.
  return CreatePreemptionManager()->IsActiveDevice(Preemptable()) && player_->IsActivated();
}

void VideoPlayerProxy::DeactivateFor(IPreemptableDevice* newOwner) {
  // 1: a device takes the output over; 2: another player does; 0: nobody.
  std::int32_t mode = 0;
  // Classifies the new owner for the player. The preempting-device test comes first, so an owner
  // that is both a device and a player counts as mode 1. An owner that is neither leaves mode 0,
  // the same as no owner.
  if (newOwner != nullptr) {
    void* player = nullptr;
    if (newOwner->IsPreemptingDevice()) {
      mode = 1;
    } else if (newOwner->QueryInterface(kIID_IPlayer, &player) == 0 && player != nullptr) {
      // The query served only to learn whether the owner is a player, so the reference it returned
      // is given back at once.
      static_cast<IPlayer*>(player)->Release();
      mode = 2;
    }
  }
  DeactivateAndWait(mode);
}

// Queues the deactivation and blocks until the worker reports it finished or the time-out fires.
// The result block and the flag are shared pointers because the queued work and the timer callback
// may still use them after this function has returned.
void VideoPlayerProxy::DeactivateAndWait(std::int32_t mode) {
  // Waited for on the host's thread, so never longer than a stop may take.
  auto signal = std::make_shared<StopResultBlock>();
  auto expired = std::make_shared<bool>(false);
  player_->QueueDeactivate(mode, signal);
  // The constant is in milliseconds, as the warning below prints it, while Timeout is given a
  // thousand times that number: 2 ms would be passed as 2000.
  base::Timeout timeout(kReleaseDataLockWaitMs * 1000, [signal, expired] {
    // The flag is set under the same lock the waiter uses. Set without it, the change could fall
    // between the waiter's test and its sleep, and the notification would be lost.
    std::lock_guard<std::mutex> hold(signal->lock);
    *expired = true;
    signal->done.notify_all();
  });
  std::unique_lock<std::mutex> hold(signal->lock);
  // The predicate is tested before sleeping and after every wake-up, so a result that is already
  // there returns at once and a spurious wake-up goes back to waiting. The lock is declared after
  // the timer and so is released before the timer is destroyed, which lets a callback waiting for
  // it finish.
  signal->done.wait(hold, [&] { return signal->finished || *expired; });
  if (!signal->finished)
    YUL_LOG_WARNING("a player did not deactivate within %lld ms",
                    static_cast<long long>(kReleaseDataLockWaitMs));
}

// Creates the player and waits for the outcome. A negative result is a failure and leaves the
// proxy out of the list and off the player's station; it is handed back unchanged.
std::int32_t VideoPlayerProxy::Initialize(const VideoPlayerCreation& creation) {
  const std::int32_t result = player_->CreateSynchronous(creation);
  if (result >= 0) {
    // Guards against adding the listener again if Initialize is called more than once, because the
    // destructor removes it a single time.
    if (!listeningToPlayer_) {
      listeningToPlayer_ = true;
      KWB::StationUtils::AddListener(player_->GetStationID(), listener_.get());
    }
    VideoPlayerProxyList::GetInstance()->Add(this);
  }
  return result;
}

// Collects everything the player needs into one creation record and passes it to the overload
// above. Segments and project settings are required; the sequence, the audio source and the start
// gate are optional.
std::int32_t VideoPlayerProxy::Initialize(const yulcore::utility::Guid& playerModuleID,
                                          const KWB::InterfaceRef<JQ::IVideoSegments>& videoSegments,
                                          const KWB::InterfaceRef<KWB::KWBUnknown>& audioSource,
                                          const KWB::InterfaceRef<KWB::KWBUnknown>& startGate,
                                          const yulmediatypes::FrameRate& frameRate,
                                          const yulmediatypes::TickTime& duration, const YW::Rect& rect,
                                          const yulmediatypes::PixelAspectRatio& pixelAspect,
                                          const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings,
                                          bool silent, std::int32_t createFlags, bool maxDepth,
                                          const KWB::InterfaceRef<JQ::ISequence>& sequence) {
  Require(static_cast<bool>(videoSegments), "inVideoSegments != NULL", __LINE__);
  Require(static_cast<bool>(projectSettings), "inProjectSettings != NULL", __LINE__);
  VideoPlayerCreation creation;
  creation.playerModuleID = playerModuleID;
  creation.segments = videoSegments;
  creation.sequence = sequence;
  // With a sequence its field type wins; the project's is used further down only when there is no
  // sequence.
  if (sequence) creation.fieldType = sequence->GetVideoFieldType();
  void* gate = nullptr;
  // A gate that does not offer the expected interface is treated like none at all, so the creation
  // record keeps an empty gate and no error is raised.
  if (startGate && startGate->QueryInterface(JQ::kIID_IPlayerStartGate, &gate) == 0 && gate != nullptr)
    creation.startGate =
        KWB::InterfaceRef<JQ::IPlayerStartGate>::Adopt(static_cast<JQ::IPlayerStartGate*>(gate));
  ToScaleAndSampleSize(frameRate, &creation.timeScale, &creation.sampleSize);
  const std::int64_t ticksPerFrame = frameRate.GetTicksPerFrame();
  // The length in frames, kept within 0 and the largest 32-bit value. A duration of 1000 ticks at
  // 40 ticks a frame gives 25; a negative duration gives 0; a quotient of 3000000000 is held at
  // 2147483647. Without a usable frame length the count is 0, which also avoids a division by
  // zero.
  creation.durationFrames =
      ticksPerFrame > 0
          ? static_cast<std::int32_t>(std::clamp<std::int64_t>(duration / ticksPerFrame, 0, INT32_MAX))
          : 0;
  creation.left = rect.left;
  creation.top = rect.top;
  creation.right = rect.right;
  creation.bottom = rect.bottom;
  creation.pixelAspectNum = pixelAspect.numerator;
  creation.pixelAspectDen = pixelAspect.denominator;
  creation.createFlags = createFlags;
  creation.maxDepth = maxDepth;
  if (!sequence) creation.fieldType = projectSettings->GetFieldType();
  creation.formatType = projectSettings->GetPlaybackFormatType();
  creation.playerPrefs = projectSettings->GetPlayerPreferences();
  projectSettings->GetPlayerValues(&creation.projectFirst, &creation.projectSecond);
  // The sound, when the source is one a player can play (a silent player has none).
  void* renderable = nullptr;
  // Adopt takes the reference that QueryInterface returned. A source that cannot be rendered as
  // audio leaves the field empty, and creation goes on without sound.
  if (audioSource && !silent && audioSource->QueryInterface(KZ::kIID_IAudioRenderable, &renderable) == 0 &&
      renderable != nullptr)
    creation.audioSource =
        KWB::InterfaceRef<KZ::IAudioRenderable>::Adopt(static_cast<KZ::IAudioRenderable*>(renderable));
  return Initialize(creation);
}

// Derives segments, rate, duration, frame and sound from a sequence and hands them to the
// Initialize overload that takes them one by one. Contract errors and a missing station throw, an
// unplayable sequence returns -1, and anything else is the result of creating the player.
std::int32_t VideoPlayerProxy::InitializeWithSequence(
    const yulcore::utility::Guid& playerModuleID, const KWB::InterfaceRef<JQ::ISequence>& sequence,
    const KWB::InterfaceRef<KWB::KWBUnknown>& audioSource,
    const KWB::InterfaceRef<JQ::IProjectSettings>& projectSettings, bool silent, bool nChannel,
    const KWB::InterfaceRef<KWB::KWBUnknown>& nChannelAudio, const YW::Rect* rect,
    const yulmediatypes::PixelAspectRatio* pixelAspect, std::int32_t createFlags, bool maxDepth) {
  Require(static_cast<bool>(sequence), "inSequence != NULL", __LINE__);
  if (nChannel && !nChannelAudio)
    yulcore::debug::ThrowInputContractViolation("!inIsNChannel || inNChannelAudio != NULL", "Src/VideoPlayer",
                                                305);
  const KWB::InterfaceRef<KWB::KWBUnknown> video =
      sequence->GetRenderableForMediaType(yulcore::utility::Guid(JQ::kMediaType_Video));
  // The frame: the caller's when it names both halves, else the sequence's
  // video, else the project's.
  YW::Rect frame{};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  // A rectangle without an aspect ratio, or the reverse, is ignored so that the two never come
  // from different sources. When no source applies, the frame stays empty and the aspect square.
  if (rect != nullptr && pixelAspect != nullptr) {
    frame = *rect;
    aspect = *pixelAspect;
  } else if (video) {
    const JQ::FrameRect bounds = sequence->GetVideoFrameRect();
    frame = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    aspect = sequence->GetVideoPixelAspectRatio();
  } else if (projectSettings) {
    frame = projectSettings->GetVideoFrameRect();
    aspect = projectSettings->GetPixelAspectRatio();
  }
  const auto playable = KWB::QueryRef<JQ::IPlayableSequence>(sequence.Get(), JQ::kIID_IPlayableSequence);
  // Tested before the station is joined, so an unplayable sequence leaves no listener behind.
  if (!playable) return -1;
  // Edits, previews and real-time requests of the sequence reach the player
  // through its video's station.
  const auto station = KWB::QueryRef<JQ::ISequenceStation>(video.Get(), JQ::kIID_ISequenceStation);
  if (!station) throw KWB::NullInterfaceException();
  // Joined before the player is created. If the creation below fails, the listener stays on the
  // station until the destructor removes it by the remembered name.
  ListenToSequence(station->GetStationID());
  // Multichannel audio comes first when asked for, then the caller's source, then the sequence's
  // own audio. A silent player may still be given a sound here; Initialize is what drops it.
  KWB::InterfaceRef<KWB::KWBUnknown> sound = audioSource;
  if (nChannel) sound = nChannelAudio;
  if (!sound) sound = sequence->GetRenderableForMediaType(yulcore::utility::Guid(JQ::kMediaType_Audio));
  return Initialize(playerModuleID, CreateSequenceVideoSegments(sequence), sound,
                    playable->GetPlayerStartGate(), sequence->GetVideoFrameRate(),
                    sequence->GetSequenceDuration(), frame, aspect, projectSettings, silent, createFlags,
                    maxDepth, sequence);
}

KWB::InterfaceRef<KWB::KWBUnknown> VideoPlayerProxy::NewHostHold() { return AsioHostInstanceWrapper::Make(); }

void VideoPlayerProxy::ListenToSequence(const KWB::ImmutableString& station) {
  // The first station is kept and later calls change nothing, so there is a single name for the
  // destructor to remove.
  if (!sequenceStation_.empty()) return;
  sequenceStation_ = station;
  KWB::StationUtils::AddListener(sequenceStation_, listener_.get());
}

// ---- the player interface ---------------------------------------------------

VideoPlayer& VideoPlayerProxy::Checked() const {
  // Throws when there is no player, which spares the forwarding methods their own test. The
  // display and view setters test player_ themselves first and return quietly instead.
  if (!player_) throw KWB::NullInterfaceException();
  return *player_;
}

DataLockClientRef VideoPlayerProxy::DataLockClient() {
  return DataLockClientRef(static_cast<JQ::IDataLockClient*>(this));
}

// Tells the user interface's thread that this player is about to start. It is posted before the
// request is queued, so it announces the attempt and not a start that has succeeded. Callers with
// a range check it first, so a rejected range posts nothing.
void VideoPlayerProxy::PostStartMessage() {
  PlayerStartMessage message;
  message.player = KWB::InterfaceRef<IPlayer>(static_cast<IPlayer*>(this));
  KWB::StationUtils::PostMessageToUIThread(kPlayerStartStationID, message, false);
}

void VideoPlayerProxy::ApplyWindowRule(void* window) {
  // Losing the window stops the player. This is done before the lock is taken, so windowLock_ is
  // never held while calling into the player.
  if (window == nullptr) Stop();
  std::lock_guard<std::mutex> hold(windowLock_);
  // A dependency is added only when the window differs from the last one. For the calls A, A,
  // null, A it is added twice: at the first A, and again after null has replaced the remembered
  // window.
  if (window != nullptr && window != displayWindow_) PlatformWindowManager::AddDependency(window);
  displayWindow_ = window;
}

void VideoPlayerProxy::StartPlayback(const TickTime& startAt, const TickTime& inTime, const TickTime& outTime,
                                     const TickTime& audioIn, const TickTime& audioOut, bool loop,
                                     float speed) {
  RequireStartInRange(startAt, inTime, outTime, speed);
  PostStartMessage();
  Checked().QueueStartPlayback(startAt, inTime, outTime, loop, speed, audioIn, audioOut, DataLockClient());
}

void VideoPlayerProxy::StartRecord(const TickTime& startPlayAt, const TickTime& stopPlayAt,
                                   const TickTime& startRecordAt, const TickTime& stopRecordAt) {
  Require(startPlayAt >= yulmediatypes::kTime_Zero, "inStartPlayAtTime >= yulmediatypes::kTime_Zero",
          __LINE__);
  // The play range and the record range are each checked for a start at zero or later and an end
  // after the start. They are not compared with each other.
  Require(stopPlayAt > startPlayAt, "inStopPlayAtTime > inStartPlayAtTime", __LINE__);
  Require(startRecordAt >= yulmediatypes::kTime_Zero, "inStartRecordAtTime >= yulmediatypes::kTime_Zero",
          __LINE__);
  Require(stopRecordAt > startRecordAt, "inStopRecordAtTime > inStartRecordAtTime", __LINE__);
  PostStartMessage();
  Checked().QueueStartRecord(startPlayAt, stopPlayAt, startRecordAt, stopRecordAt, DataLockClient());
}

void VideoPlayerProxy::StartExportToTape(const TickTime& inTime, const TickTime& outTime, std::int32_t device,
                                         std::int32_t loop, KWB::InterfaceRef<KWB::KWBUnknown> deviceControl,
                                         const TickTime& deviceIn, const TickTime& deviceOut,
                                         KWB::InterfaceRef<KWB::KWBUnknown> audio) {
  Require(inTime >= yulmediatypes::kTime_Zero, "inInTime >= yulmediatypes::kTime_Zero", __LINE__);
  Require(outTime > inTime, "inOutTime > inInTime", __LINE__);
  PostStartMessage();
  Checked().QueueStartExportToTape(inTime, outTime, device, loop, deviceControl, deviceIn, deviceOut, audio,
                                   DataLockClient());
}

void VideoPlayerProxy::StartPlayEdit(const TickTime& startAt, const TickTime& inTime, const TickTime& outTime,
                                     const TickTime& audioIn, const TickTime& audioOut,
                                     const TickTime& returnPosition, bool loop, float speed) {
  RequireStartInRange(startAt, inTime, outTime, speed);
  PostStartMessage();
  Checked().QueueStartPlayEdit(startAt, inTime, outTime, returnPosition, loop, speed, audioIn, audioOut,
                               DataLockClient());
}

void VideoPlayerProxy::AllowSetPositionDuringPlayback(bool allow) {
  Checked().QueueAllowSetPositionDuringPlayback(allow);
}

void VideoPlayerProxy::SetSecondaryPositionMode(bool on) { Checked().SetSecondaryPositionMode(on); }

void VideoPlayerProxy::EnterScrubMode() {
  // Scrubbing asks for activation itself, as Step does, whereas StartPlayback leaves that to its
  // caller. LeaveScrubMode also activates but posts no start message.
  Activate();
  PostStartMessage();
  Checked().QueueEnterScrubMode(DataLockClient());
}

void VideoPlayerProxy::LeaveScrubMode() {
  Activate();
  Checked().QueueLeaveScrubMode();
}

void VideoPlayerProxy::ChangePlaybackSpeed(float speed) { Checked().QueueChangePlaybackSpeed(speed); }

float VideoPlayerProxy::GetPlaybackSpeed() { return Checked().GetSpeed(); }

void VideoPlayerProxy::Stop() {
  // The abort flag is set directly on the calling thread, ahead of the queued stop, and only when
  // the player reports device control in use.
  VideoPlayer& player = Checked();
  // A deck an export drives gives up its operation first.
  if (player.IsDeviceControlInUse()) SetDeviceControlAbortFlag(true);
  player.QueueStop();
}

void VideoPlayerProxy::SetPosition(const TickTime& position) {
  Require(position >= yulmediatypes::kTime_Zero, "inNewPosition >= yulmediatypes::kTime_Zero", __LINE__);
  // Only the lower bound is checked here; a position past the end goes on to the player as it is.
  Checked().RequestPosition(position);
}

IPlayer::TickTime VideoPlayerProxy::GetCurrentPosition() { return Checked().GetCurrentPosition(); }
IPlayer::TickTime VideoPlayerProxy::GetRequestedPosition() { return Checked().GetRequestedPosition(); }
std::int32_t VideoPlayerProxy::GetPositionKind() { return VideoPlayer::PositionKind(Checked().GetState()); }
std::int32_t VideoPlayerProxy::GetPublicState() { return Checked().GetTransportState(); }
IPlayer::TickTime VideoPlayerProxy::GetInPoint() { return Checked().GetInPoint(); }
IPlayer::TickTime VideoPlayerProxy::GetOutPoint() { return Checked().GetOutPoint(); }
IPlayer::TickTime VideoPlayerProxy::GetAudioInPoint() { return Checked().GetAudioInPoint(); }
IPlayer::TickTime VideoPlayerProxy::GetAudioOutPoint() { return Checked().GetAudioOutPoint(); }
bool VideoPlayerProxy::IsLooping() { return Checked().IsLooping(); }

void VideoPlayerProxy::ForceDisplayRedraw(std::int32_t quality) {
  Checked().QueueForceDisplayRedraw(quality);
}

void VideoPlayerProxy::SetDisplay(void* window, const PlayerDisplayRect& rect) {
  // This test has to precede ApplyWindowRule: a null window makes that call Stop, which would
  // throw without a player. With a null window the stop is therefore requested before the display
  // change.
  if (!player_) return;
  ApplyWindowRule(window);
  Checked().QueueSetDisplay(window, rect[0], rect[1], rect[2], rect[3]);
}

void VideoPlayerProxy::DisplayMoving(const PlayerDisplayRect& rect) {
  if (!player_) return;
  Checked().QueueDisplayMoving(rect[0], rect[1], rect[2], rect[3]);
}

void VideoPlayerProxy::SetView(const PlayerViewRect& view) {
  if (!player_) return;
  Checked().QueueSetView(view[0], view[1], view[2], view[3]);
}

void VideoPlayerProxy::SetViewAndDisplay(const PlayerViewRect& view, void* window,
                                         const PlayerDisplayRect& rect) {
  if (!player_) return;
  ApplyWindowRule(window);
  Checked().QueueSetViewAndDisplay(view, window, rect);
}

void VideoPlayerProxy::SetViewDisplayAndStateProperties(const PlayerViewRect& view, void* window,
                                                        const PlayerDisplayRect& rect,
                                                        const PlayerDisplayStates& states) {
  if (!player_) return;
  ApplyWindowRule(window);
  Checked().SetViewDisplayAndStateProperties(view, window, rect, states);
}

void VideoPlayerProxy::Step(const TickTime& delta) {
  Activate();
  PostStartMessage();
  Checked().RequestStep(delta, DataLockClient());
}

void VideoPlayerProxy::SetOutputQuality(std::int32_t quality) { Checked().QueueSetOutputQuality(quality); }
std::int32_t VideoPlayerProxy::GetOutputQuality() { return Checked().GetOutputQuality(); }
void VideoPlayerProxy::SetUseFractionalResolution(bool use) {
  Checked().QueueSetUseFractionalResolution(use);
}
bool VideoPlayerProxy::GetUseFractionalResolution() { return Checked().GetUseFractionalResolution(); }
bool VideoPlayerProxy::SupportsUseFractionalResolution() { return Checked().HasCapability(19); }
void VideoPlayerProxy::SetFractionalResolution(std::int32_t resolution) {
  Checked().QueueSetFractionalResolution(resolution);
}
std::int32_t VideoPlayerProxy::GetFractionalResolution() { return Checked().GetFractionalResolution(); }
bool VideoPlayerProxy::SupportsDisplayStateProperties() { return Checked().HasCapability(21); }
void VideoPlayerProxy::SetDisplayStateProperties(std::int32_t kind, const PlayerDisplayState& record) {
  Checked().QueueSetDisplayStateProperties(kind, record);
}
void VideoPlayerProxy::PlayerSettingsHaveChanged(bool maxDepth) {
  Checked().QueuePlayerSettingsHaveChanged(maxDepth);
}
void VideoPlayerProxy::SuppressTransmit(bool suppress) { Checked().QueueSuppressTransmit(suppress); }

void VideoPlayerProxy::PutSegment(KWB::InterfaceRef<KWB::KWBUnknown> source, const TickTime& frameTime,
                                  std::int32_t value, const MediaOutputList& destination) {
  Require(frameTime != yulmediatypes::kTime_Invalid, "inFrameTime != yulmediatypes::kTime_Invalid", __LINE__);
  // The list has to name video transmit or desktop, or both; further entries do no harm. An empty
  // list fails.
  Require(Contains(destination, MediaOutput_VideoTransmit) || Contains(destination, MediaOutput_VideoDesktop),
          "KWB::Contains(inDestination, MediaOutput_VideoTransmit) || "
          "KWB::Contains(inDestination, MediaOutput_VideoDesktop)",
          __LINE__);
  Checked().QueuePutSegment(source, frameTime, value, destination);
}

void VideoPlayerProxy::StopDisplayingPutSegment() { Checked().QueueStopDisplayingPutSegment(); }

void VideoPlayerProxy::PutFrame(KWB::InterfaceRef<KWB::KWBUnknown> frame,
                                const MediaOutputList& destination) {
  VideoPlayer& player = Checked();
  // An unready player or a null frame is a contract error and throws, while an object that turns
  // out not to be a video frame is logged and skipped.
  Require(player.CanPutFrame(), "mVideoPlayer->CanPutFrame()", __LINE__);
  Require(static_cast<bool>(frame), "inVideoFrame != NULL", __LINE__);
  void* face = nullptr;
  if (frame->QueryInterface(YW::kIID_IVideoFrame, &face) != 0 || face == nullptr) {
    TraceUnavailable("put something that is no video frame");
    return;
  }
  // Takes over the reference from QueryInterface, so it is given back when this function ends,
  // even if queueing throws.
  const auto videoFrame = YW::VideoFrameRef::Adopt(static_cast<YW::IVideoFrame*>(face));
  // Translates the destination list into the module's bits, so a list naming both outputs sets
  // both. A list naming neither leaves 0 and the frame is still queued, unlike PutSegment, which
  // rejects such a list.
  std::int32_t flags = 0;
  if (Contains(destination, MediaOutput_VideoTransmit)) flags |= PM_PUT_TRANSMIT;
  if (Contains(destination, MediaOutput_VideoDesktop)) flags |= PM_PUT_DESKTOP;
  player.QueuePutFrame(videoFrame, flags);
}

bool VideoPlayerProxy::CanPutFrame() { return Checked().CanPutFrame(); }

std::pair<std::int32_t, std::int32_t> VideoPlayerProxy::GetPutFrameSize() {
  VideoPlayer& player = Checked();
  // The size may be asked for only while the player can take a frame, the same condition PutFrame
  // sets, so callers should test CanPutFrame first.
  Require(player.CanPutFrame(), "mVideoPlayer->CanPutFrame()", __LINE__);
  return player.GetFrameSize();
}

KWB::ImmutableString VideoPlayerProxy::GetStationID() { return Checked().GetStationID(); }
yulcore::utility::Guid VideoPlayerProxy::GetPlayerID() { return Checked().GetPlayerID(); }
bool VideoPlayerProxy::SupportsCapability11() { return Checked().HasCapability(11); }
bool VideoPlayerProxy::SetReportDroppedFrames(bool report) {
  return Checked().SetReportDroppedFrames(report);
}

void VideoPlayerProxy::AdornSafeAreas(std::int32_t titleSafe, float titleWidthPercent,
                                      float titleHeightPercent, std::int32_t actionSafe,
                                      float actionWidthPercent, float actionHeightPercent) {
  // As doubles, so a NaN fails.
  Require(static_cast<double>(titleWidthPercent) <= 100.0, "safeTitlePercentWidth <= 100.0", __LINE__);
  // Exactly 100 passes. All four percentages are checked before anything is queued, so one bad
  // value leaves the earlier safe areas in place.
  Require(static_cast<double>(titleHeightPercent) <= 100.0, "safeTitlePercentHeight <= 100.0", __LINE__);
  Require(static_cast<double>(actionWidthPercent) <= 100.0, "safeActionPercentWidth <= 100.0", __LINE__);
  Require(static_cast<double>(actionHeightPercent) <= 100.0, "safeActionPercentHeight <= 100.0", __LINE__);
  Checked().QueueAdornSafeAreas(titleSafe, titleWidthPercent, titleHeightPercent, actionSafe,
                                actionWidthPercent, actionHeightPercent);
}

bool VideoPlayerProxy::SupportsCapability12() { return Checked().HasCapability(12); }
bool VideoPlayerProxy::SupportsCapability13() { return Checked().HasCapability(13); }
bool VideoPlayerProxy::SupportsCapability14() { return Checked().HasCapability(14); }
bool VideoPlayerProxy::SupportsCapability15() { return Checked().HasCapability(15); }
bool VideoPlayerProxy::SupportsCapability16() { return Checked().HasCapability(16); }

bool VideoPlayerProxy::SupportsAnyFormat() {
  return CheckedModule()->SupportsFormat(PM_CODE_MANY, PM_CODE_MANY);
}

bool VideoPlayerProxy::EditFilePrefs(std::int32_t first, std::int32_t second, bool flag,
                                     const yulmediatypes::FrameRate& rate, std::vector<std::uint8_t>& prefs) {
  std::int32_t scale = 0, sampleSize = 1;
  // Uses the same conversion as Initialize, so the module sees a rate in the same form in both
  // places. A rate without a positive frame length arrives as 0 over 1.
  ToScaleAndSampleSize(rate, &scale, &sampleSize);
  // Calls the module directly instead of queueing, and prefs is passed by reference so the module
  // can change the caller's bytes. CheckedModule throws if the player has not been created yet.
  return CheckedModule()->EditFilePrefs(first, second, static_cast<std::int32_t>(PM_CODE_MANY), flag, scale,
                                        sampleSize, prefs);
}

void VideoPlayerProxy::SetVideoDisplayType(const PlayerVideoDisplayType& type) {
  Checked().QueueSetVideoDisplayType(type.type, type.parameter, type.packed);
}
std::int32_t VideoPlayerProxy::GetVideoDisplayType() { return Checked().GetVideoDisplayType(); }
void VideoPlayerProxy::EnableDynamicPlayback(bool enable) { Checked().QueueEnableDynamicPlayback(enable); }
bool VideoPlayerProxy::IsDynamicPlaybackEnabled() { return Checked().IsDynamicPlaybackEnabled(); }

void VideoPlayerProxy::SyncToProjectSettings(KWB::InterfaceRef<KWB::KWBUnknown> settings,
                                             std::int32_t createFlags, bool maxDepth) {
  void* face = nullptr;
  KWB::InterfaceRef<JQ::IProjectSettings> project;
  // Missing settings, or an object that is no project settings, leave the reference empty. The
  // request is queued all the same, with the flags and depth it was given.
  if (settings && settings->QueryInterface(JQ::kIID_IProjectSettings, &face) == 0 && face != nullptr)
    project = KWB::InterfaceRef<JQ::IProjectSettings>::Adopt(static_cast<JQ::IProjectSettings*>(face));
  Checked().QueueSyncToProjectSettings(project, createFlags, maxDepth);
}

// Takes an active player down and brings it up again. The deactivation waits for its result or the
// time-out before the activation starts. The manager is not told, so it goes on naming this proxy
// as the active device; that is why preemptable_ is activated directly. An inactive player is left
// alone.
void VideoPlayerProxy::Reactivate() {
  if (!IsActive()) return;
  DeactivateFor(nullptr);
  preemptable_.Activate();
}

void VideoPlayerProxy::FlushDeferredCalls() { PlayModuleThreadQueue::Instance()->Flush(); }

yulcore::utility::Guid VideoPlayerProxy::GetModuleID() { return CheckedModule()->GetClassID(); }

KWB::InterfaceRef<VideoPlayerProxy> VideoPlayerProxy::GetSelf() {
  return KWB::InterfaceRef<VideoPlayerProxy>(this);
}

void VideoPlayerProxy::DisplayChanged() {
  // Without a player the notification is dropped, because a changed display is no error for a
  // proxy that shows nothing.
  if (player_) player_->QueueDisplayChanged();
}

// Gives access to the module or throws, so callers can use the result without a null test. The
// returned reference keeps the module alive for the length of the call.
KWB::InterfaceRef<IPlayerModule> VideoPlayerProxy::CheckedModule() const {
  // The module is read only once the worker has created the player.
  if (!Checked().IsCreated()) throw KWB::NullInterfaceException();
  KWB::InterfaceRef<IPlayerModule> module = player_->GetPlayerModule();
  if (!module) throw KWB::NullInterfaceException();
  return module;
}

// Stops playback and waits until it has stopped or the time-out fires, then reports the stop on
// the player's station. The debug switch skips everything, including that message.
void VideoPlayerProxy::ReleaseDataLock() {
  if (yulcore::debug::DebugBool("IgnorePlayerStop")) return;
  // The block is shared with the queued stop: after a time-out the worker
  // still writes into it, and it lives until both have let go.
  auto block = std::make_shared<StopResultBlock>();
  auto expired = std::make_shared<bool>(false);
  player_->QueueStopPlaybackSynchronous(block);
  bool stopped = false;
  {
    base::Timeout timeout(kReleaseDataLockWaitMs * 1000, [block, expired] {
      // Set under the block's lock for the same reason as in DeactivateAndWait: the waiter must
      // not miss the change between its test and its sleep.
      std::lock_guard<std::mutex> hold(block->lock);
      *expired = true;
      block->done.notify_all();
    });
    std::unique_lock<std::mutex> hold(block->lock);
    block->done.wait(hold, [&] { return block->finished || *expired; });
    // Copied while the lock is held, since the lock and the timer both end with this scope and the
    // worker may finish later. What follows then works from one settled answer.
    stopped = block->finished;
  }
  PlayerIsStoppedMessage message;
  // The proxy's own player, whether or not the worker got to the block.
  message.playerId = player_->GetPlayerID();
  if (stopped) {
    // The lock was given up with the scope above, so it is taken again to read the result. After a
    // time-out the field is not read and the message keeps its initial value.
    std::lock_guard<std::mutex> hold(block->lock);
    message.wasScrubbing = block->wasScrubbing;
  } else {
    YUL_LOG_WARNING("a player did not stop within %lld ms", static_cast<long long>(kReleaseDataLockWaitMs));
  }
  // Posted after a time-out as well, so listeners hear from this call even when the worker was
  // late; only the log tells the two cases apart.
  KWB::StationUtils::PostMessageToUIThread(player_->GetStationID(), message, false);
}

// ---- the list ---------------------------------------------------------------

KWB::InterfaceRef<VideoPlayerProxyList> VideoPlayerProxyList::GetInstance() {
  // One per process, never destroyed: proxies leave it when they are gone.
  static auto* list = new VideoPlayerProxyList;
  // The static local is initialized once even when several threads arrive together, as the
  // language guarantees.
  return KWB::InterfaceRef<VideoPlayerProxyList>(list);
}

std::int32_t VideoPlayerProxyList::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != KWB::kIID_KWBUnknown && iid != kIID_IQuietablePlayerList) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<IQuietablePlayerList*>(this);
  return 0;
}

void VideoPlayerProxyList::Add(VideoPlayerProxy* proxy) {
  if (proxy == nullptr)
    yulcore::debug::ThrowInputContractViolation("inProxy != NULL", "Src/VideoPlayerProxyList", __LINE__);
  // The list keeps only a weak reference, so membership does not keep a proxy alive and a proxy
  // need not remove itself. It is obtained before the lock, which then covers just the insertion.
  KWB::WeakReference weak = proxy->GetWeakReference();
  std::lock_guard<std::mutex> hold(lock_);
  entries_.push_back(std::move(weak));
}

// Returns strong references to the proxies still alive and removes dead entries on the way.
// Callers work on the returned copy without the lock, and its references keep the proxies alive
// until they are done.
std::vector<KWB::InterfaceRef<VideoPlayerProxy>> VideoPlayerProxyList::LiveProxies() {
  std::vector<KWB::InterfaceRef<VideoPlayerProxy>> live;
  // Declared before the lock and so destroyed after it: these references are dropped only once
  // lock_ is free, and whatever a release sets off does not run under it.
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> held;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    KWB::InterfaceRef<KWB::KWBUnknown> object = it->Lock();
    void* proxy = nullptr;
    if (!object || object->QueryInterface(kCLSID_VideoPlayerProxy, &proxy) != 0 || proxy == nullptr) {
      // erase returns the following entry, so the iterator must not be advanced as well. With the
      // entries A, dead, C, the second is removed and the loop goes on at C.
      it = entries_.erase(it);
      continue;
    }
    // The pointer was stored as an IPlayer, so it has to be read back as one before the cast down
    // to the proxy; going straight from void could give a wrong address when a class has several
    // bases. Adopt takes the reference QueryInterface added.
    live.push_back(KWB::InterfaceRef<VideoPlayerProxy>::Adopt(
        static_cast<VideoPlayerProxy*>(static_cast<IPlayer*>(proxy))));
    held.push_back(std::move(object));
    ++it;
  }
  return live;
}

void VideoPlayerProxyList::StopAllPlayers() {
  // Each stop may take its full wait; the list stays free meanwhile.
  for (const auto& proxy : LiveProxies()) proxy->ReleaseDataLock();
}

void VideoPlayerProxyList::SetFilePrefsForModule(KWB::KWBUnknown* module,
                                                 const std::vector<std::uint8_t>& prefs) {
  for (const auto& proxy : LiveProxies()) {
    KWB::InterfaceRef<IPlayerModule> used = proxy->Player().GetPlayerModule();
    // Both sides are compared as the same base pointer, so the test asks whether it is the very
    // same module object. A null module matches nothing. The preferences are queued on each
    // matching player and not applied here.
    if (used && static_cast<KWB::KWBUnknown*>(used.Get()) == module) proxy->Player().QueueSetFilePrefs(prefs);
  }
}

std::size_t VideoPlayerProxyList::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  // Counts entries, not living proxies. After two additions and one proxy's end it still says 2,
  // until LiveProxies next removes the dead entry.
  return entries_.size();
}

}  // namespace QV

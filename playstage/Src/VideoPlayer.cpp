/*
 * Runs one player on top of a play module instance: it creates the instance, plays, records,
 * scrubs and steps it, and keeps display, view and quality in step with it. The Queue and Request
 * methods put deferred calls on the shared thread queue, and the methods without those prefixes do
 * the work. State and positions live in the player's fields, and changes go out as messages to the
 * UI thread. Create has to succeed before the transport does anything, and playing needs Activate
 * as well. Close disposes of the instance and removes the registered ids.
 */
#include "VideoPlayer.h"

#include <algorithm>
#include <cmath>

#include "AsioHostInstanceWrapper.h"
#include "DeviceControl.h"
#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "IPlayer.h"
#include "IPlayerModule.h"
#include "KWBFoundation/RefCounted.h"
#include "KWBMessaging/Station.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerCallbacks.h"
#include "PlayerMessages.h"
#include "QVFoundation/PlatformWindowManager.h"
#include "ScopeRenderer.h"
#include "SilentAudioGenerator.h"
#include "Tapewell/MediaManager.h"
#include "VideoPlayerDeferredCalls.h"
#include "WorkerPause.h"
#include "base/Clock.h"
#include "gdi/WindowDC.h"
#include "yulcore/Contract.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {

namespace {

// The returned shared_ptr keeps the queue alive for the length of the call that uses it.
std::shared_ptr<PlayModuleThreadQueue> Queue() { return PlayModuleThreadQueue::Instance(); }

}  // namespace

KWB::InterfaceRef<VideoPlayer> VideoPlayer::Make() {
  return KWB::InterfaceRef<VideoPlayer>(new VideoPlayer());
}

// The player has its station and its id from the start, so a message can be posted even before
// Create. The destructor gives the station back.
VideoPlayer::VideoPlayer()
    : stationId_(KWB::StationRegistry::RegisterUniqueStation()),
      playerId_(yulcore::utility::Guid::CreateUnique()) {}

VideoPlayer::~VideoPlayer() { KWB::StationRegistry::DisposeStation(stationId_); }

std::int32_t VideoPlayer::AddRef() { return count_.fetch_add(1) + 1; }

std::int32_t VideoPlayer::Release() {
  const std::int32_t left = count_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

// The class id kIID_VideoPlayer is answered with the IVideoPlayerCallbacks face too, so a caller
// has to cast the result from that type and not straight from VideoPlayer.
std::int32_t VideoPlayer::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != KWB::kIID_KWBUnknown && iid != kIID_VideoPlayer &&
      iid != kIID_ISDKCallbackPlayModuleRenderSuite) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  *object = static_cast<IVideoPlayerCallbacks*>(this);
  return 0;
}

// Takes the message by value because the player's id is written into it, which lets a listener
// tell which player it came from.
template <class Message>
void VideoPlayer::Post(Message message) {
  message.playerId = playerId_;
  KWB::StationUtils::PostMessageToUIThread(stationId_, message, false);
}

// Prerolling already counts as playing or recording here, while PositionKind reports it as 5.
// Scrubbing and step hold are the other way round: 5 here, but 3 there.
std::int32_t VideoPlayer::GetTransportState() const {
  const std::int32_t state = state_.load();
  if (state == kPrerollingToPlay || state == kPlaying) return 1;
  if (state == kPrerollingToRecord || state == kRecording) return 2;
  return 5;
}

std::int32_t VideoPlayer::PositionKind(std::int32_t state) {
  switch (state) {
    case kPlaying:
      return 1;
    case kRecording:
      return 2;
    case kScrubbing:
    case kStepHold:
      return 3;
    default:
      return 5;
  }
}

// ---- creation and lifecycle -------------------------------------------------

std::int32_t VideoPlayer::CreateSynchronous(const VideoPlayerCreation& creation) {
  std::shared_ptr<PlayModuleThreadQueue> queue = Queue();
  // A stopped queue runs nothing: waiting for it would be waiting for ever.
  if (queue->IsStopped()) return -1;
  // Shared between this waiter and the deferred call, so the block outlives whichever of the two
  // lets go first.
  auto block = std::make_shared<CreationBlock>();
  block->creation = creation;
  queue->Enqueue(std::make_shared<VideoPlayerDeferredCreateSynchronous>(this, block));
  std::unique_lock<std::mutex> hold(block->lock);
  // The predicate covers a creation that finished before the wait began, as well as a wake-up
  // without cause.
  block->done.wait(hold, [&] { return block->finished; });
  return block->result;
}

// Returns -1 when the player is already created, when there is no module, or when the module
// refuses the record. The callback id, the audio renderer and the timeline made on the way stay
// after a failure; the test before each of them lets a later attempt reuse it, and Close removes
// the ids.
std::int32_t VideoPlayer::Create(const VideoPlayerCreation& creation) {
  if (created_) return -1;
  // The id travels in the creation record, so it has to be registered before the instance is
  // created.
  if (callbackInstanceId_ == 0)
    callbackInstanceId_ = CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(this));
  timeScale_ = creation.timeScale;
  sampleSize_ = creation.sampleSize;
  // Held in a local until its own Create has succeeded, so a refused instance is destroyed on
  // return and never reaches instance_.
  auto instance = std::make_unique<PlayerInstance>(creation.playerModuleID);
  if (!instance->HasModule()) return -1;
  // The plug-in may ask for the sound from its first call on; a player
  // without sound plays silence, so that its clock runs all the same.
  if (!audioObject_) {
    audioRenderable_ = creation.audioSource
                           ? creation.audioSource
                           : KWB::QueryRef<KZ::IAudioRenderable>(SilentAudioGenerator::Create().Get(),
                                                                 KZ::kIID_IAudioRenderable);
    audioObject_ = KWB::InterfaceRef<KZ::AudioRenderer>(new KZ::AudioRenderer);
  }
  PlayerInstanceCreation record;
  record.timeScale = creation.timeScale;
  record.sampleSize = creation.sampleSize;
  record.durationFrames = creation.durationFrames;
  // The nominal display the instance starts with.
  record.left = 0;
  record.top = 0;
  record.right = 360;
  record.bottom = 240;
  record.callbackID = callbackInstanceId_;
  // The instance is made for the sound's layout and rate, as far as the
  // sound tells them.
  if (const auto sound =
          KWB::QueryRef<JQ::IAudioRenderable>(audioRenderable_.Get(), JQ::kIID_IAudioRenderable)) {
    record.audioChannelType = JQToSDKAudioChannelType(sound->GetChannelType());
    record.audioFrameRate = sound->GetSampleRate();
  }
  // The timeline the plug-in's render suites name the played segments by.
  if (timelineId_ == 0) {
    // RegisterTimeline works out its frame rate from timeScale_ and sampleSize_, which is why both
    // are stored at the top of this method.
    timeline_ = RegisterTimeline(KWB::InterfaceRef<KWB::KWBUnknown>(creation.segments.Get()), timelineId_);
    // A player of a sequence names the sequence itself.
    if (creation.sequence)
      timeline_->SetSequence(KWB::InterfaceRef<KWB::KWBUnknown>(creation.sequence.Get()));
  }
  record.timelineCallbackID = timelineId_;
  record.secondWidth = creation.right - creation.left;
  record.secondHeight = creation.bottom - creation.top;
  record.pixelAspectNum = creation.pixelAspectNum;
  record.pixelAspectDen = creation.pixelAspectDen;
  record.fieldType = creation.fieldType;
  // A time scale of 30000 with a sample size of 1001 gives about 29.97 frames a second; a sample
  // size of zero gives 0 instead of a division by zero.
  record.frameRate =
      creation.sampleSize > 0 ? static_cast<float>(creation.timeScale) / creation.sampleSize : 0.0f;
  record.creationValue = creation.createFlags;
  record.formatType = creation.formatType;
  record.playerPrefs = creation.playerPrefs;
  if (instance->Create(record) != 0) return -1;
  instance_ = std::move(instance);
  module_ = instance_->GetPlayerModule();
  projectFirst_ = creation.projectFirst;
  createFlags_ = creation.createFlags;
  maxDepth_ = creation.maxDepth;
  projectSecond_ = creation.projectSecond;
  frameWidth_ = creation.right - creation.left;
  frameHeightForPut_ = creation.bottom - creation.top;
  segments_ = creation.segments;
  startGate_ = creation.startGate;
  fieldType_ = static_cast<std::int32_t>(creation.fieldType);
  if (!frameDisplayer_) CreateVideoFrameDisplayer(0, frameDisplayer_);
  frameRenderer_.Bind(creation.segments,
                      creation.timeScale > 0 && creation.sampleSize > 0
                          ? yulmediatypes::FrameRate(creation.timeScale, creation.sampleSize)
                          : yulmediatypes::kFrameRate_Zero,
                      creation.fieldType, creation.sequence);
  // Set only once instance_ and the frame renderer are ready, because other methods test this flag
  // before they use the instance. It also has to come before SetOutputQuality, which returns at
  // once while it is false.
  created_ = true;
  instance_->PushProjectSettings(creation.projectFirst, creation.projectSecond);
  SetOutputQuality(outputQuality_);
  frameHeight_ = creation.bottom - creation.top;
  bool flagA = true, flagB = true;
  instance_->NegotiateFrameSize(creation.right - creation.left, creation.bottom - creation.top, &flagA,
                                &flagB, creation.pixelAspectNum, creation.pixelAspectDen);
  TakeHostChannels(creation.playerPrefs);
  return 0;
}

void VideoPlayer::TakeHostChannels(const std::vector<std::uint8_t>& prefs) {
  // The plug-in's summary of the project's player preferences names the
  // host's channel layout: its description, its channel count and the
  // device. A count no layout has (1, 2 or 6 channels) names none.
  std::int32_t description = 0, count = 0;
  std::u16string device;
  // Without a module, or when the module gives no summary, the channel layout stays as it was.
  if (!module_ || module_->GetFilePrefsSummary(prefs, &description, &count, &device) != 0) return;
  if (count != 1 && count != 2 && count != 6) return;
  // The module has been asked by now, so the lock covers only the writing of the four values that
  // belong together.
  std::lock_guard<std::mutex> hold(audioLock_);
  hostChannels_ = true;
  channelDescription_ = description;
  audioChannels_ = static_cast<std::uint32_t>(count);
  audioDeviceName_ = device;
}

// A second call while active does nothing, so the audio host instance is acquired once for each
// activation and released once, by Deactivate or by Close.
void VideoPlayer::Activate() {
  if (!created_ || activated_) return;
  instance_->SetActive(true, 0);
  // The audio driver stays up while the player is active.
  if (const auto device = CreateAudioDeviceObject()) device->AcquireHostInstance();
  activated_ = true;
  // Deactivate puts a NullDeferredCall in its place.
  Queue()->SetIdleCall(std::make_shared<VideoPlayerDeferredIdle>(this));
  PlayerActivationChangedMessage message;
  message.activated = true;
  Post(message);
}

// The player is brought to a stop while the module is still active and the audio host instance
// still held; the idle call, the module and the audio are let go only after that.
void VideoPlayer::Deactivate(std::int32_t mode) {
  if (!created_ || !activated_) return;
  if (state_ == kScrubbing || state_ == kStepHold) LeaveScrubMode();
  if (state_ != kStopped) {
    Stop(true, true);
    Post(PlayerIsStoppedMessage{});
  }
  Queue()->SetIdleCall(std::make_shared<NullDeferredCall>());
  instance_->SetActive(false, mode);
  if (const auto device = CreateAudioDeviceObject()) device->ReleaseHostInstance();
  activated_ = false;
  PlayerActivationChangedMessage message;
  message.activated = false;
  Post(message);
}

void VideoPlayer::Close() {
  // The renderer holds the player as its device until it closes.
  if (audioObject_) {
    std::lock_guard<std::mutex> hold(audioLock_);
    audioObject_->Close();
  }
  frameRenderer_.Unbind();
  if (created_) {
    instance_->SetDisplay(nullptr, 0, 0, 0, 0);
    if (state_ != kStopped) Stop(true, true);
    // Cleared after Stop, which does nothing once the flag is false, and before Dispose, so that a
    // method that tests the flag no longer reaches the instance.
    created_ = false;
    instance_->Dispose();
  }
  // A player closed while active gives its hold on the audio driver back,
  // or the driver would stay up for the rest of the process.
  if (activated_.exchange(false)) {
    if (const auto device = CreateAudioDeviceObject()) device->ReleaseHostInstance();
  }
  // Also after a failed creation: the id's map holds the player until then.
  if (callbackInstanceId_ != 0) {
    RemoveIDFromInstanceIDMap(callbackInstanceId_);
    callbackInstanceId_ = 0;
  }
  if (timelineId_ != 0) {
    RemoveIDFromInstanceIDMap(timelineId_);
    timelineId_ = 0;
    timeline_.Reset();
  }
  DropPutSegmentTimeline();
}

// A source that is null or offers no cutlists still gets a timeline, with a null provider, so id
// is set in that case too. The caller keeps both the reference and the id, and has to remove the
// id from the instance map when it is done with the timeline.
KWB::InterfaceRef<TimelineSuiteObject> VideoPlayer::RegisterTimeline(
    const KWB::InterfaceRef<KWB::KWBUnknown>& source, std::int32_t& id) {
  auto timeline = TimelineSuiteObject::Create();
  if (!timeline) throw KWB::NullInterfaceException();
  void* face = nullptr;
  KWB::InterfaceRef<YW::IRenderableCutlistProvider> provider;
  if (source && source->QueryInterface(YW::kIID_IRenderableCutlistProvider, &face) == 0 && face != nullptr)
    provider = KWB::InterfaceRef<YW::IRenderableCutlistProvider>::Adopt(
        static_cast<YW::IRenderableCutlistProvider*>(face));
  // Without a usable time scale and sample size the timeline gets the zero rate.
  timeline->SetCutlistProvider(provider, timeScale_ > 0 && sampleSize_ > 0
                                             ? yulmediatypes::FrameRate(timeScale_, sampleSize_)
                                             : yulmediatypes::kFrameRate_Zero);
  id = CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(timeline.Get()));
  return timeline;
}

// An id of 0 means that nothing is registered. It is put back here, so a second call finds nothing
// to remove.
void VideoPlayer::DropPutSegmentTimeline() {
  if (putSegmentTimelineId_ != 0) RemoveIDFromInstanceIDMap(putSegmentTimelineId_);
  putSegmentTimelineId_ = 0;
  putSegmentTimeline_.Reset();
}

// ---- transport --------------------------------------------------------------

std::int32_t VideoPlayer::IdleIntervalForPlayback() const {
  // The interval shrinks as the frame rate rises, but not below 5: 25 frames a second gives 300 /
  // 25 = 12, 29.97 gives 10, and 60 or more gives 5. An unknown rate gives 5 too.
  const double rate = sampleSize_ > 0 ? static_cast<double>(timeScale_) / sampleSize_ : 0.0;
  if (rate <= 0) return 5;
  return std::max(5, static_cast<int>(std::trunc(300.0 / rate)));
}

// Carries out what goes with a change of state, such as the idle interval, the throttle and the
// end of sound, but tells no listener; BroadcastState does that.
void VideoPlayer::SetState(std::int32_t state) {
  const std::int32_t old = state_.load();
  // Background media work is held back while the player plays in real time.
  ThrottleBackground(state == kStopped || state == kScrubbing || state == kStepHold ? 0.0 : 5.0);
  if (state == kStopped) {
    Queue()->SetIdleInterval(500);
    if (old != kStopped) {
      // The count is cleared together with the mode. An acknowledgement that arrives later finds
      // the mode at 0 and leaves the count alone, so it cannot fall below zero.
      if (positionAckMode_.exchange(0) != 0) positionsOutstanding_ = 0;
      speed_ = 1.0f;
      // Back to stopped, the sound stops too, and the start gate gets its
      // token back. A plug-in that plays tells the host it runs until its
      // sound has played out, so this cuts nothing off.
      StopAudio();
      // The importers' background work, paused at the start, goes on.
      PauseWorkerThreads(false);
    }
    // Playback sent display type 8 in place of 10; stopped, 10 holds again.
    if ((old == kPrerollingToPlay || old == kPlaying || old == kPrerollingToRecord) &&
        videoDisplayType_ == 10)
      instance_->SetVideoDisplayType(10, displayParameter_, displayPacked_);
  } else if (state == kPrerollingToPlay || state == kPrerollingToRecord) {
    Queue()->SetIdleInterval(IdleIntervalForPlayback());
  } else if (state == kScrubbing || state == kStepHold) {
    Queue()->SetIdleInterval(10);
  }
  // Written last, so what is called from here still sees the old state.
  state_ = state;
}

// Without force a repeated state is dropped, which lets UpdatePosition call this every time it
// runs.
void VideoPlayer::BroadcastState(std::int32_t state, bool force) {
  if (!force && state == lastBroadcastState_) return;
  switch (state) {
    case kStopped: {
      PlayerIsStoppedMessage message;
      // lastBroadcastState_ still holds the state before this one, which is why it is updated only
      // after the switch.
      message.wasScrubbing = lastBroadcastState_ == kScrubbing || lastBroadcastState_ == kStepHold;
      Post(message);
      break;
    }
    case kPrerollingToPlay:
    case kPrerollingToRecord:
      Post(PlayerIsPrerollingMessage{});
      break;
    case kPlaying:
      Post(PlayerIsPlayingMessage{});
      break;
    case kRecording:
      Post(PlayerIsRecordingMessage{});
      break;
    case kScrubbing:
    case kStepHold:
      Post(PlayerIsScrubbingMessage{});
      break;
    default:
      break;
  }
  lastBroadcastState_ = state;
}

void VideoPlayer::BroadcastPosition(std::int64_t requested, std::int64_t displayed, std::int32_t kind,
                                    bool force) {
  // Comparing, posting and remembering happen under one lock, so two threads cannot both find the
  // same position new.
  std::lock_guard<std::mutex> hold(broadcastLock_);
  // A repeated pair of position and kind is dropped even with force; force only gets past the
  // acknowledgement below.
  if (displayed == lastBroadcastPosition_ && kind == lastBroadcastKind_) return;
  auto post = [&] {
    if (secondaryPositionMode_) {
      PlayerSecondaryPositionChangedMessage message;
      message.requestedTime = requested;
      message.kind = kind;
      message.displayedTime = displayed;
      Post(message);
    } else {
      PlayerPositionChangedMessage message;
      message.requestedTime = requested;
      message.kind = kind;
      message.displayedTime = displayed;
      Post(message);
    }
  };
  // In acknowledging mode one position at a time is under way. The first raises
  // positionsOutstanding_ from 0 to 1 and goes out; those that follow are only counted as skipped
  // until AcknowledgePosition brings the count back to 0. This keeps a slow UI thread from being
  // flooded during playback.
  if (!force && positionAckMode_.load() != 0) {
    if (positionsOutstanding_.load() < 1) {
      ++positionsOutstanding_;
      post();
      KWB::StationUtils::PostMessageToUIThread(stationId_, PlayerPositionCompleteMessage{}, false);
      ++positionsCompleted_;
    } else {
      ++positionsSkipped_;
    }
  } else {
    post();
  }
  lastBroadcastPosition_ = displayed;
  lastBroadcastKind_ = kind;
}

// The current position is saved before the mode turns on, because GetCurrentPosition answers from
// the saved one from then on. While the mode is on, UpdatePosition and RequestPosition return at
// once, so that position holds still.
void VideoPlayer::SetSecondaryPositionMode(bool on) {
  if (!created_) return;
  secondaryPosition_ = GetCurrentPosition();
  secondaryPositionMode_ = on;
}

std::int64_t VideoPlayer::GetCurrentPosition() const {
  return secondaryPositionMode_ ? secondaryPosition_.load() : requestedPosition_.load();
}

void VideoPlayer::AcknowledgePosition() {
  if (positionAckMode_.load() != 0) --positionsOutstanding_;
}

// When no window holds the mouse capture any more, the drag behind the scrub is taken as over.
// Scrub mode is then left through the queue and not from within this call.
void VideoPlayer::AcknowledgePositionWithScrubCheck() {
  AcknowledgePosition();
  if (state_ == kScrubbing && gdi::GetCapture() == nullptr) QueueLeaveScrubMode();
}

// Asks the module to stop, but does not change a running state itself. That happens in
// UpdatePosition, once Idle finds that the module no longer reports status 1. With runIdle false
// the state therefore stays as it is until a later idle.
void VideoPlayer::Stop(bool runIdle, bool forceBroadcast) {
  if (!created_) return;
  LeaveScrubMode();
  // Read after LeaveScrubMode, which has already turned a scrub into a stop, so the module gets
  // EndScrub or Stop but not both.
  const std::int32_t before = state_.load();
  if (before != kStopped) instance_->Stop();
  if (runIdle) Idle();
  // A player that was already stopped has no change for UpdatePosition to announce, so a forced
  // broadcast is sent from here.
  if (before == kStopped && forceBroadcast) BroadcastState(state_, true);
  if (deviceControlInUse_) {
    SetDeviceControlAbortFlag(false);
    deviceControlInUse_ = false;
    deviceControl_.Reset();
  }
  // A return position left by StartPlayEdit is used up here, unless UpdatePosition has already
  // gone there during the idle above.
  if (pendingPosition_ != kTimeInvalid) {
    SetPositionWorker(pendingPosition_);
    UpdatePosition();
  }
}

void VideoPlayer::Idle() {
  if (!created_) return;
  // Each step moves stepDeadline_ ahead, so a quick run of steps stays one scrub for the module.
  // It ends on the first idle after the deadline.
  if (state_ == kStepHold && base::CurrentClock().Microseconds() >= stepDeadline_) {
    instance_->EndScrub();
    SetState(kStopped);
    Post(PlayerStoppedScrubbingMessage{});
  }
  const std::int32_t state = state_.load();
  // The range test relies on the numeric order of the state constants, from prerolling up to step
  // hold.
  if (state >= kPrerollingToPlay && state <= kStepHold) instance_->PlayIdle();
  // A stopped player that already shows the requested position has nothing new to report. kTimeMax
  // is taken to mean that there is no position yet.
  if (requestedPosition_ != kTimeMax && (displayedPosition_ != requestedPosition_ || state != kStopped))
    UpdatePosition();
}

// Asks the module where it is and derives the player's state from the answer. Status 1 means that
// it runs. Any other status in a running state means that it has stopped, by itself or after Stop.
// While scrubbing, holding a step or stopped, only the displayed position follows the module; the
// requested one stays what the caller asked for.
void VideoPlayer::UpdatePosition() {
  if (secondaryPositionMode_) return;
  std::int64_t position = 0;
  std::int32_t status = 0;
  instance_->GetPos(&position, &status);
  const std::int32_t state = state_.load();
  if (status == 1) {
    // Until the module reports a position of zero or more, the player stays in its preroll state
    // and nothing is broadcast.
    if (position >= 0) {
      if (state == kPrerollingToPlay) state_ = kPlaying;
      if (state == kPrerollingToRecord) state_ = kRecording;
      if (state == kPrerollingToPlay || state == kPrerollingToRecord) ThrottleBackground(5.0);
      requestedPosition_ = position;
      displayedPosition_ = position;
      BroadcastPosition(position, position, PositionKind(state_), false);
    }
  } else if (state == kScrubbing || state == kStepHold || state == kStopped) {
    if (position >= 0) {
      displayedPosition_ = position;
      BroadcastPosition(requestedPosition_, position, PositionKind(state), true);
    }
  } else {
    // The module stopped by itself.
    SetState(kStopped);
    // Playback with a return position goes back there now. The position is read again afterwards,
    // so the broadcast names the place returned to and not the place where playback ended.
    if (pendingPosition_ != kTimeInvalid) {
      SetPositionWorker(pendingPosition_);
      instance_->GetPos(&position, &status);
    }
    if (position >= 0) {
      requestedPosition_ = position;
      displayedPosition_ = position;
      BroadcastPosition(position, position, PositionKind(state_), true);
    }
  }
  BroadcastState(state_, false);
}

void VideoPlayer::StartPlay(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint, bool loop,
                            float speed, bool record, std::int32_t extra1, std::int32_t extra2) {
  if (!activated_) return;
  // Only the module is told 8; videoDisplayType_ keeps 10, and that is how SetState knows to send
  // 10 again at the stop.
  if (videoDisplayType_ == 10) instance_->SetVideoDisplayType(8, displayParameter_, displayPacked_);
  SetState(record ? kPrerollingToRecord : kPrerollingToPlay);
  BroadcastState(state_, true);
  inPoint_ = inPoint;
  outPoint_ = outPoint;
  startPosition_ = position;
  displayedPosition_ = position;
  requestedPosition_ = position;
  BroadcastPosition(position, position, 1, true);
  loop_ = loop;
  speed_ = speed;
  if (extra1 != 1) {
    // Only an export plays the sound it was handed.
    std::lock_guard<std::mutex> hold(audioLock_);
    exportAudio_.Reset();
  }
  PlayStartRecord start{inPoint, outPoint, position, loop ? 1 : 0, speed, extra1, extra2, record ? 1 : 0};
  std::int32_t result = instance_->Preroll(start);
  if (result == playmod_CannotRecord) Post(PlayerCannotRecordMessage{});
  // A module that does not support prerolling is played directly. Any other preroll error skips
  // Play and goes to the Stop at the end.
  if (result == playmod_ErrNone || result == playmod_Unsupported) {
    positionsSkipped_ = 0;
    positionsCompleted_ = 0;
    positionsOutstanding_ = 0;
    // Turned on after the counters are cleared and before Play, so that the positions of this run
    // are held to one unacknowledged at a time from the beginning.
    positionAckMode_ = 1;
    result = instance_->Play(start);
    if (result == 0) return;
    if (result == playmod_CannotRecord) Post(PlayerCannotRecordMessage{});
  }
  // Reached when Preroll or Play failed; the stop takes the player out of the preroll state that
  // was set and broadcast above.
  Stop(true, true);
}

// The two points count only as a pair: if either is kTimeInvalid, both keep their earlier values.
void VideoPlayer::TakeAudioPoints(std::int64_t audioIn, std::int64_t audioOut) {
  if (!audioObject_ || audioIn == kTimeInvalid || audioOut == kTimeInvalid) return;
  audioInPoint_ = audioIn;
  audioOutPoint_ = audioOut;
}

// A player without a gate may always start. The token goes through a local because the gate fills
// in a plain integer, and it is stored back whether or not the gate agreed.
bool VideoPlayer::GateAllows(const DataLockClientRef& client) {
  if (!startGate_) return true;
  std::int32_t token = gateToken_.load();
  const bool allowed = startGate_->AcquireGate(client, &token);
  gateToken_ = token;
  return allowed;
}

// The common beginning of playback, recording and play edit. An earlier run is stopped before the
// gate is asked, because stopping gives that run's token back. The worker threads are paused only
// after the gate agrees, so a refused start leaves them running; SetState lets them go on at the
// stop.
bool VideoPlayer::BeginStart(const DataLockClientRef& client) {
  if (!created_ || !activated_) return false;
  LeaveScrubMode();
  if (state_ != kStopped) Stop(true, true);
  if (!GateAllows(client)) return false;
  // The importers' background work rests while the player plays.
  PauseWorkerThreads(true);
  return true;
}

void VideoPlayer::ThrottleBackground(double throttle) {
  const auto manager = YW::GetMediaManager();
  if (!manager) throw KWB::NullInterfaceException();
  manager->SetBackgroundThrottle(throttle);
}

void VideoPlayer::StartPlayback(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint, bool loop,
                                float speed, std::int64_t audioIn, std::int64_t audioOut,
                                const DataLockClientRef& client) {
  if (!BeginStart(client)) return;
  TakeAudioPoints(audioIn, audioOut);
  StartPlay(position, inPoint, outPoint, loop, speed, false);
}

void VideoPlayer::StartRecord(std::int64_t inPoint, std::int64_t outPoint, std::int64_t audioIn,
                              std::int64_t audioOut, const DataLockClientRef& client) {
  if (!BeginStart(client)) return;
  TakeAudioPoints(audioIn, audioOut);
  StartPlay(inPoint, inPoint, outPoint, false, 1.0f, true);
}

void VideoPlayer::StartPlayEdit(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint,
                                std::int64_t returnPosition, bool loop, float speed, std::int64_t audioIn,
                                std::int64_t audioOut, const DataLockClientRef& client) {
  if (!BeginStart(client)) return;
  TakeAudioPoints(audioIn, audioOut);
  // Set only after BeginStart, whose Stop would otherwise use the position up at once by going
  // there. From here it waits for the end of this run.
  pendingPosition_ = returnPosition;
  StartPlay(position, inPoint, outPoint, loop, speed, false);
}

// Goes through the steps of BeginStart itself, because the sound of the export has to be put in
// place between the stop and the gate.
void VideoPlayer::StartExportToTape(std::int64_t inPoint, std::int64_t outPoint, std::int32_t deviceValue,
                                    std::int32_t loop, KWB::InterfaceRef<KWB::KWBUnknown> deviceControl,
                                    std::int64_t deviceIn, std::int64_t deviceOut,
                                    KWB::InterfaceRef<KWB::KWBUnknown> audio,
                                    const DataLockClientRef& client) {
  if (!created_ || !activated_) return;
  LeaveScrubMode();
  if (state_ != kStopped) Stop(true, true);
  // What an earlier export was handed never reaches this one. The sound is
  // the audio object's before the gate is asked.
  void* face = nullptr;
  KWB::InterfaceRef<KZ::IAudioRenderable> sound;
  if (audio && audio->QueryInterface(KZ::kIID_IAudioRenderable, &face) == 0 && face != nullptr)
    sound = KWB::InterfaceRef<KZ::IAudioRenderable>::Adopt(static_cast<KZ::IAudioRenderable*>(face));
  {
    std::lock_guard<std::mutex> hold(audioLock_);
    exportAudio_ = sound;
  }
  if (!GateAllows(client)) return;
  PauseWorkerThreads(true);
  deviceControl_.Reset();
  if (audioObject_) {
    // The whole range of time, so no earlier audio in or out point limits the export.
    audioInPoint_ = yulmediatypes::kTime_Min;
    audioOutPoint_ = yulmediatypes::kTime_Max;
  }
  std::int32_t deviceAnswer = 0;
  face = nullptr;
  if (deviceControl && deviceControl->QueryInterface(kIID_IDeviceController, &face) == 0 && face != nullptr) {
    const auto controller =
        KWB::InterfaceRef<IDeviceController>::Adopt(static_cast<IDeviceController*>(face));
    deviceControl_ = deviceControl;
    // The answer goes to the module as the last extra value of the start record; without a
    // controller it stays 0.
    deviceAnswer = controller->Prepare(yulmediatypes::FrameRate(timeScale_, sampleSize_), deviceIn, deviceOut,
                                       deviceValue);
  }
  // Set before StartPlay, because a start that fails runs Stop, and Stop clears the abort flag and
  // drops the device control only when this is set.
  deviceControlInUse_ = true;
  StartPlay(inPoint, inPoint, outPoint, loop != 0, 1.0f, false, 1, deviceAnswer);
}

void VideoPlayer::SetVideoDisplayType(std::int32_t type, float parameter, std::uint32_t packed) {
  if (!created_) return;
  if (state_ != kStopped) Stop(true, true);
  videoDisplayType_ = type;
  displayParameter_ = parameter;
  displayPacked_ = packed;
  if (instance_->SetVideoDisplayType(type, parameter, packed) == playmod_Unsupported) {
    // The module cannot show this type: the host's player draws, as type 9.
    moduleDrawsDisplay_ = false;
    // The module is put on type 9 while videoDisplayType_ keeps the type that was asked for.
    // HostDraws and RenderScopeFrame work from the kept type, so the host goes on drawing the
    // right scope.
    if (type != 8 && type != 9 && type != 10 && type != 13) {
      instance_->SetVideoDisplayType(9, parameter, packed);
      RenderScopeFrame();
    }
  } else {
    moduleDrawsDisplay_ = true;
  }
}

void VideoPlayer::EnterScrubMode(const DataLockClientRef& client) {
  if (!created_ || !GateAllows(client) || state_ != kStopped) return;
  // A scrub plays no stretch of sound.
  audioInPoint_ = 0;
  audioOutPoint_ = 0;
  instance_->StartScrub();
  Queue()->SetIdleInterval(10);
  ThrottleBackground(0.0);
  state_ = kScrubbing;
  Post(PlayerIsScrubbingMessage{});
}

// Does nothing outside scrubbing and step hold, so Stop and the start methods can call it without
// looking at the state first.
void VideoPlayer::LeaveScrubMode() {
  if (!created_ || (state_ != kScrubbing && state_ != kStepHold)) return;
  instance_->EndScrub();
  SetState(kStopped);
  Post(PlayerStoppedScrubbingMessage{});
}

void VideoPlayer::StepWorker(std::int64_t delta, const DataLockClientRef& client) {
  if (!created_) return;
  // A step gives up the return position of a play edit. It has to go before the Stop below, which
  // would jump there.
  pendingPosition_ = kTimeInvalid;
  stepDeadline_ = base::CurrentClock().Microseconds() + kStepHoldMicroseconds;
  const std::int32_t state = state_.load();
  if (state >= kPrerollingToPlay && state <= kRecording) Stop(true, true);
  // In scrubbing or step hold the module's scrub is already open and must not be started twice.
  if (state_ == kStopped) instance_->StartScrub();
  if (!GateAllows(client)) return;
  instance_->Step(delta);
  Queue()->SetIdleInterval(10);
  ThrottleBackground(0.0);
  state_ = kStepHold;
  // Run at once, so the position reached by the step is read and broadcast without waiting for the
  // next idle.
  Idle();
}

void VideoPlayer::SetPositionWorker(std::int64_t ticks) {
  if (!created_) return;
  // Cleared first, because Stop looks at pendingPosition_ too and would call back into this
  // method.
  pendingPosition_ = kTimeInvalid;
  const std::int32_t state = state_.load();
  if (state != kStopped && state != kScrubbing && state != kStepHold) Stop(false, true);
  instance_->SetPos(ticks);
  Idle();
}

// Zero is refused, because it would be a stop and not a speed, and recording keeps the speed it
// started with. The rest is held between -4 and 4, so a request for 8 plays at 4.
void VideoPlayer::ChangePlaybackSpeed(float speed) {
  if (!created_ || speed == 0.0f) return;
  pendingPosition_ = kTimeInvalid;
  const std::int32_t state = state_.load();
  if (state == kPrerollingToRecord || state == kRecording) return;
  float clamped = std::clamp(speed, -4.0f, 4.0f);
  speed_ = clamped;
  instance_->SetPlaybackSpeed(&clamped);
}

void VideoPlayer::StopPlaybackSynchronous(StopResultBlock& block) {
  block.stationId = stationId_;
  block.playerId = playerId_;
  // Read before the next assignment and before Stop, since both wipe out what the listeners were
  // last told.
  block.wasScrubbing = lastBroadcastState_ == kScrubbing || lastBroadcastState_ == kStepHold;
  // The waiter posts the stopped message itself.
  lastBroadcastState_ = kStopped;
  Stop(true, false);
  // Last, because the waiter may go on as soon as the block is finished.
  block.Finish();
}

void VideoPlayer::SetFilePrefs(const std::vector<std::uint8_t>& prefs) {
  if (state_ != kStopped) Stop(true, true);
  if (!instance_) throw KWB::NullInterfaceException();
  instance_->SetFilePrefs(prefs);
  Post(PlayerPrefsChangedMessage{});
}

KWB::InterfaceRef<IPlayerModule> VideoPlayer::GetPlayerModule() const { return module_; }

bool VideoPlayer::HasCapability(int bit) const {
  // The instance is set before `created_` and only read once that is set.
  if (!created_) throw KWB::NullInterfaceException();
  return instance_->HasCapability(bit);
}

std::pair<std::int32_t, std::int32_t> VideoPlayer::GetFrameSize() const {
  if (!created_) return {0, 0};
  return {frameWidth_.load(), frameHeightForPut_.load()};
}

void VideoPlayer::AllowSetPositionDuringPlayback(bool allow) {
  allowSetPositionDuringPlayback_ = allow;
  if (instance_) instance_->AllowSetPositionDuringPlayback(allow);
}

void VideoPlayer::EnableDynamicPlayback(bool enable) {
  dynamicPlayback_ = enable;
  if (instance_) instance_->EnableDynamicPlayback(enable);
}

void VideoPlayer::AdornSafeAreas(std::int32_t titleSafe, float titleWidth, float titleHeight,
                                 std::int32_t actionSafe, float actionWidth, float actionHeight) {
  if (!created_) return;
  instance_->AdornSafeAreas(titleSafe != 0, titleWidth, titleHeight, actionSafe != 0, actionWidth,
                            actionHeight);
}

void VideoPlayer::ForceDisplayRedraw(std::int32_t) {
  // The put segment is no longer shown: its timeline goes, also before the
  // creation.
  DropPutSegmentTimeline();
  if (!created_) return;
  if (HostDraws())
    RenderScopeFrame();
  else
    instance_->Update();
}

// Types 8, 9, 10 and 13 are left to the module even when it refused them; another type falls to
// the host once the module has refused it.
bool VideoPlayer::HostDraws() const {
  const std::int32_t type = videoDisplayType_.load();
  return !moduleDrawsDisplay_ && type != 8 && type != 9 && type != 10 && type != 13;
}

bool VideoPlayer::RenderScopeFrame() {
  // False also means that there is simply nothing to draw: the module shows the picture itself,
  // there is no window, the rectangle is empty, or no position has been shown yet.
  if (!created_ || !HostDraws() || displayWindow_ == nullptr || displayRect_[2] <= displayRect_[0] ||
      displayRect_[3] <= displayRect_[1] || displayedPosition_ == kTimeMax)
    return false;
  const std::int32_t type = videoDisplayType_.load();
  const yulmediatypes::PixelFormat preferred =
      type == 2 ? yulmediatypes::kPixelFormat_BGRA_4444_8u : yulmediatypes::kPixelFormat_VUYA_4444_8u;
  std::vector<yulmediatypes::PixelFormat> formats;
  // With maximum depth the deep formats go in front and the 8-bit ones remain behind them as a
  // fallback.
  if (maxDepth_)
    formats = {yulmediatypes::kPixelFormat_VUYA_4444_32f_709, yulmediatypes::kPixelFormat_VUYA_4444_32f,
               yulmediatypes::kPixelFormat_BGRA_4444_32f, yulmediatypes::kPixelFormat_VUYA_4444_16u,
               yulmediatypes::kPixelFormat_BGRA_4444_16u};
  for (const auto& format :
       {preferred, yulmediatypes::kPixelFormat_VUYA_4444_8u_709, yulmediatypes::kPixelFormat_VUYA_4444_8u,
        yulmediatypes::kPixelFormat_BGRA_4444_8u})
    formats.push_back(format);
  YW::VideoFrameRef frame;
  if (!frameRenderer_.RenderForScope(displayedPosition_, formats, type != 6, type == 6, frame)) return false;
  yulmediatypes::PixelFormat format = frame->GetPixelFormat();
  // The scope renderer is handed one of these two formats only, so a deep or 709 frame is
  // converted to the preferred one first. Assigning the result to frame keeps its pixels alive
  // until DrawScope returns.
  if (format != yulmediatypes::kPixelFormat_BGRA_4444_8u &&
      format != yulmediatypes::kPixelFormat_VUYA_4444_8u) {
    const YW::Rect bounds = frame->GetBounds();
    YW::VideoFrameRef converted;
    if (PQ::CreateVideoFrame(converted, preferred, bounds.right - bounds.left, bounds.bottom - bounds.top,
                             frame->GetPixelAspectRatio()) != 0 ||
        !converted ||
        PQ::VideoFrameManipulators::CopyFrame(*frame, *converted,
                                              static_cast<yulmediatypes::RenderQuality>(4)) != 0)
      return false;
    frame = converted;
    format = preferred;
  }
  // A reference of its own keeps the renderer alive through the drawing, even if SetScopeRenderer
  // replaces it meanwhile.
  const KWB::InterfaceRef<IScopeRender> scope = GetScopeRenderer();
  if (!scope) return false;
  const auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  const auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) throw KWB::NullInterfaceException();
  // The display type with its parameter and its four packed bytes as flags.
  ScopeSettings settings;
  settings.kind = type;
  settings.parameter = displayParameter_;
  // The lowest byte becomes the first flag, and any value but zero sets it: 0x00010001 sets flags
  // 0 and 2.
  for (int i = 0; i < 4; ++i) settings.flags[i] = ((displayPacked_ >> (8 * i)) & 0xFFu) != 0;
  return scope->DrawScope(frame->GetBounds(), buffer->GetPixels(), format, layout->GetRowBytes(), viewRect_,
                          settings, displayWindow_,
                          {displayRect_[0], displayRect_[1], displayRect_[2], displayRect_[3]});
}

void VideoPlayer::SuppressTransmit(bool suppress) {
  suppressTransmit_ = suppress;
  if (!created_) return;
  instance_->PushProjectSettings(projectFirst_, projectSecond_);
  ForceDisplayRedraw(outputQuality_);
}

void VideoPlayer::PlayerSettingsHaveChanged(bool maxDepth) {
  maxDepth_ = maxDepth;
  if (!created_) return;
  // The module sets its display up anew from nothing.
  instance_->SetDisplay(nullptr, 0, 0, 0, 0);
  instance_->SetDisplay(displayWindow_, displayRect_[1], displayRect_[0], displayRect_[2] - displayRect_[0],
                        displayRect_[3] - displayRect_[1]);
  instance_->PushProjectSettings(projectFirst_, projectSecond_);
  ForceDisplayRedraw(outputQuality_);
}

void VideoPlayer::SetViewAndDisplay(std::array<float, 4> view, void* window,
                                    std::array<std::int32_t, 4> rect) {
  if (!created_) return;
  SetView(view[0], view[1], view[2], view[3]);
  SetDisplay(window, rect[0], rect[1], rect[2], rect[3]);
}

void VideoPlayer::DisplayChanged() {
  if (created_) instance_->DisplayChanged();
}

// ---- display and output settings --------------------------------------------

namespace {

// The module reads display-state records instead of quality and resolution.
constexpr int kDisplayStateCapability = 21;

}  // namespace

// The module redraws for type 8 and for each type it has accepted; the host draws the scope for
// the types it took over. For types 9, 10 and 13 that the module refused, nothing is drawn here.
void VideoPlayer::ApplyDrawingRule() {
  if (videoDisplayType_ == 8 || moduleDrawsDisplay_)
    instance_->Update();
  else if (HostDraws())
    RenderScopeFrame();
}

// Has to run before the module is given the new window, so that a running player is stopped while
// the old one is still in place. The old window is returned for the display-changed message.
void* VideoPlayer::TakeWindow(void* window, const std::array<std::int32_t, 4>& rect) {
  // Playback does not follow the picture into another window.
  if (state_ != kStopped && window != displayWindow_) {
    Stop(true, true);
    Post(PlayerIsStoppedMessage{});
  }
  void* old = std::exchange(displayWindow_, window);
  displayRect_ = rect;
  return old;
}

void VideoPlayer::PostDisplayChanged(void* oldWindow, void* newWindow) {
  PlayerDisplayChangedMessage message;
  message.oldWindow = oldWindow;
  message.newWindow = newWindow;
  Post(message);
}

void VideoPlayer::SetDisplay(void* window, std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom) {
  if (!created_) return;
  void* old = TakeWindow(window, {left, top, right, bottom});
  // The module takes top, left, width and height, while the player keeps left, top, right and
  // bottom. A rectangle of 10, 20, 330, 260 is sent as 20, 10, 320, 240.
  instance_->SetDisplay(window, top, left, right - left, bottom - top);
  PostDisplayChanged(old, window);
  ApplyDrawingRule();
}

void VideoPlayer::SetView(float left, float top, float right, float bottom) {
  if (!created_) return;
  viewRect_ = {left, top, right, bottom};
  // viewRect_ is stored first because both calls compare it with the display to find the scaling.
  // Both also stop a running player; when neither applies, the view changes without a stop.
  if (useFractionalResolution_)
    SetFractionalResolution(fractionalResolution_);
  else if (!hostSuppliesDisplayState_)
    SetOutputQuality(outputQuality_);
  instance_->SetView(left, top, right, bottom);
  ApplyDrawingRule();
}

void VideoPlayer::DisplayMoving(std::int32_t left, std::int32_t top, std::int32_t right,
                                std::int32_t bottom) {
  if (!created_) return;
  displayRect_ = {left, top, right, bottom};
  instance_->DisplayMoving(left, top, right, bottom);
}

std::int32_t VideoPlayer::FullSizeScaling() const {
  const std::int32_t displayHeight = displayRect_[3] - displayRect_[1];
  const float viewHeight = viewRect_[3] - viewRect_[1];
  if (displayHeight == 0 || viewHeight == 0) return 0;
  return displayHeight == static_cast<std::int32_t>(viewHeight * static_cast<float>(frameHeight_) + 0.5f) ? 2
                                                                                                          : 0;
}

void VideoPlayer::SetDisplayStateProperties(std::int32_t kind, const DisplayState& record) {
  if (!instance_ || !instance_->HasCapability(kDisplayStateCapability)) return;
  // Kinds 0, 2 and 4 are folded into 5 before storing and sending. The stored record lets
  // SetViewDisplayAndStatePropertiesWorker leave out what the module already has.
  if (kind == 0 || kind == 2 || kind == 4) kind = 5;
  displayStateProperties_[kind] = record;
  instance_->SetDisplayStateProperties(kind, record[0], record[1], record[2], record[3]);
}

void VideoPlayer::SetupDisplayStateProperties(std::int32_t mode, std::int32_t resolution, bool flag) {
  // One bit stands for the resolution: 1 to 4 give 2, 4, 8 and 16, and anything else, including 0
  // and 5, gives 1.
  std::int32_t bits = resolution >= 1 && resolution <= 4 ? 1 << resolution : 1;
  std::int32_t second = bits;
  // Only here do the records differ in resolution: kind 1 gets 2, while kinds 3 and 5 keep 1.
  if (resolution == 0 && mode != 0 && flag) {
    bits = 2;
    second = 1;
  }
  const std::int32_t scaling = FullSizeScaling();
  SetDisplayStateProperties(1, {mode != 0 ? 1 : 3, 1, scaling, bits});
  SetDisplayStateProperties(3, {mode == 1 ? 1 : 3, 1, scaling, second});
  SetDisplayStateProperties(5, {mode == 1 ? 1 : 3, 1, scaling, second});
}

void VideoPlayer::SetOutputQuality(std::int32_t quality) {
  if (!created_) return;
  if (state_ != kStopped) Stop(true, true);
  outputQuality_ = quality;
  // 5 lies outside the range of 1 to 4 and so stands for no fractional resolution.
  fractionalResolution_ = 5;
  const std::int32_t mode = quality == 0 ? 0 : (quality == 1 ? 1 : 2);
  // The module counts the other way round: quality 0 becomes 3, 1 becomes 2, and anything else
  // becomes 1.
  const std::int32_t moduleQuality = quality == 0 ? 3 : (quality == 1 ? 2 : 1);
  // Without fractional resolution, quality 1 gives mode 1 and resolution 1, so all three records
  // carry 2. Quality 2 gives mode 2, resolution 0 and a true flag, so kind 1 carries 2 and the
  // others 1. Quality 0 leaves 1 in all of them.
  if (instance_->HasCapability(kDisplayStateCapability))
    SetupDisplayStateProperties(mode, useFractionalResolution_ ? 5 : (mode & 1), moduleQuality == 1);
  else
    instance_->SetQuality(moduleQuality);
  if (videoDisplayType_ == 8) instance_->Update();
  PlayerOutputQualityChangedMessage message;
  message.quality = quality;
  Post(message);
}

void VideoPlayer::SetFractionalResolution(std::int32_t resolution) {
  if (!created_) return;
  if (state_ != kStopped) Stop(true, true);
  fractionalResolution_ = resolution;
  // For modules without display-state records, 1 to 4 become 2 to 5, and anything else becomes 1.
  const std::int32_t value = resolution >= 1 && resolution <= 4 ? resolution + 1 : 1;
  if (instance_->HasCapability(kDisplayStateCapability))
    SetupDisplayStateProperties(outputQuality_, useFractionalResolution_ ? resolution : 0, false);
  else
    instance_->SetFractionalResolution(value);
  if (videoDisplayType_ == 8) instance_->Update();
  PlayerFractionalResolutionChangedMessage message;
  message.resolution = resolution;
  Post(message);
}

void VideoPlayer::SetViewDisplayAndStateProperties(const std::array<float, 4>& view, void* window,
                                                   const std::array<std::int32_t, 4>& rect,
                                                   const DisplayStateRecords& records) {
  std::shared_ptr<PlayModuleThreadQueue> queue = Queue();
  if (queue->IsStopped()) return;
  using Call = VideoPlayerDeferredSetViewDisplayAndStateProperties;
  // The caller waits until the deferred call has marked this block finished. Sharing the block
  // keeps it alive for both sides.
  auto block = std::make_shared<Call::Block>();
  queue->Enqueue(std::make_shared<Call>(this, view, window, rect, records, block));
  std::unique_lock<std::mutex> hold(block->lock);
  block->done.wait(hold, [&] { return block->finished; });
}

void VideoPlayer::SetViewDisplayAndStatePropertiesWorker(const std::array<float, 4>& view, void* window,
                                                         const std::array<std::int32_t, 4>& rect,
                                                         const DisplayStateRecords& records) {
  // From now on a change of view leaves the output quality to the host.
  hostSuppliesDisplayState_ = true;
  if (!created_ || !instance_->HasCapability(kDisplayStateCapability)) return;
  for (const auto& [kind, record] : records) {
    auto stored = displayStateProperties_.find(kind);
    if (stored == displayStateProperties_.end() || stored->second != record)
      SetDisplayStateProperties(kind, record);
  }
  // All three comparisons have to come before TakeWindow and the new viewRect_, which overwrite
  // the values compared with.
  const bool windowChanged = window != displayWindow_;
  const bool rectChanged = rect != displayRect_;
  const bool viewChanged = view != viewRect_;
  void* old = TakeWindow(window, rect);
  viewRect_ = view;
  // Comes after the new rectangle and view are stored, because the full-size scaling is worked out
  // from both.
  if (useFractionalResolution_) SetFractionalResolution(fractionalResolution_);
  if (viewChanged) instance_->SetView(view[0], view[1], view[2], view[3]);
  if (windowChanged || rectChanged)
    instance_->SetDisplay(window, rect[1], rect[0], rect[2] - rect[0], rect[3] - rect[1]);
  PostDisplayChanged(old, window);
  if (windowChanged || rectChanged || viewChanged) ApplyDrawingRule();
}

void VideoPlayer::SetUseFractionalResolution(bool use) {
  if (!created_) return;
  useFractionalResolution_ = use;
  if (state_ != kStopped) Stop(true, true);
  instance_->SetUseFractionalResolution(use);
}

// ---- request side -----------------------------------------------------------

void VideoPlayer::QueueSetDisplay(void* window, std::int32_t left, std::int32_t top, std::int32_t right,
                                  std::int32_t bottom) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredSetDisplay>(this, window, left, top, right, bottom));
}

void VideoPlayer::QueueSetView(float left, float top, float right, float bottom) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredSetView>(this, left, top, right, bottom));
}

void VideoPlayer::QueueDisplayMoving(std::int32_t left, std::int32_t top, std::int32_t right,
                                     std::int32_t bottom) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredDisplayMoving>(this, left, top, right, bottom));
}

void VideoPlayer::QueueSetOutputQuality(std::int32_t quality) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredSetOutputQuality>(this, quality));
}

void VideoPlayer::QueueSetFractionalResolution(std::int32_t resolution) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredSetFractionalResolution>(this, resolution));
}

void VideoPlayer::QueueSetUseFractionalResolution(bool use) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredSetUseFractionalResolution>(this, use));
}

void VideoPlayer::QueueStopPlaybackSynchronous(std::shared_ptr<StopResultBlock> block) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredStopPlaybackSynchronous>(this, std::move(block)));
}

void VideoPlayer::QueueSetFilePrefs(std::vector<std::uint8_t> prefs) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredSetFilePrefs>(this, std::move(prefs)));
}

void VideoPlayer::QueueAllowSetPositionDuringPlayback(bool allow) {
  Queue()->EnqueueCoalescing(
      std::make_shared<VideoPlayerDeferredAllowSetPositionDuringPlayback>(this, allow));
}

void VideoPlayer::QueueEnableDynamicPlayback(bool enable) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredEnableDynamicPlayback>(this, enable));
}

void VideoPlayer::QueueAdornSafeAreas(std::int32_t titleSafe, float titleWidth, float titleHeight,
                                      std::int32_t actionSafe, float actionWidth, float actionHeight) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredAdornSafeAreas>(
      this, titleSafe, titleWidth, titleHeight, actionSafe, actionWidth, actionHeight));
}

void VideoPlayer::QueueSuppressTransmit(bool suppress) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredSuppressTransmit>(this, suppress));
}

void VideoPlayer::QueueSyncToProjectSettings(const KWB::InterfaceRef<JQ::IProjectSettings>& settings,
                                             std::int32_t createFlags, bool maxDepth) {
  Queue()->Enqueue(
      std::make_shared<VideoPlayerDeferredSyncToProjectSettings>(this, settings, createFlags, maxDepth));
}

void VideoPlayer::SyncToProjectSettings(KWB::InterfaceRef<JQ::IProjectSettings> settings,
                                        std::int32_t createFlags, bool maxDepth) {
  // The values the plug-in is told come from the new settings from now on.
  if (settings) settings->GetPlayerValues(&projectFirst_, &projectSecond_);
  // The project's values are taken over even when nothing else changed, but they reach the module
  // from here only through PlayerSettingsHaveChanged. A change of the flags alone just refreshes
  // the real-time status.
  if (createFlags == createFlags_ && maxDepth == maxDepth_) return;
  createFlags_ = createFlags;
  if (maxDepth != maxDepth_) PlayerSettingsHaveChanged(maxDepth);
  if (created_ && segments_) RefreshRealTimeStatus();
}

void VideoPlayer::QueuePlayerSettingsHaveChanged(bool maxDepth) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredPlayerSettingsHaveChanged>(this, maxDepth));
}

void VideoPlayer::QueueForceDisplayRedraw(std::int32_t quality) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredForceDisplayRedraw>(this, quality));
}

// Asks the module stretch by stretch, each end being the next start, so the list runs from 0 to
// kTime_Max without a gap. Ends of 100 and 250, followed by 250 again, give the segments 0 to 100,
// 100 to 250 and 250 to kTime_Max.
void VideoPlayer::RefreshRealTimeStatus() {
  if (!created_) return;
  if (!segments_) throw KWB::NullInterfaceException();
  std::vector<JQ::RealTimeSegment> list;
  std::int64_t time = 0;
  while (time < yulmediatypes::kTime_Max) {
    std::int64_t end = time;
    std::int32_t playCode = 1;
    instance_->GetRTStatusForTime(time, &end, &playCode);
    // The module's play code 0 becomes status 1, 2 becomes 4, and anything else becomes 2.
    JQ::RealTimeSegment segment{time, end, playCode == 0 ? 1 : playCode == 2 ? 4 : 2};
    // An end that does not move forward would keep the loop going for ever. That case, and the
    // last place in a full list, closes the list with one segment of status 1 up to the end of
    // time.
    if (end <= time || list.size() + 1 >= kMaxRealTimeSegments) segment = {time, yulmediatypes::kTime_Max, 1};
    list.push_back(segment);
    time = segment.end;
  }
  segments_->SetRealTimeStatus(list);
}

void VideoPlayer::RefreshRealTimeStatusAll() { RefreshRealTimeStatus(); }

void VideoPlayer::QueueSegmentsChanged(std::int64_t start, std::int64_t end, bool flag) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredSegmentsChanged>(this, start, end, flag));
}

void VideoPlayer::QueuePreviewStatusChanged(std::int64_t start, std::int64_t end) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredPreviewStatusChanged>(this, start, end));
}

void VideoPlayer::QueueRefreshRealTimeStatus(std::int64_t start, std::int64_t end) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredRefreshRTStatus>(this, start, end));
}

void VideoPlayer::RefreshRealTimeStatusRange(std::int64_t, std::int64_t) {
  // The list always runs from the start of time to its end.
  if (created_ && segments_) RefreshRealTimeStatus();
}

// The accelerated renderer is dropped before the module updates. The real-time status is asked
// again last, after the module has been told that its segments changed.
void VideoPlayer::RebuildAfterSettingsChange() {
  if (!created_) return;
  frameRenderer_.DropAcceleratedRenderer();
  instance_->Update();
  instance_->SegmentsChanged();
  RefreshRealTimeStatus();
}

void VideoPlayer::OnPreviewStatusChanged(std::int64_t, std::int64_t) { RebuildAfterSettingsChange(); }

void VideoPlayer::OnSegmentsChanged(std::int64_t start, std::int64_t end, bool) {
  RebuildAfterSettingsChange();
  if (!created_) return;
  const std::int32_t state = state_.load();
  // A running player brings its next frames by itself, so only a standing picture has to be
  // redrawn.
  if (state != kStopped && state != kScrubbing && state != kStepHold) return;
  const std::int64_t shown = displayedPosition_.load();
  // The picture is redrawn only if it is the requested one and lies in the changed stretch, both
  // ends included: with 500 on show, a change from 400 to 500 redraws and one from 501 to 600 does
  // not.
  if (shown != requestedPosition_.load() || shown < start || shown > end) return;
  ApplyDrawingRule();
}

void VideoPlayer::QueuePutFrame(const YW::VideoFrameRef& frame, std::int32_t flags) {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredPutFrame>(this, frame, flags));
}

// The pixel handle is made for this one call and disposed of right after it, so the module has it
// only while PutFrame runs.
void VideoPlayer::PutFrame(YW::VideoFrameRef frame, std::int32_t flags) {
  if (!created_ || !frame) return;
  CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
  if (pix == nullptr) return;
  instance_->PutFrame(pix, flags);
  PQ::DisposeCPixFromVideoFrame(pix);
}

void VideoPlayer::QueuePutSegment(const KWB::InterfaceRef<KWB::KWBUnknown>& source, std::int64_t ticks,
                                  std::int32_t value, const std::vector<std::uint32_t>& destinations) {
  Queue()->EnqueueCoalescing(
      std::make_shared<VideoPlayerDeferredPutSegment>(this, source, ticks, value, destinations));
}

void VideoPlayer::PutSegment(KWB::InterfaceRef<KWB::KWBUnknown> source, std::int64_t ticks, std::int32_t,
                             std::vector<std::uint32_t> destinations) {
  if (!created_) return;
  const auto holds = [&](std::uint32_t code) {
    return std::find(destinations.begin(), destinations.end(), code) != destinations.end();
  };
  const std::int32_t type = videoDisplayType_.load();
  // Transmission is flagged whenever the caller names that output. The desktop is flagged only
  // where the module draws it, which is for type 8 or a type it has accepted.
  std::int32_t flags = holds(MediaOutput_VideoTransmit) ? PM_PUT_TRANSMIT : 0;
  if (holds(MediaOutput_VideoDesktop) && (moduleDrawsDisplay_ || type == 8)) flags |= PM_PUT_DESKTOP;
  const bool moduleShows =
      type == 8 || type == 9 || type == 10 || type == 13 || (moduleDrawsDisplay_ && HasCapability(20));
  if (!moduleShows) {
    RenderScopeFrame();
    return;
  }
  // A module that takes timeline segments is handed the put segments'
  // cutlists as a timeline, and shows the frame itself unless it asks the
  // host to render it.
  void* cutlists = nullptr;
  if (source && HasCapability(20) &&
      source->QueryInterface(YW::kIID_IRenderableCutlistProvider, &cutlists) == 0 && cutlists != nullptr) {
    // This query only finds out whether the source has cutlists, so its reference goes back at
    // once; RegisterTimeline asks for its own.
    static_cast<KWB::KWBUnknown*>(cutlists)->Release();
    // The earlier timeline has to go before its id is overwritten, or that id would stay in the
    // instance map with nothing left to remove it.
    DropPutSegmentTimeline();
    putSegmentTimeline_ = RegisterTimeline(source, putSegmentTimelineId_);
    const std::int32_t answer = instance_->PutSegment(putSegmentTimelineId_, ticks);
    // Only these two answers leave the rendering to the host. With any other answer, an error
    // included, the work ends here.
    if (answer != playmod_RenderAndPutFrame && answer != playmod_Unsupported) return;
  }
  // The module shows the frame: it says which size, formats and quality it
  // takes for these outputs and this display, and is handed the frame.
  std::int32_t width = displayRect_[2] - displayRect_[0], height = displayRect_[3] - displayRect_[1];
  if (flags == 0 || width <= 0 || height <= 0 || !source) return;
  void* face = nullptr;
  if (source->QueryInterface(JQ::kIID_IVideoSegments, &face) != 0 || face == nullptr) return;
  const auto segments = KWB::InterfaceRef<JQ::IVideoSegments>::Adopt(static_cast<JQ::IVideoSegments*>(face));
  std::vector<yulmediatypes::PixelFormat> formats;
  // The module's field mode answer is the render quality it asks for.
  std::int32_t quality = 1;
  // The display's size goes in, and the size, formats and quality to render with come back in the
  // same variables.
  if (instance_->GetFrameSize(flags, &width, &height, &formats, &quality) != 0) return;
  const yulmediatypes::PixelAspectRatio aspect =
      segments_ ? segments_->GetPixelAspectRatio() : yulmediatypes::kPixelAspectRatio_Square;
  YW::VideoFrameRef frame;
  if (!frameRenderer_.RenderForPut(segments, ticks, {0, 0, width, height}, aspect, formats,
                                   static_cast<yulmediatypes::RenderQuality>(quality), frame))
    return;
  PutFrame(frame, flags);
}

void VideoPlayer::QueueStopDisplayingPutSegment() {
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredStopDisplayingPutSegment>(this, 0));
}

void VideoPlayer::QueueSetViewAndDisplay(const std::array<float, 4>& view, void* window,
                                         const std::array<std::int32_t, 4>& rect) {
  auto call = std::make_shared<VideoPlayerDeferredSetViewAndDisplay>(this, view, window, rect);
  // requestedWindow_ is the window last asked for, which may be ahead of displayWindow_ while
  // calls wait. For the same window a waiting redraw is superseded, since this call redraws
  // anyway. A change of window is queued without coalescing, so that each one passes through
  // TakeWindow.
  if (requestedWindow_.exchange(window) == window) {
    Queue()->SupersedeMatching(std::make_shared<VideoPlayerDeferredForceDisplayRedraw>(this, 0));
    Queue()->EnqueueCoalescing(call);
  } else {
    Queue()->Enqueue(call);
  }
}

void VideoPlayer::QueueDisplayChanged() {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredDisplayChanged>(this));
}

void VideoPlayer::QueueSetDisplayStateProperties(std::int32_t kind,
                                                 const std::array<std::int32_t, 4>& record) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredSetDisplayStateProperties>(this, kind, record));
}

void VideoPlayer::QueueActivate(const KWB::InterfaceRef<KWB::KWBUnknown>& hold) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredActivate>(this, hold));
}

void VideoPlayer::QueueDeactivate(std::int32_t mode, std::shared_ptr<StopResultBlock> done) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredDeactivate>(this, mode, std::move(done)));
}

void VideoPlayer::QueueClose() { Queue()->Enqueue(std::make_shared<VideoPlayerDeferredClose>(this)); }

void VideoPlayer::QueueStop() {
  // Goes in with EnqueueSupersedingAll, as the start requests do; changes of settings use Enqueue
  // or EnqueueCoalescing instead.
  Queue()->EnqueueSupersedingAll(std::make_shared<VideoPlayerDeferredStop>(this));
}

void VideoPlayer::QueueStartPlayback(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint,
                                     bool loop, float speed, std::int64_t audioIn, std::int64_t audioOut,
                                     DataLockClientRef client) {
  Queue()->EnqueueSupersedingAll(std::make_shared<VideoPlayerDeferredStartPlayback>(
      this, position, inPoint, outPoint, loop, speed, audioIn, audioOut, std::move(client)));
}

void VideoPlayer::QueueStartRecord(std::int64_t inPoint, std::int64_t outPoint, std::int64_t audioIn,
                                   std::int64_t audioOut, DataLockClientRef client) {
  Queue()->EnqueueSupersedingAll(std::make_shared<VideoPlayerDeferredStartRecord>(
      this, inPoint, outPoint, audioIn, audioOut, std::move(client)));
}

void VideoPlayer::QueueStartPlayEdit(std::int64_t position, std::int64_t inPoint, std::int64_t outPoint,
                                     std::int64_t returnPosition, bool loop, float speed,
                                     std::int64_t audioIn, std::int64_t audioOut, DataLockClientRef client) {
  Queue()->EnqueueSupersedingAll(std::make_shared<VideoPlayerDeferredStartPlayEdit>(
      this, position, inPoint, outPoint, returnPosition, loop, speed, audioIn, audioOut, std::move(client)));
}

void VideoPlayer::QueueStartExportToTape(std::int64_t inPoint, std::int64_t outPoint,
                                         std::int32_t deviceValue, std::int32_t loop,
                                         const KWB::InterfaceRef<KWB::KWBUnknown>& deviceControl,
                                         std::int64_t deviceIn, std::int64_t deviceOut,
                                         const KWB::InterfaceRef<KWB::KWBUnknown>& audio,
                                         DataLockClientRef client) {
  Queue()->EnqueueSupersedingAll(std::make_shared<VideoPlayerDeferredStartExportToTape>(
      this, inPoint, outPoint, deviceValue, loop, deviceControl, deviceIn, deviceOut, audio,
      std::move(client)));
}

void VideoPlayer::QueueSetVideoDisplayType(std::int32_t type, float parameter, std::uint32_t packed) {
  Queue()->EnqueueCoalescing(
      std::make_shared<VideoPlayerDeferredSetVideoDisplayType>(this, type, parameter, packed));
}

void VideoPlayer::QueueEnterScrubMode(DataLockClientRef client) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredEnterScrubMode>(this, std::move(client)));
}

void VideoPlayer::QueueLeaveScrubMode() {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredLeaveScrubMode>(this));
}

void VideoPlayer::QueueChangePlaybackSpeed(float speed) {
  Queue()->Enqueue(std::make_shared<VideoPlayerDeferredChangePlaybackSpeed>(this, speed));
}

void VideoPlayer::RequestStep(std::int64_t delta, DataLockClientRef client) {
  const std::int32_t state = state_.load();
  if (state == kPlaying) {
    // A step during playback moves nowhere: StepWorker stops the run and holds the picture where
    // it is.
    delta = 0;
  } else {
    std::int64_t requested = requestedPosition_.load();
    if (requested == kTimeMax) requested = 0;
    // Moved at once and not when the step runs, so quick requests add up: from 100, two steps of
    // 10 ask for 120 even if the queue has run neither. The position stops at 0.
    requestedPosition_ = std::max<std::int64_t>(0, requested + delta);
  }
  std::int64_t displayed = displayedPosition_.load();
  if (displayed == kTimeMax) displayed = requestedPosition_.load();
  // Queued ahead of the step, so listeners hear of the new requested position before the module
  // has moved.
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredBroadcastPosition>(
      this, requestedPosition_.load(), displayed, PositionKind(state), true));
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredStep>(this, delta, std::move(client)));
}

void VideoPlayer::RequestPosition(std::int64_t ticks) {
  if (secondaryPositionMode_) return;
  const std::int32_t state = state_.load();
  // While the player runs, UpdatePosition owns requestedPosition_, so only the call at the end is
  // queued.
  if (state == kStopped || state == kScrubbing || state == kStepHold) {
    const std::int64_t old = requestedPosition_.exchange(ticks);
    // The exchange reads and replaces in one step, and asking for the same position again sends no
    // second broadcast.
    if (old != ticks) {
      std::int64_t displayed = displayedPosition_.load();
      if (displayed == kTimeMax) displayed = ticks;
      Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredBroadcastPosition>(
          this, ticks, displayed, PositionKind(state), true));
    }
  }
  // Queued even when the position did not change, and also while playing; SetPositionWorker then
  // stops the run before it moves.
  Queue()->EnqueueCoalescing(std::make_shared<VideoPlayerDeferredSetPosition>(this, ticks));
}

}  // namespace QV

// The application's reactions to the crossbar and to the controller items
// of the live device and the clip player.
#include <cstdio>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/DeviceSettingsSync.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "capture/device/CapturePluginProtocol.h"
#include "model/ClipStatus.h"
#include "model/Localize.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"
#include "zul/utility/ParamString.h"

namespace kelvra::ui {

namespace {

// A device that has not answered yet.
constexpr std::int32_t kPending = static_cast<std::int32_t>(0x8000000A);

void PostError(const std::u16string& text, double seconds) {
  CUserNotification::Get()->PostMessage(text, seconds, CUserNotification::kError, 2, false);
}

}  // namespace

void App::ApplyAppFrameDuration(std::int64_t ticks) {
  if (ticks <= 0) return;
  appFrameDuration_ = ticks;
  FrameDuration2 = ticks;
  // The time displays hear of it at the next idle pass.
  Post(new qd::ctrl::CallBackDelayer::Delayer<TimecodeUIListener, App*>(
      &timecodeListeners_, &TimecodeUIListener::FrameRateChanged, this));
  std::printf("Current App Framerate set to: %f.\n",
              static_cast<double>(yulmediatypes::kTicksPerSecond) / static_cast<double>(ticks));
}

void App::SetAppFrameRate(std::int64_t ticks) {
  if (ticks <= 0 || ticks == playerFrameDuration) return;
  playerFrameDuration = ticks;
  if (GetClipMediaAccess().IsPlayerSourceActive()) ApplyAppFrameDuration(ticks);
}

void App::SetLiveFrameDuration(std::int64_t ticks) {
  // A report without a rate (a stream that does not say it on every frame)
  // keeps the rate known; before any, NTSC stands.
  if (ticks == yulmediatypes::kTime_Invalid) {
    if (liveFrameDuration > 0) return;
    ticks = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  }
  if (ticks <= 0 || ticks == liveFrameDuration) return;
  liveFrameDuration = ticks;
  if (services_->IsLiveSourceActive()) ApplyAppFrameDuration(ticks);
}

void App::OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) {
  ApplyAudioMute();
  if (services_->IsLiveSourceActive()) {
    if (services_->GetSelectedInput() == -1)
      PostError(
          Localize("$$$/App/UserMessages/DeviceMgmt/VerboseNoVideoInputFoundError=No video input found."), 0);
    ApplyAppFrameDuration(liveFrameDuration);
  } else {
    ApplyAppFrameDuration(playerFrameDuration);
  }
}

void App::OnVideoTextureChanged(kelvra::mezzanine::Crossbar*, std::uint32_t) {
  SetRemoveFlaggedFrames(RemoveFlaggedFrames != 0u);
}

void App::OnLiveMonitoringOverload(kelvra::mezzanine::Crossbar*) {
  PostError(
      Localize("$$$/App/UserMessages/DeviceMgmt/MPEGThrottleNoBFrames=Changing HDV Live Monitoring settings "
               "to improve performance."),
      10);
  CUserNotification::Get()->QueueClear();
  services_->SyncMPEGDecompressionSettings();
  LogUsageEvent("Application", "MPEG Settings", "Throttle MPEG Settings", 0, 0);
}

void App::OnCurrentClipChanged(kelvra::mezzanine::Crossbar*, std::u16string path) {
  playingClip_.reset();
  if (!path.empty()) playingClip_ = FindClipByPath(path);
}

void App::OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string path) {
  if (!path.empty()) {
    if (CClipInfoPtr clip = FindClipByPath(path)) SetAppFrameRateFromClip(*clip);
  } else {
    timecodeListeners_.Notify(&TimecodeUIListener::CurrentTime, this, std::int64_t{0}, std::int64_t{0});
  }
}

void App::OnFileAnalysisStarted(void* context) {
  if (CClipInfoPtr clip = FindClipOfAnalysis(context)) {
    clip->SetAnalysisPosition(0);
    clip->ResetAnalysis();
    clip->SetStatus(Analyzing, false);
    clip->CommitChanges(true);
  }
}

void App::OnFileAnalysisFinished(void* context) {
  CClipInfoPtr clip = FindClipOfAnalysis(context);
  ForgetAnalysedClip(context);
  if (!clip) return;
  clip->SetStatus(OnlineAnalyzed, false);
  clip->CommitChanges(true);
  // The clip shown in the player, alone selected: the selection goes, so
  // the player lets go of the clip.
  if (services_->GetSelectedClip() == clip && services_->IsPlayerSourceActive() &&
      services_->IsSingleRowSelected()) {
    services_->DeselectAllRows();
    services_->ClearClipSelection();
  }
}

void App::OnFileAnalysisStopped(void* context) {
  const CClipInfoPtr clip = FindClipOfAnalysis(context);
  ForgetAnalysedClip(context);
  if (clip) {
    clip->SetStatus(OnlineAnalyzed, false);
    clip->CommitChanges(true);
  }
}

void App::OnDeviceStarted(kelvra::mezzanine::Crossbar*) {
  std::u16string name;
  if (services_->GetSelectedDeviceName(name)) lastDevice = name;
}

void App::OnDeviceArrived(kelvra::mezzanine::Crossbar*) {
  if (IsProjectOpen())
    CUserNotification::Get()->PostMessage(Localize("$$$/App/UserMessages/DeviceMgmt/VideoInputAddedMsg=New "
                                                   "video input found.  Selecting new device."),
                                          4, CUserNotification::kOrdinary, 0, false);
  CUserNotification::Get()->QueueClear();
}

void App::OnVideoInputLost(kelvra::mezzanine::Crossbar*) {
  const std::u16string lost = Localize(
      "$$$/App/UserMessages/DeviceMgmt/VideoInputLostError=Video input lost. Check your camera's connection "
      "and "
      "power.");
  if (recording != 0u) {
    PostError(zul::utility::ParamString(
                  u"^1 ^2 ^3", Localize("$$$/App/UserMessages/Recording/RecordingEnded=Recording Stopped"),
                  u" - ", lost),
              0);
    LogUsageEvent("Application", "UserMessages", "VideoInputLostError", 0, 0);
  } else {
    PostError(lost, 0);
  }
}

void App::OnDeviceStatus(kelvra::mezzanine::Crossbar*, std::int32_t status) {
  switch (status) {
    case 1:  // the camera stopped recording
      if (recording != 0u && SlaveRecord == 1u) StopRecordingForReason(1, false);
      break;
    case 2:  // the camera started recording
      if (recording == 0u && SlaveRecord == 1u) {
        // Without a project the start waits for one (the idle pass starts it).
        if (IsProjectOpen())
          StartRecording(true);
        else
          idle_.SetDeferredRecordStart(true);
      }
      break;
    case 4:
      PostError(
          Localize("$$$/App/UserMessages/DeviceMgmt/CaptureTimeCodeLostError=Timecode was lost from external "
                   "source."),
          8);
      break;
    case 8:
      PostError(Localize("$$$/App/UserMessages/DeviceMgmt/CaptureTimeCodeRegained=Timecode was regained from "
                         "external source."),
                8);
      CUserNotification::Get()->QueueClear();
      break;
    default:
      break;
  }
}

void App::OnStarted(qd::ctrl::ControllerItem*) {
  if (services_->IsPlayerSourceActive()) playerListeners_.Notify(&PlayerUIListener::PlaybackStarted, this);
  if (!IsProjectOpen()) SynchronizeDeviceSettings();
}

// What one synchronisation shares between the UI thread and the thread
// that talks to the device.
struct App::DeviceSettingsRun {
  explicit DeviceSettingsRun(const std::uint32_t (&stored)[DeviceSettingsSync::kCount]) : sync(stored) {}
  DeviceSettingsSync sync;
  // UI thread only.
  App* app = nullptr;
  bool finished = false;
  // The wait for the device's answer, on the process clock.
  std::unique_ptr<base::Timeout> timeout;
};

App::DeviceSettingsRunHolder::~DeviceSettingsRunHolder() {
  if (!run) return;
  run->app = nullptr;
  run->timeout.reset();
}

std::int32_t App::SynchronizeDeviceSettings() {
  // Only a raw camera takes the program's selection; DV and HDV cameras
  // decide their own format.
  if (services_->GetLiveDeviceKind() != static_cast<std::int32_t>(trovan::device::kKindRaw))
    return com::E_FAIL;
  if (deviceSettings_.run) return kPending;
  const std::uint32_t stored[DeviceSettingsSync::kCount] = {VideoSource.Get(),    VideoInput.Get(),
                                                            VideoFormat.Get(),    AudioSource.Get(),
                                                            ExternalOutput.Get(), TimeCodeSource.Get()};
  auto run = std::make_shared<DeviceSettingsRun>(stored);
  run->app = this;
  deviceSettings_.run = run;
  services_->SynchronizeDeviceSettings(
      [run](const AppServices::LiveDeviceCall& call) { run->sync.Run(call); },
      [run] {
        run->finished = true;
        run->timeout.reset();
        if (run->app != nullptr) run->app->FinishDeviceSettings(*run);
      });
  if (run->finished) return run->sync.Result();
  // A device that keeps its answer is said once; its answer is still
  // stored when it comes.
  std::weak_ptr<DeviceSettingsRun> waiting = run;
  run->timeout = std::make_unique<base::Timeout>(kDeviceAnswerMicroseconds, [waiting] {
    base::UiQueue::Get().Post([waiting] {
      std::shared_ptr<DeviceSettingsRun> late = waiting.lock();
      if (!late || late->finished || late->app == nullptr) return;
      PostError(Localize("$$$/App/UserMessages/DeviceMgmt/DeviceSettingsNoAnswer=The camera does not "
                         "answer; its stored settings are not applied yet."),
                8);
    });
  });
  return kPending;
}

void App::FinishDeviceSettings(DeviceSettingsRun& run) {
  if (deviceSettings_.run.get() == &run) deviceSettings_.run.reset();
  // The device keeps its own value where it does not offer the one stored
  // (a damaged preferences file among them): the stored one follows it, and
  // the status line names what the camera would not take, once.
  static constexpr const char* kNames[4] = {
      "$$$/App/UserMessages/DeviceMgmt/SettingVideoSource=video source",
      "$$$/App/UserMessages/DeviceMgmt/SettingVideoInput=video input",
      "$$$/App/UserMessages/DeviceMgmt/SettingVideoFormat=video format",
      "$$$/App/UserMessages/DeviceMgmt/SettingAudioSource=audio source"};
  const DeviceSettingsSync& sync = run.sync;
  std::u16string refused;
  for (int group = 0; group < 4; ++group) {
    if (!sync.Refused(group)) continue;
    if (!refused.empty()) refused += u", ";
    refused += Localize(kNames[group]);
  }
  const std::uint32_t* answer = sync.Answer();
  VideoSource = answer[0];
  VideoInput = answer[1];
  VideoFormat = answer[2];
  AudioSource = answer[3];
  ExternalOutput = answer[4];
  TimeCodeSource = answer[5];
  if (!refused.empty())
    PostError(
        zul::utility::ParamString(Localize("$$$/App/UserMessages/DeviceMgmt/DeviceSettingRefused=The camera "
                                           "did not take the stored ^1 and keeps its own."),
                                  refused),
        8);
  // A settings change restarts the device's capture: its pre-roll follows
  // the preference again.
  services_->SetPreRollDisabled(EnablePreRollBuffer == 0u);
}

void App::OnPaused(qd::ctrl::ControllerItem*) {
  if (services_->HasActiveSource() && services_->IsPlayerSourceActive())
    playerListeners_.Notify(&PlayerUIListener::PlaybackStopped, this);
}

void App::OnStopped(qd::ctrl::ControllerItem* item) { OnPaused(item); }

void App::OnSeekCompleted(qd::ctrl::ControllerItem*, std::int64_t time1, std::int64_t time2) {
  timecodeListeners_.Notify(&TimecodeUIListener::CurrentTime, this, time1, time2);
  if (CClipInfoPtr clip = recordingClip_) {
    clip->SetPosition(time1);
    clip->MarkModified(true);
  }
}

void App::OnFramePresented(qd::ctrl::ControllerItem* item, std::int64_t time1, std::int64_t time2) {
  OnSeekCompleted(item, time1, time2);
}

void App::NotifyPlaybackRequested() { playerListeners_.Notify(&PlayerUIListener::PlaybackRequested, this); }

}  // namespace kelvra::ui

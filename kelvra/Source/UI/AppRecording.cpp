// Recording from the program into the shot list: the Record command chooses
// the record the recording goes into and starts the live device's recorder;
// the recorder's reports (from its own thread, through the crossbar's
// delayer and then the application's) fill the clip, add it to the project
// under one undo step and finally store it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "base/Clock.h"
#include "capture/device/CapturePluginProtocol.h"
#include "framework/property/TypeIds.h"
#include "model/ClipAtoms.h"
#include "model/ClipNaming.h"
#include "model/ClipStatus.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "model/UndoRedoClipAdd.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kInvalidTime = yulmediatypes::kTime_Invalid;
constexpr std::int32_t kHDVDeviceKind = static_cast<std::int32_t>(trovan::device::kKindHDV);
// The status line tells of dropped frames at most this often.
constexpr std::int64_t kDropNoticeMicroseconds = 1000000;

void PostStatus(const std::u16string& text, double seconds, int kind) {
  CUserNotification::Get()->PostMessage(text, seconds, kind, kind == CUserNotification::kError ? 2 : 0,
                                        false);
}

std::u16string FilePart(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The size of what the file holds now; 0 when there is no file.
void UpdateFileSizeFromDisk(CClipInfo& clip) {
  std::error_code error;
  const auto size = std::filesystem::file_size(yulcore::ToUTF8(clip.GetMediaFilePath()), error);
  clip.SetFileSize(error ? 0 : size);
}

}  // namespace

// ---- starting and stopping ----

void App::StartRecording(std::uint32_t trigger) {
  if (!services_->HasLiveDeviceItem()) {
    PostStatus(Localize("$$$/App/UserMessages/Recording/RecordingCantStart=No video source."), 8,
               CUserNotification::kError);
    CUserNotification::Get()->QueueClear();
    return;
  }
  // A start waits for the recorder's file-started report; a split only
  // once the current clip has recorded a second.
  if (preparedClip_) return;
  if (recording != 0u && Duration.Get() - clipStartPosition_ < kSecond) return;

  services_->SetPreRollDisabled(false);
  if (!services_->IsLiveSourceActive()) services_->SelectInput(0);

  switch (recording.Get()) {
    case 0:
      recordingStopReason = trigger;
      if (trigger == 0 && SlaveRecord == 2u) return;
      break;
    case 1:
      recordingStopReason = trigger;
      break;
    case 3:
      break;
    default:
      recordingStopReason = 0;
      break;
  }

  ++clipCreationCounter_;
  if (recordingClip_) selectedClip_ = recordingClip_;
  // The Project panel's last row; without the panel the clip is appended.
  const std::int32_t appendRow = clipListPanel_ != nullptr ? clipListPanel_->CountRows(false) - 1 : -1;
  const CClipInfoPtr selected = selectedClip_;
  CClipInfoPtr record;
  if (!selected) {
    record = CreateClip(false, 1, nullptr);
    insertionRow_ = appendRow;
  } else if (selected->GetStatus() == Placeholder) {
    record = selected;
    recordedIntoPlaceholder_ = true;
  } else {
    recordedIntoPlaceholder_ = false;
    if (selected->IsRecording()) {
      if (RecordingMode == 0u) {
        record = CreateClip(true, 1, selected);
        insertionRow_ = appendRow;
      } else {
        record = CreateClip(true, selected->GetTake() + 1, selected);
        SetInsertRowAfterPreviousTake(record);
      }
    } else if (discontinuityRestart_) {
      record = CreateClip(true, selected->GetTake(), selected);
      SetInsertRowAfterPreviousTake(record);
    } else if (RecordingMode == 0u) {
      record = CreateClip(false, 1, nullptr);
      insertionRow_ = appendRow;
    } else {
      record = CreateClip(true, selected->GetTake() + 1, selected);
      SetInsertRowAfterPreviousTake(record);
    }
  }
  if (!record) recordedIntoPlaceholder_ = false;
  preparedClip_ = record;
  --clipCreationCounter_;
  if (!preparedClip_) {
    PostStatus(
        Localize(
            "$$$/App/UserMessages/Recording/RecordingCantCreateClip=An unknown system error is preventing "
            "the creation of a new clip."),
        0, CUserNotification::kError);
    return;
  }

  const std::u16string folder = projectBin_->GetClipsFolderPath();
  if (preparedClip_->IsRelativePath()) preparedClip_->SetImportPath(folder);
  std::u16string name = preparedClip_->GetClipName();
  if (const std::size_t dot = name.find_last_of(u'.'); dot != std::u16string::npos) name.resize(dot);
  // A typed or card shot name may hold "/" or ".."; the recorder's file
  // stays inside the clips folder.
  std::u16string pattern;
  SanitizeFileName(name, pattern);
  if (pattern.empty()) pattern = u"Clip";
  const std::int32_t format =
      services_->GetLiveDeviceKind() == kHDVDeviceKind ? FileFormatHDV.Get() : FileFormatDV.Get();
  preparedClip_->SetFileFormat(format);
  services_->StartRecorder(folder, pattern, format);
}

void App::StopRecordingForReason(std::uint32_t trigger, bool immediately) {
  recordingStopReason = trigger;
  if (recording != 0u) services_->StopRecorder(immediately);
}

// ---- the recorder's reports, handed on to the UI thread in order ----

void App::OnFileStarted(qd::ctrl::Recorder* recorder, std::uint32_t queuedFrames,
                        const std::u16string& fileName, std::int64_t sampleTime, const infos_t& infos) {
  PostFunction([this, recorder, queuedFrames, fileName, sampleTime, infos] {
    OnRecordingStarted(recorder, queuedFrames, fileName, sampleTime, infos);
  });
}

void App::OnFileFinished(qd::ctrl::Recorder* recorder, const std::u16string& fileName, std::int32_t value,
                         std::int64_t duration, std::int64_t startTimecode, std::int64_t endTimecode,
                         bool split) {
  PostFunction([=, this] {
    OnRecordingStopped(recorder, fileName, value, duration, startTimecode, endTimecode, split);
  });
}

void App::OnTimecode(qd::ctrl::Recorder* recorder, std::int64_t position, std::uint32_t queuedFrames,
                     std::int64_t timecodeTicks, std::int64_t sampleTime, std::int64_t frameDuration) {
  PostFunction([=, this] {
    OnRecordingProgress(recorder, position, queuedFrames, timecodeTicks, sampleTime, frameDuration);
  });
}

void App::OnMessage(qd::ctrl::Recorder* recorder, std::int32_t result, const std::u16string& text) {
  PostFunction([=, this] { OnRecorderMessage(recorder, result, text); });
}

void App::OnRecordingInterrupted(qd::ctrl::Recorder* recorder, std::int64_t sampleTime) {
  PostFunction([=, this] { OnStreamDiscontinuity(recorder, sampleTime); });
}

void App::OnFramesDropped(qd::ctrl::Recorder*, std::uint32_t frames) {
  PostFunction([=, this] { OnRecordingFramesDropped(frames); });
}

// ---- the handlers ----

void App::OnRecordingStarted(qd::ctrl::Recorder* recorder, std::uint32_t bufferFill,
                             const std::u16string& path, std::int64_t, const infos_t& infos) {
  PauseMediaBinForRecording();
  recording = recordingStopReason + 1;
  bufferWarningLevel_ = 0;
  bufferMinimum_ = bufferMaximum_ = bufferFill;
  BaseTimeCode = 0;
  ++clipCreationCounter_;
  lastTimecode_ = 0;
  timecodeRepeats_ = 0;
  startTimecodeTaken_ = false;
  lastQueuedFrames_ = bufferFill;
  framesDropped_ = 0;
  dropNoticeShown_ = false;
  dropNoticePending_ = false;
  recordingClip_ = preparedClip_;
  preparedClip_.reset();
  const CClipInfoPtr clip = recordingClip_;
  if (!clip) {
    // Nothing was prepared (the recorder started without the program).
    --clipCreationCounter_;
    return;
  }

  const ClipAtoms& atoms = ClipAtoms::Get();
  const std::u16string fileName = FilePart(path);
  clip->SetFileName(fileName);
  clip->SetExtensionFromFileName(fileName, false);
  clip->SetCreationTimeToNow();
  std::u16string device;
  if (!services_->GetSelectedDeviceName(device))
    device = Localize("$$$/App/UserMessages/Recording/UnknownDeviceName=Unknown Device Name");
  clip->SetDeviceName(device);
  clip->SetImageSize(infos.width, infos.height);
  float aspect = infos.aspectRatio;
  clip->GetPropertySet()->SetProp(qd::property::kTypeFloat32, 0, atoms.imageAspectRatio, &aspect,
                                  sizeof aspect);
  clip->SetFrameDuration(infos.frameDuration);
  clip->SetAudioFormat(infos.audioRate, infos.audioBits, infos.audioChannels);
  clip->SetFileCodec(infos.formatName.empty() ? infos.containerName : infos.formatName);
  clip->SetPixelAspectRatio(static_cast<float>(infos.formatCode));
  clip->SetFieldOrder(static_cast<std::int32_t>(infos.scanCode));
  clip->SetVideoPixelDepth(24);

  Duration = static_cast<std::int64_t>(bufferFill) * clip->GetFrameDuration();
  clipStartPosition_ = Duration.Get();
  takeSoundOrigin_ = -1;
  clip->ResetAnalysis();
  clip->SetAnalysisPosition(0);
  if (EnableVideoOverbrightAlerts != 0u && !takeOverbrightHeld_) {
    services_->AddVideoAnalysisRequest(kOverbrightAnalysis);
    takeOverbrightHeld_ = true;
  }
  clip->SetStatus(Recording, false);
  preRollFileStarted_ = true;
  if (preRollRestartSeen_) PlacePreRollAlerts();
  takeVideoFileStarted_ = true;
  if (takeVideoBaseSeen_) PlacePreRollVideoAlerts();

  if (FindBinOfClip(clip.get()) == nullptr) {
    // A new shot or take: it joins the project as one undo step.
    if (clip->GetTake() == 0) clip->SetTake(1);
    UndoRedoMgr* undo = UndoRedoMgr::Get();
    undo->BeginUndoGroup(Localize("$$$/UndoRedo/ClipEvent/Recording/AutoAddNewShot=Auto New Shot"));
    undo->Execute(new UndoRedoClipAdd(this, clip, insertionRow_));
    undo->EndUndoGroup();
    if (clipListPanel_ != nullptr)
      clipListPanel_->SelectClipRows({clip}, true);
    else if (!HasProjectPanel())
      OnClipSelectionChanged(clip, true);
  }
  clip->CommitChanges(false);

  if (recorder != nullptr) {
    std::string packet;
    clip->SerializeXMP(packet);
    if (!packet.empty()) services_->SetRecordingXMP(packet);
  }

  --clipCreationCounter_;
  recordingListeners_.Notify(&RecordingUIListener::RecordingStarted, this, recording.Get());
  recordingListeners_.Notify(&RecordingUIListener::FramesDropped, this, 0u);
  // Frames lost while the take's first frames were on their way to the
  // file belong to this take, at its start.
  if (const std::uint32_t early = std::exchange(framesDroppedBeforeStart_, 0); early != 0)
    OnRecordingFramesDropped(early);
  PostStatus(
      recordingStopReason == 0
          ? Localize("$$$/App/UserMessages/Recording/RecordingStarted=Recording Started")
          : Localize(
                "$$$/App/UserMessages/Recording/RecordingStartedSlaveMode=Recording Started from the Camera"),
      4, CUserNotification::kOrdinary);
  if (infos.audioBits == 12 && !warned12BitAudio_) {
    PostStatus(
        Localize(
            "$$$/App/UserMessages/Recording/Recording12BitAudio=Camera audio is set to 12 bit. Two channels "
            "will record properly, but the audio may play too fast in Kelvra."),
        12, CUserNotification::kError);
    warned12BitAudio_ = true;
  }
  CUserNotification::Get()->QueueClear();
}

void App::OnRecordingProgress(qd::ctrl::Recorder*, std::int64_t position, std::uint32_t bufferFill,
                              std::int64_t timecode, std::int64_t, std::int64_t frameDuration) {
  SetLiveFrameDuration(frameDuration);
  const CClipInfoPtr clip = recordingClip_;
  const std::int64_t fd = clip ? clip->GetFrameDuration() : FrameDuration2.Get();
  // Reports from before the file got under way change nothing.
  if (clip && recording != 0u && position == 0) return;
  if (clip && position < 0 && (timecode == kInvalidTime || recording != 0u)) return;
  ++clipCreationCounter_;
  const std::int64_t p = position < 0 ? 0 : position;
  timecodeListeners_.Notify(&TimecodeUIListener::RecordingTime, this, p);
  if (clip) Duration = p;
  // A take's report is of the frame being written, which lags the camera by
  // what is still queued: the pre-roll at the take's start, a slow disk's
  // backlog later.
  UpdateTimecodeDisplay(p, timecode, fd, clip && position >= 0 && bufferFill > 0 ? bufferFill - 1 : 0);
  if (clip) {
    clip->UpdateAudioHistory(p);
    lastQueuedFrames_ = bufferFill;
    CheckRecordingBuffer(bufferFill);
  }
  --clipCreationCounter_;
}

void App::UpdateTimecodeDisplay(std::int64_t position, std::int64_t timecode, std::int64_t frameDuration,
                                std::uint32_t queuedAfter) {
  std::int64_t shown = timecode;
  if (timecode == kInvalidTime) {
    shown = position;
  } else if (recording != 0u && recordingClip_ && recordingClip_->GetStartTime() == 0 &&
             !startTimecodeTaken_) {
    recordingClip_->SetStartTime(timecode);
    startTimecodeTaken_ = true;
  }
  if (recording != 0u) {
    // A time code that stands still (a camera without one repeats its last)
    // gives way to the recording position.
    timecodeRepeats_ = shown == lastTimecode_ ? timecodeRepeats_ + 1 : 0;
    lastTimecode_ = shown;
    if (timecodeRepeats_ >= 31) {
      shown = position;
      if (startTimecodeTaken_ && recordingClip_ &&
          recordingClip_->GetFrameDuration() * static_cast<std::int64_t>(timecodeRepeats_) >
              clipStartPosition_)
        recordingClip_->SetStartTime(0);
    }
  }
  if (services_->IsLiveSourceActive())
    timecodeListeners_.Notify(&TimecodeUIListener::CurrentTime, this, position,
                              shown + static_cast<std::int64_t>(queuedAfter) * frameDuration);
}

void App::CheckRecordingBuffer(std::uint32_t fill) {
  if (Duration.Get() <= 4 * kSecond) return;
  bufferMinimum_ = std::min(bufferMinimum_, fill);
  bufferMaximum_ = std::max(bufferMaximum_, fill);
  const std::uint32_t d = DownBufferThreshold;
  const std::uint32_t m = bufferMinimum_;
  std::uint32_t level = 0;
  if (fill > m + d)
    level = 4;
  else if (fill > m + static_cast<std::uint32_t>(0.8 * d))
    level = 3;
  else if (fill > m + static_cast<std::uint32_t>(0.5 * d))
    level = 2;
  else if (fill > m + static_cast<std::uint32_t>(0.1 * d))
    level = 1;
  if (level == bufferWarningLevel_) return;
  bufferWarningLevel_ = level;
  if (level == 0) {
    CUserNotification::Get()->ClearAll();
    return;
  }
  static constexpr const char* kTexts[] = {
      "$$$/App/UserMessages/RecordingBuffer/BufferWarning1=Buffering. Hard drive too slow. ",
      "$$$/App/UserMessages/RecordingBuffer/BufferWarning2=RAM Buffer 50% full. ",
      "$$$/App/UserMessages/RecordingBuffer/BufferWarning3=Warning: RAM Buffer 80% full. ",
      "$$$/App/UserMessages/RecordingBuffer/BufferWarning4=ALERT: RAM Buffer Full. At risk of dropping "
      "frames. "};
  static constexpr const char* kEvents[] = {"BufferWarning1", "BufferWarning2", "BufferWarning3",
                                            "BufferWarning4"};
  // A level tells how full the buffer is now: a newer one takes the place of
  // one still waiting, so a buffer swinging round a threshold, a level a
  // report, queues no seconds of swings long over ahead of what the crew
  // must read next (the take's dropped frames, its end).
  const bool full = level == 4;
  CUserNotification::Get()->PostUpdate("BufferLevel", Localize(kTexts[level - 1]), 1,
                                       full ? CUserNotification::kError : CUserNotification::kOrdinary,
                                       full ? 2 : 0);
  LogUsageEvent("Application", "UserMessages", kEvents[level - 1], 0, 0);
}

void App::OnRecorderMessage(qd::ctrl::Recorder*, std::int32_t code, const std::u16string& text) {
  yulcore::debug::Log("recorder", code < 0 ? yulcore::debug::kTraceError : yulcore::debug::kTraceNote,
                      "%s (0x%08X)", yulcore::ToUTF8(text).c_str(), static_cast<std::uint32_t>(code));
  // A camera whose rate does not fit the recording format: the crew hears
  // its takes faster or slower than life, and is told so.
  if (code == qd::ctrl::kMessageSoundTimeScaled) {
    PostStatus(
        Localize("$$$/App/UserMessages/DeviceMgmt/SoundTimeScaled=The camera's frame rate does not fit "
                 "its recording format: picture and sound are recorded to play at the format's rate."),
        12, CUserNotification::kError);
    CUserNotification::Get()->QueueClear();
  }
  // A writer that fails (a full or vanished disk) says why, then interrupts
  // the take: the reason decides what the interruption does.
  if (code < 0 && recording != 0u && writerFailure_.empty())
    writerFailure_ = text.empty() ? std::u16string(u"Recording failed") : text;
}

void App::OnRecordingFramesDropped(std::uint32_t frames) {
  if (frames == 0) return;
  const CClipInfoPtr clip = recordingClip_;
  if (recording == 0u || !clip) {
    // A take asked for whose file has not started yet: its first frames
    // are queued, and what is lost now is lost from it.
    if (preparedClip_) framesDroppedBeforeStart_ += frames;
    return;
  }
  // The frames still queued reach the file before the gap.
  const std::int64_t fd = clip->GetFrameDuration();
  const std::int64_t at = Duration.Get() + static_cast<std::int64_t>(lastQueuedFrames_) * fd;
  if (framesDropped_ == 0) dropAlertStart_ = at;
  lastDropPosition_ = std::max(at, dropAlertStart_);
  framesDropped_ += frames;
  qd::ctrl::AnalyzerDefect alert;
  alert.type = qd::ctrl::AlertFramesDropped;
  alert.start = dropAlertStart_;
  alert.intensity = static_cast<double>(framesDropped_);
  clip->AddOpenDefect(alert);
  dropAlertStart_ = alert.start;
  recordingListeners_.Notify(&RecordingUIListener::FramesDropped, this, framesDropped_);

  const std::int64_t now = base::CurrentClock().Microseconds();
  if (dropNoticeShown_ && now - lastDropNotice_ < kDropNoticeMicroseconds) {
    dropNoticePending_ = true;
    return;
  }
  ShowFramesDroppedNotice();
}

void App::ShowFramesDroppedNotice() {
  dropNoticeShown_ = true;
  dropNoticePending_ = false;
  lastDropNotice_ = base::CurrentClock().Microseconds();
  const std::u16string text =
      framesDropped_ == 1
          ? std::u16string(Localize("$$$/App/UserMessages/Recording/FrameDropped=1 frame dropped"))
          : utility::FillParameters(
                Localize("$$$/App/UserMessages/Recording/FramesDropped=^1 frames dropped"),
                {yulcore::ToUTF16(std::to_string(framesDropped_))});
  // A newer count replaces one still waiting to be shown.
  CUserNotification::Get()->PostUpdate("FramesDropped", text, 2, CUserNotification::kError, 2);
  LogUsageEvent("Application", "UserMessages", "FramesDropped", 0, 0);
}

void App::CloseFramesDroppedAlert(std::int64_t duration) {
  const CClipInfoPtr clip = recordingClip_;
  if (!clip || framesDropped_ == 0) return;
  // The alert runs from the first drop to the last, and its count is the
  // take's; it lies inside what the file holds (frames still queued at a
  // drop may never have reached it).
  qd::ctrl::AnalyzerDefect alert;
  alert.type = qd::ctrl::AlertFramesDropped;
  alert.start = std::clamp<std::int64_t>(dropAlertStart_, 0, duration);
  alert.end = std::clamp<std::int64_t>(lastDropPosition_ + clip->GetFrameDuration(), alert.start, duration);
  alert.intensity = static_cast<double>(framesDropped_);
  clip->CloseOpenDefect(alert, true);
  // The take's own count is the last the crew reads, whatever became of the
  // ones posted while it ran: a buffer that came back to its level cleared
  // the status line at once, a count still waiting with it.
  ShowFramesDroppedNotice();
}

void App::OnStreamDiscontinuity(qd::ctrl::Recorder*, std::int64_t) {
  // A gap in the camera's stream goes on in a continuation take; after a
  // failed write the next file would fail alike, take after empty take, so
  // the recording ends there.
  discontinuityRestart_ = writerFailure_.empty();
  if (recording != 0u) services_->StopRecorder(false);
  recordingStopReason = RecordingMode;
}

void App::OnRecordingStopped(qd::ctrl::Recorder*, const std::u16string&, std::int32_t result,
                             std::int64_t duration, std::int64_t startTimecode, std::int64_t endTimecode,
                             bool) {
  const CClipInfoPtr clip = recordingClip_;
  CloseFramesDroppedAlert(duration);
  straddling_.fill(-1);
  preRollAudio_.clear();
  takeSoundOrigin_ = -1;
  preRollRestartSeen_ = preRollFileStarted_ = false;
  takeVideoBaseSeen_ = takeVideoFileStarted_ = videoAlertsOnTake_ = false;
  recording = 0u;
  ++clipCreationCounter_;
  if (clip) clip->CloseAllOpenDefects(duration);
  if (startTimecode != kInvalidTime) BaseTimeCode = startTimecode;
  // The request the take made, whatever the setting says now.
  if (std::exchange(takeOverbrightHeld_, false)) services_->RemoveVideoAnalysisRequest(kOverbrightAnalysis);
  if (clip) clip->UpdateAudioHistory(duration);

  if (result >= 0) {
    if (clip) {
      const ClipAtoms& atoms = ClipAtoms::Get();
      clip->SetStatus(Online, false);
      clip->SetDuration(duration);
      // An unknown time code leaves the clip's times at zero.
      if (!startTimecodeTaken_) clip->SetStartTime(startTimecode != kInvalidTime ? startTimecode : 0);
      std::int64_t end = endTimecode != kInvalidTime ? endTimecode : 0;
      clip->GetPropertySet()->SetProp(qd::property::kTypeInt64, 0, atoms.endTime2, &end, sizeof end);
      std::int64_t base = BaseTimeCode.Get();
      clip->GetPropertySet()->SetProp(qd::property::kTypeInt64, 0, atoms.baseTimeCode, &base, sizeof base);
      Duration = duration;
      UpdateFileSizeFromDisk(*clip);
      // These formats carry the XMP inside the file.
      const std::int32_t format = clip->GetFileFormat();
      if (format == 0 || format == 1 || format == 2) clip->DeleteSidecarXMP();
      clip->CommitChanges(false);
    }
    timecodeListeners_.Notify(&TimecodeUIListener::RecordingTime, this, duration);
    recordingListeners_.Notify(&RecordingUIListener::RecordingStopped, this);
    RefreshProjectMediaFileList();
    if (clip && clip == selectedClip_)
      clipListeners_.Notify(&ClipUIListener::SelectionChanged, this, std::vector<CClipInfoPtr>{clip});
    services_->SetPreRollDisabled(EnablePreRollBuffer == 0u);
    // A split ends this file only: the next one is already being opened
    // (its clip is prepared) and the recording goes on. So does a gap in
    // the camera's stream, whose continuation take starts below.
    if (writerFailure_.empty() && services_->HasLiveDeviceItem() && !preparedClip_ &&
        !discontinuityRestart_) {
      PostStatus(
          recordingStopReason == 0
              ? Localize("$$$/App/UserMessages/Recording/RecordingEnded=Recording Stopped")
              : Localize(
                    "$$$/App/UserMessages/Recording/RecordingEndedSlave=Recording Stopped from the Camera"),
          4, CUserNotification::kOrdinary);
      CUserNotification::Get()->QueueClear();
    }
  } else {
    // The take failed: the clip says what its file is now (online with
    // what was written, offline without a file) rather than recording for
    // ever, and is stored so.
    if (clip) {
      UpdateFileSizeFromDisk(*clip);
      clip->UpdateStatus(false, true, false);
      clip->CommitChanges(false);
    }
    PostStatus(
        utility::FillParameters(
            Localize("$$$/App/UserMessages/Recording/RecordingFailed=The recording failed (error ^1)."),
            {yulcore::ToUTF16(std::to_string(result))}),
        8, CUserNotification::kError);
    CUserNotification::Get()->QueueClear();
    recordingListeners_.Notify(&RecordingUIListener::RecordingFailed, this, result);
  }
  // What was written before a failed write is kept; the crew reads why the
  // take ended instead of an ordinary stop.
  if (!writerFailure_.empty()) {
    PostStatus(writerFailure_, 4, CUserNotification::kError);
    CUserNotification::Get()->QueueClear();
  }
  --clipCreationCounter_;
  ResumeMediaBinAfterRecording();

  if (discontinuityRestart_) {
    StartRecording(RecordingMode);
    discontinuityRestart_ = false;
  } else if (clip) {
    LogRecordingUsage(*clip, recordedIntoPlaceholder_, recordingStopReason != 0);
  }
  writerFailure_.clear();
  SaveClipIfModified(clip);
  recordingClip_.reset();
  if (quitAfterRecording_) EndEventLoop();
}

void App::PauseMediaBinForRecording() { services_->PauseMediaBinAnalysis(); }
void App::ResumeMediaBinAfterRecording() { services_->ResumeMediaBinAnalysis(); }

}  // namespace kelvra::ui

// The analyzers' alerts on the shot list: what the live signal's analyzers
// report while a take records becomes that take's alerts, and what the
// media bin's analyzers report of a file becomes the alerts of the clip the
// analysis was started for. Every report arrives on the UI thread, through
// the analyzer's delayed-call queue.
#include <algorithm>

#include "Source/UI/App.h"
#include "model/ClipStatus.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

using qd::ctrl::AnalyzerDefect;

// An alert the restarted checks raise this soon after the file's start is
// the continuation of one that ran across it.
constexpr std::int64_t kRestartedAlertWindow = yulmediatypes::kTicksPerSecond / 10;
// How far back the live sound's alerts are kept for a take's pre-roll: the
// longest pre-roll the settings allow, and some.
constexpr std::int64_t kLiveAlertMemory = 40 * yulmediatypes::kTicksPerSecond;

bool IsVideoAlert(std::uint32_t type) {
  return type == qd::ctrl::AlertVideoTooLow || type == qd::ctrl::AlertVideoTooHigh;
}
bool IsClippingAlert(std::uint32_t type) {
  return type == qd::ctrl::AlertAudioClippingLeft || type == qd::ctrl::AlertAudioClippingRight;
}
bool IsLoudNoiseAlert(std::uint32_t type) {
  return type == qd::ctrl::AlertAudioLoudNoiseLeft || type == qd::ctrl::AlertAudioLoudNoiseRight;
}

// The start of the clip's open alert of the type; false when none is open.
bool OpenAlertStart(const CClipInfo& clip, std::uint32_t type, std::int64_t* start) {
  for (std::int32_t i = 0; i < clip.OpenDefects().Count(); ++i) {
    AnalyzerDefect open;
    if (clip.OpenDefects().Read(i, open) && open.type == type) {
      *start = open.start;
      return true;
    }
  }
  return false;
}

// A copy of the record the holder carries; false when it carries none.
bool CopyAlert(const qd::ctrl::AnalyzerDefectPtr& defect, AnalyzerDefect& out) {
  if (!defect || defect->Get() == nullptr) return false;
  out = *defect->Get();
  return true;
}

}  // namespace

// ---- which clip ----

CClipInfoPtr App::FindClipOfAnalysis(const void* context) {
  if (context == nullptr) return {};
  if (auto found = analysedClips_.find(context); found != analysedClips_.end()) {
    CClipInfoPtr clip = found->second.lock();
    // Only while it is still one of the project's clips.
    if (clip && FindBinOfClip(clip.get()) != nullptr) return clip;
    return {};
  }
  return services_->FindClipForAnalysis(const_cast<void*>(context));
}

void App::ForgetAnalysedClip(const void* context) { analysedClips_.erase(context); }

CClipInfoPtr App::FindClipOfAlert(std::uint32_t sourceTag) {
  if (sourceTag == 0) return recordingClip_;
  const void* record = GetClipMediaAccess().GetClipOfContext(sourceTag);
  if (record == nullptr) return {};
  auto found = analysedClips_.find(record);
  if (found == analysedClips_.end()) return {};
  CClipInfoPtr clip = found->second.lock();
  if (!clip || FindBinOfClip(clip.get()) == nullptr) return {};
  return clip;
}

// ---- video ----

void App::DefectBegins(qd::ctrl::VideoStreamAnalyzer*, qd::ctrl::AnalyzerDefectPtr defect) {
  AnalyzerDefect alert;
  if (CopyAlert(defect, alert)) OnVideoAlertBegin(alert);
}

void App::DefectEnds(qd::ctrl::VideoStreamAnalyzer*, qd::ctrl::AnalyzerDefectPtr defect) {
  AnalyzerDefect alert;
  if (CopyAlert(defect, alert)) OnVideoAlertEnd(alert);
}

void App::OnVideoAlertBegin(const AnalyzerDefect& record) {
  if (!IsVideoAlert(record.type)) return;
  const bool live = record.sourceTag == 0;
  if (live) {
    AnalyzerDefect open = record;
    open.start += liveVideoBase_;
    openLiveVideo_[record.type] = open;
  }
  if (EnableVideoOverbrightAlerts == 0u) return;
  // The live pictures' alerts count from the take's first frame only once
  // the analyzer has moved its base there (PlacePreRollVideoAlerts).
  if (live && !videoAlertsOnTake_) return;
  const CClipInfoPtr clip = FindClipOfAlert(record.sourceTag);
  if (!clip) return;
  AnalyzerDefect alert = record;
  clip->AddOpenDefect(alert);
}

void App::OnVideoAlertEnd(const AnalyzerDefect& record) {
  if (!IsVideoAlert(record.type)) return;
  const bool live = record.sourceTag == 0;
  if (live) {
    AnalyzerDefect past = record;
    past.start += liveVideoBase_;
    past.end = std::max(past.end, record.start) + liveVideoBase_;
    // The ends of one time line only grow: one that goes back is a camera
    // that began again, whose times say nothing of the old ones.
    if (!recentLiveVideo_.empty() && past.end < recentLiveVideo_.back().end) recentLiveVideo_.clear();
    recentLiveVideo_.push_back(past);
    while (!recentLiveVideo_.empty() && recentLiveVideo_.front().end < past.end - kLiveAlertMemory)
      recentLiveVideo_.pop_front();
    openLiveVideo_[record.type].reset();
    if (!videoAlertsOnTake_) return;
  }
  const CClipInfoPtr clip = FindClipOfAlert(record.sourceTag);
  if (!clip) return;
  AnalyzerDefect alert = record;
  clip->CloseOpenDefect(alert, EnableVideoOverbrightAlerts != 0u);
}

void App::TimeBaseMoved(qd::ctrl::VideoStreamAnalyzer*, std::int64_t base, std::uint32_t sourceTag) {
  if (sourceTag != 0) return;
  liveVideoBase_ = base;
  // A move while a take is asked for or records, before its pictures'
  // alerts go on it, is its file's start: the base is the file's first
  // frame. Later moves are breaks in the stream's times within the take.
  if (videoAlertsOnTake_ || !(preparedClip_ || recordingClip_)) return;
  takeVideoBase_ = base;
  takeVideoBaseSeen_ = true;
  if (takeVideoFileStarted_) PlacePreRollVideoAlerts();
}

void App::PlacePreRollVideoAlerts() {
  takeVideoBaseSeen_ = takeVideoFileStarted_ = false;
  const CClipInfoPtr clip = recordingClip_;
  if (!clip || !clip->IsRecording()) return;
  videoAlertsOnTake_ = true;
  if (EnableVideoOverbrightAlerts == 0u) return;
  // Every alert of the pictures the file holds from its first frame on,
  // at the file's time of those pictures: those over already, then those
  // still open.
  for (AnalyzerDefect alert : recentLiveVideo_) {
    if (alert.end <= takeVideoBase_) continue;
    alert.start = std::max<std::int64_t>(0, alert.start - takeVideoBase_);
    alert.end -= takeVideoBase_;
    clip->AddOpenDefect(alert);
    clip->CloseOpenDefect(alert, true);
  }
  for (const std::optional<AnalyzerDefect>& open : openLiveVideo_) {
    if (!open) continue;
    AnalyzerDefect alert = *open;
    alert.start = std::max<std::int64_t>(0, alert.start - takeVideoBase_);
    clip->AddOpenDefect(alert);
  }
}

void App::HoldLiveOverbrightChecks(bool on) {
  if (on == liveOverbrightHeld_) return;
  liveOverbrightHeld_ = on;
  if (on)
    services_->AddLiveVideoAnalysisRequest(kOverbrightAnalysis);
  else
    services_->RemoveLiveVideoAnalysisRequest(kOverbrightAnalysis);
}

// ---- audio ----

void App::DefectBegins(qd::ctrl::AudioStreamAnalyzer*, qd::ctrl::AnalyzerDefectPtr defect) {
  AnalyzerDefect alert;
  if (CopyAlert(defect, alert)) OnAudioAlertBegin(alert);
}

void App::DefectEnds(qd::ctrl::AudioStreamAnalyzer*, qd::ctrl::AnalyzerDefectPtr defect) {
  AnalyzerDefect alert;
  if (CopyAlert(defect, alert)) OnAudioAlertEnd(alert);
}

void App::OnAudioAlertBegin(const AnalyzerDefect& record) {
  if (IsLoudNoiseAlert(record.type)) audioListeners_.Notify(&AudioUIListener::LoudNoise, this, record.type);
  const bool live = record.sourceTag == 0;
  if (live && record.type < liveAudioBegins_.size()) liveAudioBegins_[record.type] = record.start;
  const bool kept = (IsClippingAlert(record.type) && EnableAudioClippingAlerts != 0u) ||
                    (IsLoudNoiseAlert(record.type) && EnableAudioPopAlerts != 0u);
  if (!kept) return;
  const CClipInfoPtr clip = FindClipOfAlert(record.sourceTag);
  if (!clip) return;
  AnalyzerDefect alert = record;
  // The live audio analyzer counts from its restart when the take's file
  // started: the file begins with the frames that were queued then, and the
  // restart lies where the sound's stamps put it, behind the newest of them
  // when the analyzer lags (see PlacePreRollAlerts).
  if (clip->IsRecording() && clipStartPosition_ >= 0) {
    alert.start += TakeSoundOrigin();
    // The analyzer restarts its checks when the file starts: a fault that
    // ran across that moment is ended and begins again at once. It began
    // in the queued frames, as long before the restart as it had run; the
    // restart lies where the sound's stamps put it, behind the newest
    // queued frame when the analyzer lags (see PlacePreRollAlerts).
    if (live && record.type < straddling_.size() && straddling_[record.type] >= 0 &&
        record.start < kRestartedAlertWindow) {
      const std::int64_t restartAt =
          preRollRestartAt_ != qd::ctrl::AudioAnalyzer::kNoStamp ? preRollRestartAt_ : clipStartPosition_;
      alert.start = std::max<std::int64_t>(0, restartAt - straddling_[record.type]);
    }
  }
  if (live && record.type < straddling_.size()) straddling_[record.type] = -1;
  clip->AddOpenDefect(alert);
}

void App::OnAudioAlertEnd(const AnalyzerDefect& record) {
  if (record.sourceTag == 0) {
    AnalyzerDefect past = record;
    past.start += liveAudioOffset_;
    past.end = std::max(past.end, record.start) + liveAudioOffset_;
    recentLiveAudio_.push_back(past);
    while (!recentLiveAudio_.empty() && recentLiveAudio_.front().end < past.end - kLiveAlertMemory)
      recentLiveAudio_.pop_front();
  }
  bool keep = false;
  if (IsClippingAlert(record.type))
    keep = EnableAudioClippingAlerts != 0u;
  else if (IsLoudNoiseAlert(record.type))
    keep = EnableAudioPopAlerts != 0u;
  else
    return;
  const bool live = record.sourceTag == 0;
  if (live && record.type < liveAudioBegins_.size()) {
    // An alert of the live signal that began before the take's file and
    // ends while the take is asked for or records: the analyzer's restart
    // at the file's start ended it (see OnAudioAlertBegin).
    const std::int64_t began = liveAudioBegins_[record.type];
    std::int64_t openStart = 0;
    const bool takeOpen =
        preparedClip_ || (recordingClip_ && !OpenAlertStart(*recordingClip_, record.type, &openStart));
    straddling_[record.type] = began >= 0 && takeOpen && record.end >= began ? record.end - began : -1;
    liveAudioBegins_[record.type] = -1;
  }
  const CClipInfoPtr clip = FindClipOfAlert(record.sourceTag);
  if (!clip) return;
  AnalyzerDefect alert = record;
  if (clip->IsRecording() && clipStartPosition_ >= 0) {
    alert.start += TakeSoundOrigin();
    if (alert.end >= 0) alert.end += TakeSoundOrigin();
  }
  // It ends where it was opened from (which may lie before what the
  // analyzer's end report says); an end whose beginning the clip never had
  // (it began before the take) is not the clip's.
  std::int64_t opened = 0;
  if (!OpenAlertStart(*clip, record.type, &opened)) return;
  alert.start = opened;
  clip->CloseOpenDefect(alert, keep);
}

// ---- the pre-roll ----

void App::ChecksRestarted(qd::ctrl::AudioStreamAnalyzer*, std::int64_t endedAt, std::uint32_t closed,
                          std::int64_t restartAt, std::int64_t resumeAt, std::uint32_t sourceTag) {
  if (sourceTag != 0) return;
  liveAudioOffset_ += endedAt;
  preRollRestartAt_ = restartAt;
  preRollResumeAt_ = resumeAt;
  // The alerts this restart ended are carried on by the take's own
  // (OnAudioAlertBegin); the others that ended in the seconds before are
  // the pre-roll's candidates, counted back from this moment.
  const std::size_t carried = std::min<std::size_t>(closed, recentLiveAudio_.size());
  preRollAudio_.clear();
  for (std::size_t i = 0; i + carried < recentLiveAudio_.size(); ++i) {
    AnalyzerDefect alert = recentLiveAudio_[i];
    alert.start -= liveAudioOffset_;
    alert.end -= liveAudioOffset_;
    preRollAudio_.push_back(alert);
  }
  // Only a restart while a take is asked for or records is a file's start.
  preRollRestartSeen_ = preparedClip_ || recordingClip_;
  if (preRollRestartSeen_ && preRollFileStarted_) PlacePreRollAlerts();
}

void App::PlacePreRollAlerts() {
  const CClipInfoPtr clip = recordingClip_;
  const std::vector<AnalyzerDefect> alerts = std::exchange(preRollAudio_, {});
  preRollRestartSeen_ = preRollFileStarted_ = false;
  if (!clip || !clip->IsRecording()) return;
  // The restart came when the file started, with the frames then queued
  // ahead of it; the sound's time stamps say which of them the analyzer
  // had reached (it may lag behind the recorder on a busy machine, by ten
  // frames and more). The take's later sound alerts count from the end of
  // the sound it had been given then, by the same stamps.
  const std::int64_t restartAt =
      preRollRestartAt_ != qd::ctrl::AudioAnalyzer::kNoStamp ? preRollRestartAt_ : clipStartPosition_;
  takeSoundOrigin_ =
      preRollResumeAt_ != qd::ctrl::AudioAnalyzer::kNoStamp ? preRollResumeAt_ : clipStartPosition_;
  if (clipStartPosition_ <= 0) return;
  for (AnalyzerDefect alert : alerts) {
    const bool kept = (IsClippingAlert(alert.type) && EnableAudioClippingAlerts != 0u) ||
                      (IsLoudNoiseAlert(alert.type) && EnableAudioPopAlerts != 0u);
    alert.start += restartAt;
    alert.end += restartAt;
    std::int64_t open = 0;
    if (!kept || alert.end <= 0 || OpenAlertStart(*clip, alert.type, &open)) continue;
    alert.start = std::max<std::int64_t>(0, alert.start);
    clip->AddOpenDefect(alert);
    clip->CloseOpenDefect(alert, true);
  }
}

// ---- the position a file analysis reached ----

void App::OnAnalysisProgress(std::int64_t mediaTime, std::uint32_t cookie) {
  OnClipPositionReport(mediaTime,
                       static_cast<const CClipInfo*>(GetClipMediaAccess().GetClipOfContext(cookie)));
}

void App::OnClipPositionReport(std::int64_t position, const CClipInfo* record) {
  const CClipInfoPtr clip = FindClipOfAnalysis(record);
  if (!clip) return;
  ++clipCreationCounter_;
  if (clip == selectedClip_ && services_->IsPlayerSourceActive() && position >= 0)
    UpdateTimecodeDisplay(position, yulmediatypes::kTime_Invalid, clip->GetFrameDuration());
  clip->UpdateAudioHistory(position);
  --clipCreationCounter_;
}

}  // namespace kelvra::ui

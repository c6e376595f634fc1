// The clips the user works on: the current clip (the Project panel's current
// row), the selected clip (whose metadata the panels show and which new
// takes and recordings follow), the media browser's preview clip, and the
// player of the crossbar that shows them; the analysis commands and the
// media bin's information requests. UI thread only.
#include <filesystem>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/CrossbarClipMedia.h"
#include "com/Result.h"
#include "model/ClipStatus.h"
#include "model/Localize.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

// Failure code handed back by RequestClipMediaInfo; success is 0, which is what
// OnClipSelectionChanged tests for.
constexpr std::int32_t kFail = com::E_FAIL;

// States 0, 1 and 4 count as unsaved; a clip in state 2 or 3, for instance, is left alone by
// ReleaseSelectedClipIfUnsaved.
bool NeedsSaving(const CClipInfo& clip) {
  const std::uint32_t state = clip.GetSaveState();
  return state == 0 || state == 1 || state == 4;
}

}  // namespace

// Keeps a bare pointer, so the caller owns the object and must keep it alive while it is set. Null
// goes back to the application's own access.
void App::SetClipMediaAccess(ClipMediaAccess* access) { clipMedia_ = access; }

ClipMediaAccess& App::GetClipMediaAccess() {
  // An access that was set wins; otherwise a CrossbarClipMedia is made on first use and kept for
  // later calls.
  if (clipMedia_ != nullptr) return *clipMedia_;
  if (!programClipMedia_) programClipMedia_ = std::make_unique<CrossbarClipMedia>();
  return *programClipMedia_;
}

bool App::MediaBinHasImporter(const std::u16string& path) { return GetClipMediaAccess().HasOpenedFile(path); }

// ---- selection ----

void App::OnClipSelectionChanged(const CClipInfoPtr& clip, bool) {
  std::vector<CClipInfoPtr> selected;
  GetSelectedClips(selected);
  CClipInfoPtr previous;
  // The same clip with a different set of selected rows skips this block: the player stays as it
  // is and just SelectionChanged goes out.
  if (clip != currentClip_) {
    // Must come before SetSelectedClip below: ending a preview unloads the player and clears the
    // selected clip, which would otherwise wipe the new choice.
    SetPreviewClip(nullptr);
    pendingPlayerClip_.reset();
    if (selected.size() == 1 && clip && clip->CanPlay(false)) {
      LoadClipIntoPlayer(clip);
    } else {
      GetClipMediaAccess().UnloadClip();
      // A single clip whose file the media bin has not opened yet goes into
      // the player once its media information arrives (OnClipMediaReady).
      if (selected.size() == 1 && clip && RequestClipMediaInfo(clip, true) == 0) pendingPlayerClip_ = clip;
    }
    // Held until the end so that the clip being left is saved after the new one is in place and
    // the listeners know of it.
    previous = currentClip_;
    currentClip_ = clip;
    // Without the panel the application made the clip current itself.
    const std::int32_t count = clipListPanel_ != nullptr ? static_cast<std::int32_t>(selected.size()) : 1;
    if (clip)
      SetSelectedClip(clip, count);
    else
      ClearSelectedClip();
  }
  clipListeners_.Notify(&ClipUIListener::SelectionChanged, this, selected);
  if (previous) SaveClipIfModified(previous);
}

void App::OnClipMediaReady(const CClipInfoPtr& clip) {
  // Answers for clips other than the awaited one are ignored. The wait is over after the first
  // match, and the clip is loaded only if it is still the single current one and can play.
  if (!clip || clip != pendingPlayerClip_) return;
  pendingPlayerClip_.reset();
  if (clip == currentClip_ && CountSelectedClips(false) == 1 && clip->CanPlay(false))
    LoadClipIntoPlayer(clip);
}

void App::SetSelectedClip(const CClipInfoPtr& clip, std::int32_t count) {
  selectedClip_ = clip;
  // The clip's frame duration sets the application's frame rate. A null clip or a duration of 0
  // falls back to the NTSC rate, so the rate is never set to 0 ticks.
  std::int64_t ticks = clip ? clip->GetFrameDuration() : 0;
  if (ticks == 0) ticks = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  SetAppFrameRate(ticks);
  clipListeners_.Notify(&ClipUIListener::CurrentClipChanged, this, clip, count);
}

void App::ClearSelectedClip() {
  selectedClip_.reset();
  clipListeners_.Notify(&ClipUIListener::CurrentClipChanged, this, CClipInfoPtr(), std::int32_t{0});
}

void App::SetPreviewClip(const CClipInfoPtr& clip) {
  if (clip == previewClip_) return;
  // Remembered before previewClip_ is overwritten, because the player is unloaded only when an
  // earlier preview is being replaced or ended.
  const bool hadPreview = static_cast<bool>(previewClip_);
  previewClip_ = clip;
  if (hadPreview) GetClipMediaAccess().UnloadClip();
  if (clip)
    SetSelectedClip(clip, 1);
  else
    ClearSelectedClip();
}

void App::ClearClipSelection() {
  GetClipMediaAccess().UnloadClip();
  // The members are emptied before the listeners run, so they see no clip; this copy keeps the old
  // one for saving. A clip still waiting in pendingPlayerClip_ is harmless, as OnClipMediaReady
  // compares it with currentClip_.
  const CClipInfoPtr previous = currentClip_;
  currentClip_.reset();
  selectedClip_.reset();
  clipListeners_.Notify(&ClipUIListener::CurrentClipChanged, this, CClipInfoPtr(), std::int32_t{0});
  clipListeners_.Notify(&ClipUIListener::SelectionChanged, this, std::vector<CClipInfoPtr>());
  if (previous) SaveClipIfModified(previous);
}

std::int32_t App::CountSelectedClips(bool editableOnly) {
  if (clipListPanel_ == nullptr) return services_->CountSelectedClips(editableOnly);
  const std::vector<CClipInfoPtr> selected = clipListPanel_->GetSelectedClips();
  if (!editableOnly) return static_cast<std::int32_t>(selected.size());
  // GetEditable returns 0 for a clip that counts as editable. Three clips answering 0, 1 and 0
  // give 2 here, but 3 when editableOnly is false.
  std::int32_t editable = 0;
  for (const CClipInfoPtr& clip : selected)
    if (clip && clip->GetEditable() == 0) ++editable;
  return editable;
}

bool App::SelectionHasMedia(bool requireFile) {
  if (clipListPanel_ == nullptr) return services_->SelectionHasMedia(requireFile);
  const std::vector<CClipInfoPtr> selected = clipListPanel_->GetSelectedClips();
  if (selected.empty()) return false;
  if (!requireFile) return true;
  // One clip with a file on disk is enough; the others may be missing.
  for (const CClipInfoPtr& clip : selected)
    if (clip && clip->MediaFileExists(clip->GetMediaFilePath(), false)) return true;
  return false;
}

// ---- the player ----

void App::LoadClipIntoPlayer(const CClipInfoPtr& clip) {
  if (!clip) return;
  ClipMediaAccess& media = GetClipMediaAccess();
  // The path is set even while another source is active. Only the reload depends on the player
  // being the source, so PlayClip can load first and switch input afterwards.
  media.SetClipPath(clip->GetMediaFilePath());
  if (media.IsPlayerSourceActive()) media.ReloadClip();
}

void App::UnloadClipIfLoaded(const CClipInfoPtr& clip) {
  if (clip) UnloadPathIfLoaded(clip->GetMediaFilePath());
}

void App::UnloadPathIfLoaded(const std::u16string& path) {
  if (path.empty()) return;
  ClipMediaAccess& media = GetClipMediaAccess();
  // The error_code overload keeps a file system error from throwing; such an error counts as a
  // missing file and the player is left alone.
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(path)), ignored)) return;
  if (media.IsCurrentClipPath(path)) media.UnloadClip();
}

void App::PlayClip(const CClipInfoPtr& clip, bool allowUnplayable, bool) {
  ClipMediaAccess& media = GetClipMediaAccess();
  if (!clip || media.IsRecording()) return;
  // Tested before allowUnplayable, so a clip under analysis is refused even when the caller
  // accepts unplayable clips, as PlayPreviewClip does.
  if (clip->GetStatus() == Analyzing) {
    CUserNotification::Get()->PostMessage(
        Localize("$$$/App/UserMessages/Project/AnalyzingClipCantPlayWarning=The clip cannot be played while "
                 "generating alerts and audio peaks."),
        5.0, CUserNotification::kOrdinary, 0, false);
    CUserNotification::Get()->QueueClear();
    return;
  }
  if (!clip->CanPlay(false) && !allowUnplayable) return;
  // A clip that was current before it could play (a take just recorded) is
  // not in the player yet.
  if (!media.IsCurrentClipPath(clip->GetMediaFilePath())) LoadClipIntoPlayer(clip);
  if (!media.IsPlayerSourceActive()) media.SelectPlayerInput();
  media.PlayRange(clip->GetPosition(), yulmediatypes::kTime_Invalid);
  NotifyPlaybackRequested();
}

void App::PlayPreviewClip() {
  if (!previewClip_) return;
  // A local reference keeps the clip alive even if previewClip_ changes during the calls below.
  const CClipInfoPtr preview = previewClip_;
  LoadClipIntoPlayer(preview);
  if (!preview->CanPlay(false)) {
    CUserNotification::Get()->PostMessage(
        Localize("$$$/App/UserMessages/Project/NoAudioPreviewWarning=Video preview only. To play back clips "
                 "with audio, import into project."),
        10.0, CUserNotification::kError, 0, false);
    CUserNotification::Get()->QueueClear();
  }
  // Passing true for allowUnplayable lets a preview without playable audio go on after the notice
  // above.
  PlayClip(preview, true, true);
}

bool App::ReleaseSelectedClipIfUnsaved(bool) {
  // Returns true only if the player was released, which needs a selected clip in one of the
  // NeedsSaving states.
  if (!selectedClip_ || !NeedsSaving(*selectedClip_)) return false;
  ClipMediaAccess& media = GetClipMediaAccess();
  media.StopPlayer();
  media.UnloadClip();
  return true;
}

// ---- analysis and media information ----

std::int32_t App::StartClipAnalysis() {
  std::vector<CClipInfoPtr> selected;
  GetSelectedClips(selected);
  ClipMediaAccess& media = GetClipMediaAccess();
  for (const CClipInfoPtr& clip : selected) {
    if (!clip) continue;
    const std::uint32_t status = clip->GetStatus();
    if (status != OnlineAnalyzed && status != Analyzing) continue;
    UnloadClipIfLoaded(clip);
    // The map's shared pointer keeps the clip alive while the analysis holds the raw pointer
    // passed on the next line. Selecting the same clip again overwrites its entry instead of
    // adding another.
    analysedClips_[clip.get()] = clip;
    media.AnalyzeFile(clip->GetMediaFilePath(), clip->GetAnalysisPosition(), clip.get());
  }
  return 0;
}

std::int32_t App::StopClipAnalysis() {
  ClipMediaAccess& media = GetClipMediaAccess();
  // Stopping covers the clips of every bin, unlike starting, which takes the selection.
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) {
      const CClipInfoPtr clip = bin->GetClipAt(i);
      if (clip && clip->MediaFileExists(clip->GetMediaFilePath(), false))
        media.StopAnalysis(clip->GetMediaFilePath());
    }
  return 0;
}

std::int32_t App::RequestClipMediaInfo(const CClipInfoPtr& clip, bool urgent) {
  if (!clip) return kFail;
  const std::uint32_t status = clip->GetStatus();
  // A return of 0 means only that the request was passed on; the information comes later through
  // OnClipMediaReady. Null clips, other states and missing files fail without a request.
  if (status != Online && status != OnlineAnalyzed && status != Analyzing) return kFail;
  const std::u16string path = clip->GetMediaFilePath();
  if (!clip->MediaFileExists(path, false)) return kFail;
  GetClipMediaAccess().RequestImporter(path, urgent);
  return 0;
}

void App::CancelClipMediaTasks(const boost::shared_ptr<CClipInfo>& clip) {
  // Null is accepted, so CancelAllClipMediaTasks can pass on whatever a bin returns.
  if (clip) CancelMediaTasksForPath(clip->GetMediaFilePath());
}

void App::CancelMediaTasksForPath(const std::u16string& path) {
  if (!path.empty()) GetClipMediaAccess().CancelPathTasks(path);
}

void App::CancelAllClipMediaTasks() {
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) CancelClipMediaTasks(bin->GetClipAt(i));
}

}  // namespace kelvra::ui

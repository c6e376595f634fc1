// What the Field Monitor and its views ask of the application: the clip it
// monitors, clips by media path, the live source, the recorder's
// flagged-frames option and the HDV live-decoding settings.
#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "com/Result.h"
#include "model/CClipBin.h"
#include "model/Localize.h"

namespace kelvra::ui {

namespace {

// The device kind whose recorder can keep flagged frames only.
constexpr std::int32_t kFlaggingDevice = 4;
constexpr std::int32_t kFail = com::E_FAIL;

}  // namespace

// Looks at the selected clip first, then the project's bin, then the services, and returns the
// first match. Paths must be equal character for character.
CClipInfoPtr App::FindClipByPath(const std::u16string& path) {
  if (path.empty()) return nullptr;
  if (selectedClip_ && selectedClip_->GetMediaFilePath() == path) return selectedClip_;
  if (projectBin_ != nullptr) {
    for (std::int32_t i = 0; i < projectBin_->GetClipCount(); ++i) {
      CClipInfoPtr clip = projectBin_->GetClipAt(i);
      if (clip && clip->GetMediaFilePath() == path) return clip;
    }
  }
  return services_->FindClipByPath(path);
}

// Gives no clip, one, or two: FindClipByPath stops at its first match, so when that is the preview
// clip the bin is asked for an imported clip of the same file as well.
std::vector<CClipInfoPtr> App::ClipsOfMediaPath(const std::u16string& path) {
  std::vector<CClipInfoPtr> clips;
  if (CClipInfoPtr found = FindClipByPath(path)) clips.push_back(found);
  if (clips.empty() || clips.front() != previewClip_ || projectBin_ == nullptr) return clips;
  if (CClipInfoPtr imported = projectBin_->GetClipAt(FindClipIndexByMediaPath(path)))
    if (imported != previewClip_) clips.push_back(imported);
  return clips;
}

// With notify the selection handler takes over; without it both members are set directly, and a
// null clip clears them.
void App::SetCurrentClip(const CClipInfoPtr& clip, bool notify) {
  if (clip) SetAppFrameRateFromClip(*clip);
  if (notify) {
    OnClipSelectionChanged(clip, true);
    return;
  }
  currentClip_ = clip;
  selectedClip_ = clip;
}

void App::ReloadCurrentClip() {
  if (!selectedClip_ || !services_->IsPlayerSourceActive() || !selectedClip_->CanPlay(true)) return;
  services_->ReloadPlayerClip();
  // Puts the reloaded clip back at its stored position.
  services_->SeekPlayer(selectedClip_->GetPosition());
}

void App::SeekToClipPosition(const CClipInfoPtr& clip) {
  if (clip) services_->SeekPlayer(clip->GetPosition());
}

// Returns 0 when a live device is there, else posts the error and returns E_FAIL. Input 0 stays
// selected either way.
std::int32_t App::ViewLiveSource() {
  services_->SelectInput(0);
  if (services_->HasLiveDeviceItem()) return 0;
  CUserNotification::Get()->PostMessage(
      Localize("$$$/App/UserMessages/DeviceMgmt/NoVideoInputFoundError=No video input available."), 8.0,
      CUserNotification::kError, 0, false);
  return kFail;
}

void App::SetRemoveFlaggedFrames(bool remove) {
  // The wish counts only for a device of kind 4; for others false is sent, so the call must be
  // repeated when the device changes.
  services_->SetRemoveFlaggedFrames(remove && services_->GetLiveDeviceKind() == kFlaggingDevice);
}

void App::ApplyMPEGDecompressionSettings(bool firstOnly) {
  const std::uint32_t frames = MPEGDecompFramesDisplayed.Get();
  const bool half = MPEGDecompResolution.Get() == 1;
  // 1 skips B frames, 2 skips B and P frames; 0, 3 or more skip none.
  const bool skipB = frames == 1 || frames == 2;
  const bool skipP = frames == 2;
  services_->ApplyMPEGDecompressionSettings(half, skipB, skipP, firstOnly);
}

}  // namespace kelvra::ui

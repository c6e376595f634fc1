// Shot and take placeholders made, stamped, cleared and removed by hand:
// each operation is one undo step, reached from its command, the Project
// panel's row menu and, for three, its toolbar.
#include <cmath>

#include "Source/UI/App.h"
#include "Source/UI/ClipListPanelAccess.h"
#include "model/Localize.h"
#include "model/UndoRedoClipClearRecordDate.h"
#include "model/UndoRedoClipDelete.h"
#include "model/UndoRedoClipUpdateRecordDate.h"
#include "model/UndoRedoMgr.h"

namespace kelvra::ui {

namespace {

// Opens the operation's undo group and closes it however the work ends.
class UndoStep {
 public:
  explicit UndoStep(const char* label) { UndoRedoMgr::Get()->BeginUndoGroup(Localize(label)); }
  ~UndoStep() { UndoRedoMgr::Get()->EndUndoGroup(); }
  UndoStep(const UndoStep&) = delete;
  UndoStep& operator=(const UndoStep&) = delete;
};

}  // namespace

void App::AddShotPlaceholder() {
  UndoStep step("$$$/ClipList/RowContextMenu/NewShot=Add Shot Placeholder");
  CreatePlaceholderClip(false, 1, nullptr, false, true);
  LogUsageEvent("Project", "Placeholder", "Add Shot Placeholder", 0, 0);
}

void App::AddTakePlaceholder() {
  const CClipInfoPtr selected = GetSelectedClip();
  if (!selected) return;
  UndoStep step("$$$/ClipList/RowContextMenu/NewTakeFromSelected=Add Take Placeholder");
  CreatePlaceholderClip(true, -1, selected, false, true);
  LogUsageEvent("Project", "Placeholder", "Add Take Placeholder", 0, 0);
}

void App::DuplicatePlaceholder() {
  const CClipInfoPtr selected = GetSelectedClip();
  if (!selected) return;
  UndoStep step("$$$/ClipList/RowContextMenu/NewCopiedShot=Make Duplicate Placeholder");
  duplicating_ = true;
  // Order values are 32-bit floats: above 16,384 a step of 0.01 is lost,
  // so the duplicate takes at least the next value above its source's.
  const float source = selected->GetSequence();
  duplicateSequence_ =
      std::max(static_cast<double>(source + 0.01f), static_cast<double>(std::nextafter(source, INFINITY)));
  CreatePlaceholderClip(true, 1, selected, false, true);
  duplicating_ = false;
  LogUsageEvent("Project", "Placeholder", "Make Duplicate", 0, 0);
}

std::int32_t App::TimestampPlaceholders() {
  std::vector<CClipInfoPtr> clips;
  GetSelectedClips(clips);
  if (clips.empty()) return 0;
  {
    UndoStep step(clips.size() == 1 ? "$$$/ClipList/RowContextMenu/SetRecordDate=Timestamp"
                                    : "$$$/ClipList/RowContextMenu/SetRecordDates=Timestamps");
    for (const CClipInfoPtr& clip : clips) {
      if (!clip) continue;
      CClipInfoPtr target = clip;
      // Anything but a plain placeholder gets a new stamped placeholder
      // after it: a new shot, or with Record Takes on the next take.
      if (clip->GetStatus() != Placeholder)
        target = CreatePlaceholderClip(true, RecordingMode.Get() == 0 ? 1 : -1, clip, false, false);
      if (target) UndoRedoMgr::Get()->Execute(new UndoRedoClipUpdateRecordDate(this, target));
    }
    SaveModifiedClips();
    LogUsageEvent("Project", "Placeholder", "Time-stamp", 0, 0);
  }
  return 0;
}

std::int32_t App::ClearTimestamps() {
  std::vector<CClipInfoPtr> clips;
  GetSelectedClips(clips);
  if (clips.empty()) return 0;
  {
    UndoStep step(clips.size() == 1 ? "$$$/ClipList/RowContextMenu/ClearRecordDate=Clear Timestamp"
                                    : "$$$/ClipList/RowContextMenu/ClearRecordDates=Clear Timestamps");
    for (const CClipInfoPtr& clip : clips)
      if (clip && clip->GetStatus() == TimestampedPlaceholder)
        UndoRedoMgr::Get()->Execute(new UndoRedoClipClearRecordDate(this, clip));
    SaveModifiedClips();
    LogUsageEvent("Project", "Placeholder", "Clear Time-stamp", 0, 0);
  }
  return 0;
}

void App::RemoveSelectedClips() {
  ClipListPanelAccess* panel = GetClipListPanel();
  if (panel == nullptr) return;
  const std::vector<CClipInfoPtr> clips = panel->GetSelectedClips();
  if (clips.empty()) return;
  panel->SetImmediateLayout(false);
  bool media = false;
  for (const CClipInfoPtr& clip : clips) {
    if (!clip) continue;
    if (clip->IsRecording()) {
      ShowStopAlert(
          Localize("$$$/App/UserMessages/DeleteClip/InvalidSelectionMsgTitle=Invalid clip selection"),
          Localize("$$$/App/UserMessages/DeleteClip/InvalidSelectionMsgText=Cannot delete clip while it is "
                   "recording."));
      panel->LayoutAfterInsertRow();
      return;
    }
    const std::uint32_t s = clip->GetStatus();
    media |= s == Online || s == OnlineAnalyzed || s == OfflineAnalyzed || s == Analyzing;
  }
  const std::int32_t first = panel->FindClipRow(clips.front());
  panel->DeselectAll();
  ClearClipSelection();
  {
    UndoStep step(clips.size() == 1 ? "$$$/UndoRedo/ClipEvent/ProjectClipList/RemoveClip=Remove Clip"
                                    : "$$$/UndoRedo/ClipEvent/ProjectClipList/RemoveClips=Remove Clips");
    for (const CClipInfoPtr& clip : clips)
      if (clip) UndoRedoMgr::Get()->Execute(new UndoRedoClipDelete(this, clip));
  }
  if (first >= 0) panel->SelectRowAt(std::max(first - 1, 0), true);
  panel->LayoutAfterInsertRow();
  if (media) RefreshProjectMediaFileList();
}

}  // namespace kelvra::ui

// Shot and take placeholders made, stamped, cleared and removed by hand:
// each operation is one undo step, reached from its command, the Project
// panel's row menu and, for three, its toolbar.
#include <algorithm>
#include <cmath>

#include "Source/UI/App.h"
#include "Source/UI/ClipListPanelAccess.h"
#include "Source/UI/Dialogs/MultiplePlaceholdersDialog.h"
#include "model/Localize.h"
#include "model/UndoRedoClipClearRecordDate.h"
#include "model/UndoRedoClipDelete.h"
#include "model/UndoRedoClipUpdateRecordDate.h"
#include "model/UndoRedoMgr.h"
#include "yului/utility/ResourceManager.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/utility/Resources.h"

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

void App::BreakOutScene() {
  yului::ui::UI_Node* window = GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr;
  boost::intrusive_ptr<MultiplePlaceholdersDialog> dialog(new MultiplePlaceholdersDialog(window));
  // The dialog puts the counts back itself when it is not answered OK.
  if (dialog->RunModal() != 1) return;
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  if (resources != nullptr) resources->SetCursor(yului::utility::ResourceManager::kCursorBusy);
  BreakOutSelectedItems();
  if (resources != nullptr) resources->SetCursor(yului::utility::ResourceManager::kCursorNormal);
}

void App::BreakOutSelectedItems() {
  ClipListPanelAccess* panel = GetClipListPanel();
  // The creation order: close-ups first, then wide, medium wide, medium and
  // extreme wide.
  const struct {
    std::uint32_t count;
    const char16_t* size;
  } groups[] = {
      {PlaceholdersUnspecified.Get(), u""}, {PlaceholdersExtremeCU.Get(), u"ECU"},
      {PlaceholdersMediumCU.Get(), u"MCU"}, {PlaceholdersCU.Get(), u"CU"},
      {PlaceholdersWide.Get(), u"WS"},      {PlaceholdersMediumWide.Get(), u"MWS"},
      {PlaceholdersMedium.Get(), u"MS"},    {PlaceholdersExtremeWide.Get(), u"EWS"},
  };
  // An edited preferences file may hold any count: the dialog offers 0 to
  // 100, and more would make rows without end.
  const auto clamped = [](std::uint32_t count) { return std::min<std::uint32_t>(count, 100); };
  std::uint32_t total = 0;
  for (const auto& group : groups) total += clamped(group.count);
  const float step = total < 100 ? 0.01f : 0.001f;
  if (panel != nullptr) panel->SetImmediateLayout(false);
  const std::u16string userShotSize = DefaultShotSize.Get();
  {
    UndoStep undo("$$$/ClipList/RowContextMenu/MultipleNewCopiedShots=Break Out Scene...");
    duplicating_ = true;
    std::vector<CClipInfoPtr> clips;
    GetSelectedClips(clips);
    for (const CClipInfoPtr& item : clips) {
      if (!item) continue;
      float sequence = item->GetSequence();
      CClipInfoPtr reference = item;
      for (const auto& group : groups) {
        DefaultShotSize = std::u16string(group.size);
        for (std::uint32_t n = 0; n < clamped(group.count); ++n) {
          // Order values are 32-bit floats: far up a step rounds away, so
          // each new value is at least the next one above the last.
          sequence = std::max(sequence + step, std::nextafter(sequence, INFINITY));
          duplicateSequence_ = sequence;
          reference = CreatePlaceholderClip(true, 1, reference, true, false);
        }
      }
    }
    DefaultShotSize = userShotSize;
    duplicating_ = false;
    LogUsageEvent("Project", "Placeholder", "Break Out Scene", 0, 0);
  }
  SaveModifiedClips();
  if (panel != nullptr) panel->LayoutAfterInsertRow();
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

// The Project panel's commands, its flyout menu, the row menu, double
// clicks and the metadata commands that work on whole clips.
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/ClipMediaAccess.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "model/ClipLocator.h"
#include "model/Localize.h"
#include "model/UndoRedoMgr.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/ui/PopupMenu.h"
#include "yului/utility/OS_Menu.h"

namespace kelvra::ui {

namespace {

// Turns command numbers from menus, keys and the row menu into actions on the panel's selection,
// its current row or the application. OnCommand carries a command out, while UpdateCommandState
// answers whether it is enabled or checked. The row menu works out its own enabling from the
// selected clips and then sends the choice to a panel method, to OnCommand or to the application.
// Copy Metadata and Move from this Shot merely remember a clip in a member, which the matching
// paste or move uses later.
void LogUsage(const char* category, const char* action, const char* label) {
  if (App* app = App::Get()) app->LogUsageEvent(category, action, label, 0, 0);
}

// The sizes of the flyout's Thumbnail/Row Size entries, in menu order.
struct SizeCommand {
  std::int32_t command;
  // The value given to SetThumbnailSize, and compared with GetThumbnailSize to place the check
  // mark.
  std::int32_t size;
  // Goes to the usage log; the menu shows the text below instead.
  const char* usage;
  const char* text;
};
// One table serves OnCommand, UpdateCommandState and the flyout. The wrap-around in the next and
// previous thumbnail commands has the limits 0 and 3 written out, so a further size needs a change
// there as well.
constexpr SizeCommand kSizes[] = {
    {command::kProjectThumbnailsSmallest, 0, "Smallest",
     "$$$/ShotListPanel/FlyoutMenu/ThumbnailSize/None_Smallest=Smallest"},
    {command::kProjectThumbnailsSmall, 1, "Small", "$$$/ShotListPanel/FlyoutMenu/ThumbnailSize/Small=Small"},
    {command::kProjectThumbnailsMedium, 2, "Medium",
     "$$$/ShotListPanel/FlyoutMenu/ThumbnailSize/Medium=Medium"},
    {command::kProjectThumbnailsLarge, 3, "Larg", "$$$/ShotListPanel/FlyoutMenu/ThumbnailSize/Large=Large"},
};

// Statuses 4, 6 and 8 count here. The row menu uses this to withhold moving; its test for resuming
// accepts just 4 and 8.
bool Analysed(const CClipInfo& clip) {
  const std::uint32_t s = clip.GetStatus();
  return s == 4 || s == 6 || s == 8;
}

// Whether a text field of the program's has the keyboard focus: the keys
// are then its own.
bool TextFieldHasFocus(yului::ui::UI_Node& inWindow) {
  return dynamic_cast<const yului::controls::UI_TextEdit*>(inWindow.UI_GetFocusedNode()) != nullptr;
}

}  // namespace

// The order of the tests matters. The clipboard commands come before the focus test because they
// are meant for a focused text field, and they count as handled even when no editor is open.
bool ClipList_TabPanel::OnCommand(std::int32_t command) {
  // Cut, copy and paste belong to an open cell editor.
  if (command == command::kEditCut || command == command::kEditCopy || command == command::kEditPaste) {
    EditInOpenEditor(command);
    return true;
  }
  // False leaves the command unhandled, so that Remove, for example, does not take clips away
  // while someone is typing.
  if (TextFieldHasFocus(*this)) return false;
  // Taken before any command acts, so it holds the size from before a thumbnail command changes
  // it.
  previousThumbnailSize_ = GetThumbnailSize();
  switch (command) {
    case command::kProjectNewShotPlaceholder:
      if (App* app = App::Get()) app->AddShotPlaceholder();
      return true;
    case command::kProjectDuplicatePlaceholder:
      if (App* app = App::Get()) app->DuplicatePlaceholder();
      return true;
    case command::kProjectNewTakePlaceholder:
      if (App* app = App::Get()) app->AddTakePlaceholder();
      return true;
    case command::kProjectRemove:
      if (App* app = App::Get()) app->RemoveSelectedClips();
      return true;
    case command::kProjectSelectColumns:
      ShowColumnSelectionDialog();
      return true;
    case command::kProjectCopyMetadata:
      CopyMetadata();
      return true;
    case command::kProjectPasteMetadata:
      PasteMetadata();
      return true;
    case command::kProjectMoveFrom:
      MoveFrom();
      return true;
    case command::kProjectMoveTo:
      MoveTo();
      return true;
    case command::kProjectRenumberOrder:
      Resequence();
      return true;
    case command::kProjectInPlaceEdit:
      BeginInPlaceEdit(current_.get());
      return true;
    case command::kProjectBreakOutScene:
      if (App* app = App::Get()) app->BreakOutScene();
      return true;
    case command::kProjectLinkMedia:
      LinkMediaForSelection();
      return true;
    // Steps round in a ring: from size 3 the next is 0, and below from 0 the previous is 3. The
    // thumbnail commands return false even after acting, so the result does not tell whether the
    // size changed.
    case command::kProjectNextThumbnail:
      SetThumbnailSize(GetThumbnailSize() == 3 ? 0 : GetThumbnailSize() + 1);
      return false;
    case command::kProjectPreviousThumbnail:
      SetThumbnailSize(GetThumbnailSize() == 0 ? 3 : GetThumbnailSize() - 1);
      return false;
    case command::kProjectPreviousClip:
      MoveCurrentRow(-1);
      return true;
    case command::kProjectNextClip:
      MoveCurrentRow(1);
      return true;
    case command::kProjectRecordTakes:
      RecordTakesCommand();
      return true;
    case command::kProjectSetPosterFrame:
      SetPosterFrame();
      return true;
    default:
      break;
  }
  // Reached by commands the switch does not list; the size entries are looked up in the table.
  for (const SizeCommand& size : kSizes)
    if (size.command == command) {
      StepThumbnailSize(size.size, size.usage);
      return false;
    }
  return false;
}

// The result says whether the panel knows the command, and enabled carries the answer itself. The
// checked flag is written for the size entries alone, so for other commands it keeps the caller's
// value.
bool ClipList_TabPanel::UpdateCommandState(std::int32_t command, bool& enabled, bool& checked) {
  // Without a tree the count is 0, which disables the commands that need a selection.
  const std::int32_t n = tree_ ? static_cast<std::int32_t>(tree_->GetSelectedRows().size()) : 0;
  switch (command) {
    case command::kEditCut:
      enabled = CanCutInEditor();
      return true;
    case command::kEditCopy:
      enabled = CanCopyInEditor();
      return true;
    case command::kEditPaste:
      enabled = CanPasteInEditor();
      return true;
    case command::kProjectNewShotPlaceholder:
    case command::kProjectMoveFrom:
    case command::kProjectMoveTo:
    case command::kProjectRenumberOrder:
    case command::kProjectInPlaceEdit:
    case command::kProjectSelectColumns:
    case command::kProjectNextThumbnail:
    case command::kProjectPreviousThumbnail:
    case command::kProjectRecordTakes:
      enabled = true;
      return true;
    case command::kProjectDuplicatePlaceholder:
    case command::kProjectNewTakePlaceholder:
    case command::kProjectCopyMetadata:
      enabled = n == 1;
      return true;
    case command::kProjectPasteMetadata:
    case command::kProjectLinkMedia:
    case command::kProjectBreakOutScene:
      enabled = n > 0;
      return true;
    case command::kProjectRemove: {
      // One recording clip among those selected is enough to disable Remove for the whole
      // selection.
      bool recording = false;
      for (const CClipInfoPtr& clip : GetSelectedClips()) recording |= clip && clip->IsRecording();
      // A text field of the panel's (the search band, a cell edit) keeps
      // the key: Remove is not the panel's then.
      enabled = UI_HasKeyboardFocus() && !TextFieldHasFocus(*this) && n > 0 && !recording;
      return true;
    }
    case command::kProjectPreviousClip:
      // With no current row the command stays enabled, since MoveCurrentRow then goes to the last
      // row. On row 0 there is nothing before it.
      enabled = !current_ || FindClipRow(current_->GetClip()) != 0;
      return true;
    case command::kProjectNextClip:
      // No current row counts as -1, so the test becomes 0 < count and one row is enough. With 5
      // rows, row 3 gives 4 < 5 and is enabled, while row 4 gives 5 < 5 and is not.
      enabled = (current_ ? FindClipRow(current_->GetClip()) : -1) + 1 < CountRows(true);
      return true;
    case command::kProjectSetPosterFrame:
      enabled = CanSetPosterFrame();
      return true;
    default:
      break;
  }
  for (const SizeCommand& size : kSizes)
    if (size.command == command) {
      enabled = true;
      checked = GetThumbnailSize() == size.size;
      return true;
    }
  return false;
}

void ClipList_TabPanel::StepThumbnailSize(std::int32_t size, const char* usageLabel) {
  SetThumbnailSize(size);
  LogUsage("Project Panel", "Thumnail/Row Size", usageLabel);
}

// Switches the mode between 0 and 1 and brings the check box into line. From 1 it goes to 0 and
// logs shot recording; from 0 it goes to 1 and logs take recording.
void ClipList_TabPanel::RecordTakesCommand() {
  const std::uint32_t mode = recordingMode_.Get();
  // Any other mode is left untouched, since the toggle below would turn it into 1.
  if (mode != 0 && mode != 1) return;
  recordingMode_ = mode == 1 ? 0u : 1u;
  if (recordTakes_) recordTakes_->SetValue(mode == 1 ? 0 : 1);
  LogUsage("Project", "Recording Mode", mode == 1 ? "Shot-Recording Mode" : "Take-Recording Mode");
}

// Moves without wrapping round. With 5 rows and no current one, -1 leads to row 4 and +1 to row 0;
// from row 4, +1 gives 5 and nothing happens.
void ClipList_TabPanel::MoveCurrentRow(int step) {
  if (!tree_) return;
  const std::int32_t count = CountRows(true);
  const std::int32_t at = current_ ? FindClipRow(current_->GetClip()) : -1;
  const std::int32_t target = at < 0 ? (step < 0 ? count - 1 : 0) : at + step;
  // Also covers an empty list: the target is then -1 or 0, and both are out of range for a count
  // of 0.
  if (target < 0 || target >= count) return;
  SelectRowAt(target, true);
}

void ClipList_TabPanel::PopulateFlyoutMenu(yului::utility::OS_Menu& menu) {
  menu.AddSeparator();
  menu.AddItem(Localize("$$$/ShotListPanel/FlyoutMenu/SelectColumns=Metadata Display..."),
               command::kProjectSelectColumns);
  auto sizes = std::make_shared<yului::utility::OS_Menu>();
  for (const SizeCommand& size : kSizes)
    sizes->AddItem(Localize(size.text), static_cast<std::uint32_t>(size.command), true,
                   GetThumbnailSize() == size.size);
  menu.AddSubMenu(Localize("$$$/ShotListPanel/FlyoutMenu/ThumbnailSize=Thumbnail/Row Size"), sizes);
  menu.AddSeparator();
  menu.AddItem(Localize("$$$/FieldMonitor/FlyoutMenu/ReNumberSequence=Renumber Order Column"),
               command::kProjectRenumberOrder);
}

// Reports the command as done whatever OnCommand returns, as the thumbnail sizes return false
// there after acting.
bool ClipList_TabPanel::DoFlyoutMenuCommand(std::uint32_t command) {
  OnCommand(static_cast<std::int32_t>(command));
  return true;
}

// ---- the row menu

yului::utility::OS_Menu ClipList_TabPanel::BuildRowMenu() {
  // Reads the selection and current_ as they stand, so the caller must settle the selection first.
  const std::vector<CClipInfoPtr> clips = GetSelectedClips();
  const std::size_t n = clips.size();
  const bool current = current_ != nullptr;
  // Flags that must hold for each clip start true and are and-ed; those that one clip can satisfy
  // start false and are or-ed. With nothing selected the first kind stays true, which is why the
  // entries also test current or n.
  bool movable = current, noneAnalysed = true, resumable = false, timestamped = false, noneRecording = true;
  for (const CClipInfoPtr& clip : clips) {
    if (!clip) continue;
    // A clip whose shot GUID is its own GUID cannot be moved, and one such clip disables the entry
    // for the selection.
    movable &= clip->GetShotGUID() != clip->GetGUID() && !Analysed(*clip);
    noneAnalysed &= !Analysed(*clip);
    const std::uint32_t s = clip->GetStatus();
    // Analysis can go on while its position lies before the start of the last frame. With a
    // duration of 100 and frames of 1, position 98 can be resumed and 99 cannot.
    resumable |=
        (s == 4 || s == 8) && clip->GetAnalysisPosition() < clip->GetDuration() - clip->GetFrameDuration();
    timestamped |= clip->IsTimestampedPlaceholder();
    noneRecording &= !clip->IsRecording();
  }
  yului::utility::OS_Menu menu;
  const auto item = [&](const char* key, std::uint32_t id, bool enabled) {
    menu.AddItem(Localize(key), id, enabled);
  };
  item("$$$/ClipList/RowContextMenu/NewShot=Add Shot Placeholder", command::kProjectNewShotPlaceholder, true);
  item("$$$/ClipList/RowContextMenu/NewCopiedShot=Make Duplicate Placeholder",
       command::kProjectDuplicatePlaceholder, n <= 1 && current);
  item("$$$/ClipList/RowContextMenu/MultipleNewCopiedShots=Break Out Scene...",
       command::kProjectBreakOutScene, n >= 1);
  item("$$$/ClipList/RowContextMenu/NewTakeFromSelected=Add Take Placeholder",
       command::kProjectNewTakePlaceholder, n <= 1 && current);
  item("$$$/ClipList/RowContextMenu/SetPosterFrame=Set Poster Frame", command::kProjectSetPosterFrame,
       CanSetPosterFrame());
  menu.AddSeparator();
  item("$$$/ClipList/RowContextMenu/CopySelected=Copy Metadata", command::kProjectCopyMetadata,
       n <= 1 && current);
  item("$$$/ClipList/RowContextMenu/PasteSelected=Paste Metadata", command::kProjectPasteMetadata, n > 0);
  item("$$$/ClipList/RowContextMenu/CopyTakeToAnotherShot=Move from this Shot", command::kProjectMoveFrom,
       movable);
  item("$$$/ClipList/RowContextMenu/PasteTakeToAnotherShot=Move to this Shot ", command::kProjectMoveTo,
       n <= 1 && noneAnalysed && current);
  menu.AddSeparator();
  // The wording follows the number of selected clips, but the command is the same for one or
  // several.
  item(n > 1 ? "$$$/ClipList/RowContextMenu/TimestampClipPlaceholders=Timestamp Placeholders"
             : "$$$/ClipList/RowContextMenu/TimestampClipPlaceholder=Timestamp Placeholder",
       command::kProjectTimestampPlaceholder, current);
  item(n > 1 ? "$$$/ClipList/RowContextMenu/ClearTimestamps=Clear Timestamps"
             : "$$$/ClipList/RowContextMenu/ClearTimestamp=Clear Timestamp",
       command::kProjectClearTimestamps, timestamped);
  menu.AddSeparator();
  item("$$$/ClipList/RowContextMenu/StartClipAnalysis=Generate Alerts and Audio Peaks",
       command::kProjectStartResumeClipAnalysis, resumable);
  menu.AddSeparator();
  item("$$$/ClipList/RowContextMenu/RemoveSelected=Remove", command::kProjectRemove,
       noneRecording && current);
  menu.AddSeparator();
  item("$$$/ClipList/RowContextMenu/LocateOfflineClips=Link Media...", command::kProjectLinkMedia, n > 0);
  return menu;
}

// Settles the selection before the menu is built: a click on empty space clears it, a click on an
// unselected row selects that row, and a click inside the selection leaves it whole so that the
// command applies to all of it.
bool ClipList_TabPanel::OnRowContextMenu(ClipListItem* row, yului::ui::PointF point) {
  if (!tree_) return true;
  if (row == nullptr)
    DeselectAll();
  else if (!row->IsSelected())
    tree_->SelectRow(row, false);
  const yului::utility::OS_Menu menu = BuildRowMenu();
  const std::uint32_t chosen = yului::ui::UI_DoPopupMenu(menu, tree_.get(), {point.x, point.y, 1, 1});
  // A result of 0 means nothing was chosen. The entry is looked up again so that a disabled one is
  // never carried out.
  const yului::utility::OS_Menu::Item* entry = chosen != 0 ? menu.FindCommand(chosen) : nullptr;
  if (entry == nullptr || !entry->enabled) return true;
  App* app = App::Get();
  // Copying, pasting and moving are called directly and so skip the text-field test in OnCommand;
  // the group further down goes through it.
  switch (chosen) {
    case command::kProjectCopyMetadata:
      CopyMetadata();
      break;
    case command::kProjectPasteMetadata:
      PasteMetadata();
      break;
    case command::kProjectMoveFrom:
      MoveFrom();
      break;
    case command::kProjectMoveTo:
      MoveTo();
      break;
    case command::kProjectStartResumeClipAnalysis:
      if (app != nullptr) app->StartClipAnalysis();
      break;
    case command::kProjectNewShotPlaceholder:
    case command::kProjectDuplicatePlaceholder:
    case command::kProjectNewTakePlaceholder:
    case command::kProjectRemove:
    case command::kProjectLinkMedia:
    case command::kProjectBreakOutScene:
    case command::kProjectSetPosterFrame:
      OnCommand(static_cast<std::int32_t>(chosen));
      break;
    default:
      // Placeholders, timestamps, removal and linking are the
      // application's shot-list operations, reached by their commands.
      if (app != nullptr) app->OnCommand(static_cast<std::int32_t>(chosen));
      break;
  }
  return true;
}

// ---- clicks

void ClipList_TabPanel::OnRowDoubleClick(ClipListItem* row) {
  // A second click that opened no row first (the first one went into an
  // editor) is no double click on the row.
  if (!slowClickPending_) return;
  // The waiting timer would otherwise make the row current a second time after the double click
  // has been dealt with.
  CancelSlowClick();
  App* app = App::Get();
  if (row == nullptr) {
    current_.reset();
    if (app != nullptr) app->ClearClipSelection();
    SetToolbarEnablement();
    return;
  }
  current_ = row;
  const CClipInfoPtr clip = row->GetClip();
  if (clip && clip->GetEditable() == 3) PostStatusText("$$$/ShotList/FileOffline=The file is offline");
  if (app != nullptr && clip) {
    app->OnClipSelectionChanged(clip, false);
    // A playable clip starts at once. For another, its media information is requested and
    // playWhenChanged_ is set beforehand, so that the flag is already in place should the answer
    // come during the call.
    if (clip->CanPlay(false)) {
      playWhenChanged_ = false;
      app->PlayClip(clip, false, false);
    } else {
      playWhenChanged_ = true;
      app->RequestClipMediaInfo(clip, true);
    }
  }
  SetToolbarEnablement();
}

// ---- media of the selected clips

void ClipList_TabPanel::LinkMediaForSelection() {
  const std::vector<CClipInfoPtr> clips = GetSelectedClips();
  App* app = App::Get();
  if (clips.empty() || app == nullptr) return;
  ClipLocator locator(app);
  if (clips.size() == 1)
    locator.Locate(clips.front(), false, true, true);
  else
    locator.LocateClips(clips, true, true);
  // Runs whatever the locator achieved, because its result is not looked at here.
  RefreshThumbnails(clips);
}

// Looks through the rows rather than the clips, so each row showing one of these clips is
// refreshed, and clips without a row are passed over.
void ClipList_TabPanel::RefreshThumbnails(const std::vector<CClipInfoPtr>& clips) {
  for (const RowP& row : AllRows())
    if (std::find(clips.begin(), clips.end(), row->GetClip()) != clips.end()) RefreshRow(*row);
  Redraw();
}

// ---- metadata of whole clips

void ClipList_TabPanel::CopyMetadata() {
  // Holds the clip, not a copy of its values, so edits made to it between copying and pasting are
  // pasted too. With no current row the earlier clip stays remembered.
  if (current_) copiedClip_ = current_->GetClip();
}

void ClipList_TabPanel::PasteMetadata() {
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  // Groups the pastes into the selected clips, so that they form one entry for undo.
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/Property/ClipInfo/MetadataCopied=Paste Metadata"));
  const std::vector<CClipInfoPtr> clips = GetSelectedClips();
  if (copiedClip_ && !clips.empty()) {
    // The source may itself be in the selection; it is skipped.
    for (const CClipInfoPtr& clip : clips)
      if (clip && clip != copiedClip_) clip->PasteMetadata(copiedClip_);
    LogUsage("Project Panel", "Metadata", "Paste Metadata");
  }
  undo->EndUndoGroup();
  Redraw();
}

// Nothing moves yet: the clip waits in moveClip_ until MoveTo names the shot.
void ClipList_TabPanel::MoveFrom() {
  if (current_) moveClip_ = current_->GetClip();
}

void ClipList_TabPanel::MoveTo() {
  if (!moveClip_ || GetSelectedClips().empty()) return;
  // The destination is the current row's clip, not the whole selection. A clip is not moved onto
  // itself.
  if (current_ && current_->GetClip() && current_->GetClip() != moveClip_)
    moveClip_->RelocateToShot(current_->GetClip());
  // The remembered clip serves once, even if no move took place; another move needs MoveFrom
  // again.
  moveClip_.reset();
  LogUsage("Project Panel", "Shot", "Move to this Shot");
  Redraw();
}

}  // namespace kelvra::ui

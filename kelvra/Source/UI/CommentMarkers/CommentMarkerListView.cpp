/*
 * Shows the comment markers of the one selected clip as a sortable list of times and texts, and
 * edits them through undoable commands. Notifications about the selection, the clip, its markers,
 * the player's position and the frame rate update clip_, selectionCount_ and currentTime_, from
 * which the rows, buttons and status label are drawn again. A row's time is the marker's own time
 * plus the clip's start time, so deleting, moving, editing and seeking subtract the start first.
 * editGuard_ is raised while a delete, a move or a text edit runs, so that notifications arriving
 * meanwhile do not rebuild rows still in use. The constructor loads the layout; BuildControls must
 * follow before the list and buttons exist.
 */
#include "Source/UI/CommentMarkers/CommentMarkerListView.h"

#include <QApplication>
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/CommentMarkers/CommentMarkerRules.h"
#include "Source/UI/LayoutNodes.h"
#include "Source/UI/ShortcutText.h"
#include "Source/UI/Utility.h"
#include "base/Clock.h"
#include "model/DefectVector.h"
#include "model/Localize.h"
#include "model/UndoRedoClipAddUserNote.h"
#include "model/UndoRedoClipDeleteUserNote.h"
#include "model/UndoRedoClipMoveUserNote.h"
#include "model/UndoRedoClipUpdateUserNote.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/CheckedCast.h"
#include "yulmediatypes/FrameRate.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_PictureSupplyMessage.h"
#include "yului/ui/CheckedNodeCast.h"
#include "yului/ui/KeyboardEvent.h"
#include "yului/ui/PopupMenu.h"
#include "yului/ui/Theme.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/OS_Menu.h"

namespace kelvra::ui {

namespace {

// Height of the status label above the list. The 48 that UI_SizeChanged takes off the list's
// height includes it (18 + 30 for the button strip), so the two have to change together.
constexpr float kHeader = 18;

}  // namespace

// ---- the edit field ----

bool CommentEditField::UI_DoKeyboardEvent(yului::ui::UI_Node* target, const yului::ui::KeyboardEvent& event) {
  // Return and Escape are taken here, ahead of the text edit, and count as handled even when the
  // list ignores them. Other keys, and events aimed at another node, go on to the base class.
  if (target == this && event.GetAction() == yului::ui::KeyboardEvent::kKeyDown) {
    const yului::ui::KeyboardCode code = event.GetCode();
    if (code == yului::ui::keycode::kReturn || code == yului::ui::keycode::kEnter) {
      // The list may remove this field from its cell during the call (EndCommentEdit); the guard
      // keeps the object alive until the handler has returned.
      yului::ui::UI_NodeGuard keep(this);
      // The last argument is the direction for moving on: 1 (Shift held) opens the row above after
      // storing, 0 the row below.
      list_->OnCommentEditChanged(*this, yului::controls::kChangeComplete, event.IsShift() ? 1 : 0);
      return true;
    }
    if (code == yului::ui::keycode::kEscape) {
      yului::ui::UI_NodeGuard keep(this);
      list_->OnCommentEditChanged(*this, yului::controls::kChangeAbandoned, 0);
      return true;
    }
  }
  return UI_TextEdit::UI_DoKeyboardEvent(target, event);
}

// ---- construction ----

CommentMarkerListView::CommentMarkerListView()
    : application_(appProps != nullptr ? appProps->application.Get() : nullptr),
      RevisionRights(QDGetAtom("RevisionRights", true), 0, application_) {
  // If the layout cannot be loaded or built, root_ stays empty and BuildControls returns at once.
  // The view then has no list and no buttons, which is why the other methods test tree_, section_,
  // insert_ and delete_ before use.
  std::vector<std::uint8_t> bytes;
  if (GetLayoutResources()->LoadResource("CommentMarkerListView", "xml", bytes)) {
    yului::ui::UI_NodeBuilder builder(bytes, "CommentMarkerListView");
    root_ = builder.Build(UI_GetDrawSupplier(), &nodes_);
  }
  if (root_) {
    root_->UI_Show(true);
    ChildPushBack(root_);
  }
  // Qt gives the double-click interval in milliseconds; one is added and the sum turned into
  // seconds, so 400 ms becomes 0.401. ClickArmed compares against it.
  clickInterval_ =
      (static_cast<double>(static_cast<unsigned>(QApplication::doubleClickInterval())) + 1) / 1000;
  if (application_ != nullptr) application_->Advise(this, 0, 0, 2);
  if (App* app = App::Get()) {
    app->AddAttachment(this);
    app->AddClipUIListener(this);
    app->AddTimecodeUIListener(this);
    app->AddKeyboardShortcutsUIListener(this);
  }
}

// The constructor handed out plain pointers to this view, so each registration has to be taken
// back here; one left behind would be called on a destroyed object.
CommentMarkerListView::~CommentMarkerListView() {
  if (application_ != nullptr) application_->Unadvise(this, 0, 2);
  if (App* app = App::Get()) {
    app->RemoveTimecodeUIListener(this);
    app->RemoveClipUIListener(this);
    app->RemoveKeyboardShortcutsUIListener(this);
    app->RemoveAttachment(this);
  }
}

// Looked up on each call instead of being kept, so callers must expect null when there is no App.
ClipMediaAccess* CommentMarkerListView::Media() const {
  App* app = App::Get();
  return app != nullptr ? &app->GetClipMediaAccess() : nullptr;
}

// Runs after the constructor has built the layout. The columns are appended before any row is
// made, because RebuildRows fills the cells by the column ids received here.
void CommentMarkerListView::BuildControls() {
  if (!root_) return;
  section_ = FindLayoutNode<yului::controls::UI_SectionView>(nodes_, "ID_SECTIONVIEW_MARKERLIST");
  tree_ = new yului::controls::UI_MultiColumnTree;
  if (section_) {
    boost::intrusive_ptr<yului::controls::UI_MultiColumnTreeHeaderRow> header(
        new yului::controls::UI_MultiColumnTreeHeaderRow);
    tree_->SetHeaderRow(header);
    timecodeColumn_ = header->AppendColumn(Localize("$$$/CommentMarkerView/TimecodeColumnName=Timecode"));
    commentColumn_ = header->AppendColumn(Localize("$$$/CommentMarkerView/CommentColumnName=Comment Text"));
    header->SetColumnWidth(timecodeColumn_, 100);
    header->SetColumnWidth(commentColumn_, 200);
    header->SetSortColumn(timecodeColumn_);
    header->SetSortDirection(true);
    tree_->SetWantsKeyboardFocus(true);
    tree_->SetRowHeight(23);
    tree_->UI_Show(true);
    ChildPushBack(tree_);
    section_->UI_Show(true);
    ChildPushBack(section_);
    // Gives the text a row is sorted by. It reads the row's own note and time, so both must be
    // current before SortTree runs; a row of another kind, or a time without a clip, sorts as
    // empty text.
    tree_->SetSortTextFunction(
        [this](const yului::controls::UI_MultiColumnTreeRow& row, std::uint32_t column) {
          const auto* marker = dynamic_cast<const CommentMarkerRow*>(&row);
          if (marker == nullptr) return std::u16string();
          if (column == commentColumn_) return marker->note;
          if (column != timecodeColumn_ || !clip_) return std::u16string();
          if (clip_->IsTimestampedPlaceholder()) {
            // Whole seconds, zero-padded so that the texts sort as numbers.
            std::string seconds = std::to_string(marker->time / yulmediatypes::kTicksPerSecond);
            // A 64-bit count has at most 19 digits, so 20 places are enough. Without the zeros
            // "10" would sort before "9"; padded, 9 ends in "09" and 10 in "10", which puts them
            // in number order.
            seconds.insert(0, seconds.size() < 20 ? 20 - seconds.size() : 0, '0');
            return std::u16string(seconds.begin(), seconds.end());
          }
          return ClipTimeText(*clip_, marker->time);
        });
    tree_->SetCellClickFunction([this](yului::controls::UI_MultiColumnTreeRow& row, std::uint32_t column) {
      if (auto* marker = dynamic_cast<CommentMarkerRow*>(&row)) OnRowClicked(*marker, column);
    });
    tree_->SetDoubleClickFunction([this](yului::controls::UI_MultiColumnTreeRow& row, std::uint32_t) {
      if (auto* marker = dynamic_cast<CommentMarkerRow*>(&row)) OnRowDoubleClicked(*marker);
    });
    tree_->SetContextMenuFunction(
        [this](yului::controls::UI_MultiColumnTreeRow* row, yului::ui::PointF point) {
          OnRowContextMenu(dynamic_cast<CommentMarkerRow*>(row), point);
        });
    tree_->SetSelectionChangedFunction([this] { OnRowsSelectionChanged(); });
    UI_SizeChanged(UI_GetLocalRectF());
    // The listener calls report later changes, so the selection that already exists is fetched
    // here. As in SelectionChanged, clip_ is set when exactly one clip is selected; with none or
    // several it is empty and selectionCount_ tells the two cases apart.
    std::vector<CClipInfoPtr> clips;
    if (App* app = App::Get()) app->GetSelectedClips(clips);
    selectionCount_ = static_cast<std::int32_t>(clips.size());
    clip_ = clips.size() == 1 ? clips.front() : CClipInfoPtr();
    if (clip_) currentTime_ = clip_->GetPosition();
    RebuildRows();
    tree_->SortTree();
    UpdateStatusLabel();
  }
  insert_ = FindLayoutNode<yului::controls::UI_PictureButton>(nodes_, "ID_BTN_INSERT");
  delete_ = FindLayoutNode<yului::controls::UI_PictureButton>(nodes_, "ID_BTN_DELETE");
  // Both buttons share one image callback and one change callback, which tell them apart by
  // comparing the message's node with insert_ and delete_. Either button may be absent from the
  // layout.
  for (const auto& button : {insert_, delete_}) {
    if (!button) continue;
    button->SetImageSupplyFunction(
        [this](yului::controls::UI_PictureSupplyMessage& message) { SupplyButtonImage(message); });
    button->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& message) { OnButtonChanged(message); });
    button->UI_Show(true);
  }
  UpdateTooltips();
  UpdateButtonStates();
}

// Places the label at the top, the list below it and the buttons at the lower right. In a view 200
// high the list runs from 18 to 170 and the buttons from 175 to 195. The list's height is held at
// 0 or more for views lower than 48.
void CommentMarkerListView::UI_SizeChanged(const yului::ui::RectF& r) {
  if (root_) root_->UI_SetLocalRectF(r);
  if (tree_ && section_) {
    section_->UI_SetLocalRectF({r.x, r.y, r.width, kHeader});
    tree_->UI_SetLocalRectF({r.x, r.y + kHeader, r.width, std::max(0.f, r.height - 48)});
  }
  if (insert_) insert_->UI_SetLocalRectF({r.x + r.width - 50, r.y + r.height - 25, 20, 20});
  if (delete_) delete_->UI_SetLocalRectF({r.x + r.width - 25, r.y + r.height - 25, 20, 20});
  UI_LayoutView::UI_SizeChanged(r);
}

// ---- rows and their refresh ----

std::vector<CommentMarkerRow*> CommentMarkerListView::Rows() const {
  // The marker rows in the order the tree gives them, which Return, delete and move use as
  // positions. The pointers are plain ones into the tree; do not keep them across RebuildRows,
  // which removes every row.
  std::vector<CommentMarkerRow*> rows;
  if (tree_)
    for (const auto& row : tree_->GetOpenedRows())
      if (auto* marker = dynamic_cast<CommentMarkerRow*>(row.get())) rows.push_back(marker);
  return rows;
}

std::vector<CommentMarkerRow*> CommentMarkerListView::SelectedRows() const {
  std::vector<CommentMarkerRow*> rows;
  for (CommentMarkerRow* row : Rows())
    if (row->IsSelected()) rows.push_back(row);
  return rows;
}

// Makes the rows anew from the clip's stored markers, or leaves the list empty unless exactly one
// clip is selected. The old rows go, and with them the selection and any open edit field, so
// callers that want a row selected must select it again. Sorting is left to the caller, as in
// RefreshAll.
void CommentMarkerListView::RebuildRows() {
  if (!tree_) return;
  tree_->RemoveAllRows();
  if (clip_ && selectionCount_ == 1) {
    std::vector<tagvault::UserDefectsTblStruct> markers;
    clip_->FillUserDefectRows(markers);
    std::vector<yului::controls::UI_MultiColumnTree::RowP> rows;
    const std::int64_t start = clip_->GetStartTime();
    for (const auto& marker : markers) {
      // Stored marker times count from the clip's start; the row holds the sum. With a start time
      // of 1000, a marker stored at 250 gets a row time of 1250, and the edits turn that back into
      // 250 to find it.
      boost::intrusive_ptr<CommentMarkerRow> row(new CommentMarkerRow(marker.start_TC + start, marker.note));
      row->SetCellText(timecodeColumn_, ClipTimeText(*clip_, row->time));
      row->SetCellText(commentColumn_, row->note);
      rows.push_back(row);
    }
    tree_->AddRows(rows);
  }
  UpdateButtonStates();
}

// Must run after anything that changes the clip, the time or the selected rows:
// DoCommandEnablement answers from the disabled state set here. Without media access inserting is
// disabled; deleting needs at least one selected row.
void CommentMarkerListView::UpdateButtonStates() {
  if (insert_) {
    ClipMediaAccess* media = Media();
    insert_->UI_SetDisabled(media == nullptr ||
                            !CanInsertMarkerNow(clip_, selectionCount_, currentTime_, *media));
  }
  if (delete_) delete_->UI_SetDisabled(SelectedRows().empty());
}

// The wording for one marker is used for exactly one selected row; none selected gives the plural
// text. The insert button's tip ends with the shortcut text of the add command.
void CommentMarkerListView::UpdateTooltips() {
  if (insert_)
    insert_->UI_SetToolTip(
        Localize("$$$/CommentMarkerPanel/InsertButtonTooltip=Set comment marker at the current time") +
            GetCommandShortcutText(kAddMarkerCommand),
        400);
  if (delete_)
    delete_->UI_SetToolTip(
        SelectedRows().size() == 1
            ? Localize("$$$/CommentMarkerPanel/DeleteButtonSingularTooltip=Delete selected comment marker")
            : Localize("$$$/CommentMarkerPanel/DeleteButtonPluralTooltip=Delete selected comment markers"),
        400);
}

void CommentMarkerListView::UpdateStatusLabel() {
  if (!section_) return;
  std::u16string label = Localize("$$$/CommentMarkerListView/StatusArea/TitleRoot=File: ");
  // The order of the tests matters: after the first two branches exactly one clip is selected and
  // clip_ is set, so the last branch can use it without a test.
  if (selectionCount_ == 0 || (!clip_ && selectionCount_ < 2)) {
    label += Localize("$$$/CommentMarkerListView/StatusArea/NothingSelected=<Nothing selected>");
  } else if (selectionCount_ > 1) {
    label += Localize("$$$/CommentMarkerListView/StatusArea/MultipleSelected= Multiple Selected");
  } else {
    label += clip_->GetFileName();
    // At most one remark is added, the first that fits. Placeholder goes ahead of the editable
    // codes, so a placeholder whose code is 1 is shown as a placeholder and not as read-only. A
    // clip with code 0 in a state not tested for here gets its file name alone.
    const std::uint32_t status = clip_->GetStatus(), editable = clip_->GetEditable();
    if (status == Placeholder)
      label += Localize("$$$/CommentMarkerListView/StatusArea/PlaceholderSelected= <Placeholder Selected>");
    else if (editable == 0 && status == Analyzing)
      label += Localize("$$$/CommentMarkerListView/StatusArea/FilenameProtected= <Filename protected>");
    else if (editable == 0 && status == OnlineAnalyzed && RevisionRights.Get() == 1)
      label += Localize("$$$/CommentMarkerListView/StatusArea/RivisionBlocked= <Revision blocked>");
    else if (editable == 1)
      label += Localize("$$$/CommentMarkerListView/StatusArea/Read-only= <Read-only>");
    else if (editable == 2)
      label += Localize("$$$/CommentMarkerListView/StatusArea/Noteditable= <Not editable>");
    else if (editable == 3)
      label += Localize("$$$/CommentMarkerListView/StatusArea/Offline= <Offline>");
  }
  section_->SetLabel(label);
}

// The full update, for changes that can alter the rows themselves. It drops the row selection, so
// notifications that touch just the buttons or the label call those updates directly.
void CommentMarkerListView::RefreshAll() {
  RebuildRows();
  if (tree_) tree_->SortTree();
  UpdateButtonStates();
  UpdateStatusLabel();
}

// ---- notifications ----

void CommentMarkerListView::SelectionChanged(App*, std::vector<CClipInfoPtr> clips) {
  selectionCount_ = static_cast<std::int32_t>(clips.size());
  clip_ = clips.size() == 1 ? clips.front() : CClipInfoPtr();
  RefreshAll();
}

// Properties do not affect the rows, so the buttons and label are enough, and an open edit field
// survives. Changes to a clip other than the one shown are ignored.
void CommentMarkerListView::ClipChanged(App*, CClipInfoPtr clip) {
  if (editGuard_ > 0 || !clip || clip != clip_) return;
  UpdateButtonStates();
  UpdateStatusLabel();
}

// While editGuard_ is raised the method making the change still holds pointers to rows, which a
// rebuild would take out of the tree. That method brings the rows up to date itself.
void CommentMarkerListView::CommentMarkersChanged(App*, CClipInfoPtr) {
  if (editGuard_ > 0) return;
  RefreshAll();
}

void CommentMarkerListView::CurrentTime(App*, std::int64_t playerPosition, std::int64_t) {
  // A repeated report of the same position costs nothing; the buttons are checked again only when
  // the time moves, since whether a marker can be inserted depends on it.
  if (!clip_ || playerPosition == currentTime_) return;
  currentTime_ = playerPosition;
  UpdateButtonStates();
}

// The rows' time texts are made when the rows are built, so a new frame rate requires building and
// sorting them again.
void CommentMarkerListView::FrameRateChanged(App*) {
  if (clip_) RefreshAll();
}

void CommentMarkerListView::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                              std::int32_t index, std::uint32_t cookie) {
  if (set != application_ || atom != QDGetAtom("RevisionRights", true)) return;
  // The property has to take the change before the label is updated, because UpdateStatusLabel
  // reads RevisionRights to decide on the blocked remark.
  RevisionRights.OnPropertyChanged(set, atom, index, cookie);
  UpdateButtonStates();
  UpdateStatusLabel();
}

// ---- buttons and commands ----

void CommentMarkerListView::SupplyButtonImage(yului::controls::UI_PictureSupplyMessage& message) {
  auto* button = yulcore::utility::CheckedCast<yului::controls::UI_PictureButton>(message.GetNode().get());
  if (button == nullptr) return;
  // The resource name is put together from button, state and icon type: a pressed insert button
  // with a non-zero icon type asks for P_Plus_R_D, a released delete button with type 0 for
  // P_Minus_N.
  std::string name = button == insert_.get() ? "P_Plus_" : "P_Minus_";
  name += (message.GetStateFlags() & yului::controls::UI_PictureSupplyMessage::kPressed) != 0 ? "R" : "N";
  if (yului::ui::GetIconType() != 0) name += "_D";
  if (yului::utility::DrawbotImageResourceCache* cache = GetDrawbotImageCache())
    message.SetImage(cache->GetImage(GetLayoutResources(), UI_GetDrawSupplier(), name));
}

void CommentMarkerListView::OnButtonChanged(const yului::controls::UI_ControlChangedMessage& message) {
  if (message.GetNode().get() == insert_.get())
    AddMarkerAtCurrentTime();
  else if (message.GetNode().get() == delete_.get())
    DeleteSelectedMarkers();
}

// The result says whether the command belongs to this view, not whether anything changed: both
// commands return true even when the selection leaves them nothing to do.
bool CommentMarkerListView::DoCommand(zul::uisupport::CommandID command) {
  if (command == kMoveMarkerCommand) {
    MoveSelectedMarkerToCurrentTime();
    return true;
  }
  if (command == kDeleteMarkerCommand) {
    DeleteSelectedMarkers();
    return true;
  }
  return false;
}

bool CommentMarkerListView::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                                std::u16string&) {
  if (command == kMoveMarkerCommand) {
    // Moving needs one selected row and also an enabled insert button, since the marker's new
    // place is the current time too.
    enabled = SelectedRows().size() == 1 && insert_ && !insert_->UI_IsDisabled();
    return true;
  }
  if (command == kDeleteMarkerCommand) {
    enabled = delete_ && !delete_->UI_IsDisabled();
    return true;
  }
  return false;
}

// ---- the edits ----

void CommentMarkerListView::AddMarkerAtCurrentTime() {
  if (!clip_) return;
  // Holds its own reference, so the clip stays the same and alive even if a notification during
  // the command changes clip_. editGuard_ is not raised here, so a CommentMarkersChanged arriving
  // meanwhile rebuilds the rows.
  const CClipInfoPtr clip = clip_;
  std::int64_t t = currentTime_;
  // A timestamped placeholder takes its time from the record date instead of the player's
  // position. For other clips the position is aligned to a frame of the clip's own duration.
  if (clip->IsTimestampedPlaceholder()) {
    t = TicksSinceRecordDate(*clip);
  } else {
    t = yulmediatypes::AlignToFrame(t, yulmediatypes::FrameRate::Create(clip->GetFrameDuration()));
  }
  // A negative time becomes 0, so a marker is not placed before the clip's start.
  t = std::max<std::int64_t>(t, 0);
  std::u16string note;
  // One marker per time: if the clip already has one at t, neither an undo step nor a usage event
  // is made.
  if (!clip->FindUserDefectAt(t, note)) {
    UndoRedoMgr* undo = UndoRedoMgr::Get();
    undo->BeginUndoGroup(
        Localize("$$$/UndoRedo/ClipEvent/CommentMarkerListView/AddCommentMarker=Add Comment Marker"));
    undo->Execute(new UndoRedoClipAddUserNote(nullptr, clip, t, u""));
    undo->EndUndoGroup();
    if (App* app = App::Get()) app->LogUsageEvent("Metadata", "Comment Markers", "Add Marker", 0, 0);
  }
  if (tree_) tree_->SortTree();
  UpdateButtonStates();
}

void CommentMarkerListView::SelectRowAt(std::size_t position) {
  std::vector<CommentMarkerRow*> rows = Rows();
  if (rows.empty() || !tree_) return;
  // A position past the end selects the last row. After deleting the last of five rows, position 4
  // is cut to 3.
  tree_->SelectRow(rows[std::min(position, rows.size() - 1)], false);
}

void CommentMarkerListView::DeleteSelectedMarkers() {
  const std::vector<CommentMarkerRow*> selected = SelectedRows();
  if (!clip_ || selected.empty()) return;
  const std::vector<CommentMarkerRow*> rows = Rows();
  // Remembers where the first selected row stood, so that the selection can return there. With
  // rows 1 and 3 of five deleted, position 1 is selected again and now holds the former row 2.
  const std::size_t first =
      static_cast<std::size_t>(std::find(rows.begin(), rows.end(), selected.front()) - rows.begin());
  const CClipInfoPtr clip = clip_;
  const std::int64_t start = clip->GetStartTime();
  // Keeps the rows in place through the loop: without it, a marker notification from the first
  // deletion would rebuild the list while selected still points at the old rows.
  ++editGuard_;
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  bool grouped = false;
  for (CommentMarkerRow* row : selected) {
    std::u16string note;
    // A row whose marker the clip no longer has is skipped. The undo group is opened at the first
    // marker found, so a run that finds none leaves no empty undo step, and several deletions are
    // undone as one.
    if (!clip->FindUserDefectAt(row->time - start, note)) continue;
    if (!grouped)
      undo->BeginUndoGroup(
          Localize("$$$/UndoRedo/ClipEvent/CommentMarkerListView/DeleteCommentMarker=Delete Comment Marker"));
    grouped = true;
    undo->Execute(new UndoRedoClipDeleteUserNote(nullptr, clip, row->time - start, note));
  }
  if (grouped) undo->EndUndoGroup();
  --editGuard_;
  RebuildRows();
  SelectRowAt(first);
  UpdateButtonStates();
  UpdateTooltips();
}

void CommentMarkerListView::MoveSelectedMarkerToCurrentTime() {
  // Works on exactly one selected row. As in deleting, the guard holds the rows still until the
  // command is done, and RebuildRows then shows the result.
  const std::vector<CommentMarkerRow*> selected = SelectedRows();
  if (!clip_ || selected.size() != 1) return;
  const std::vector<CommentMarkerRow*> rows = Rows();
  const std::size_t position =
      static_cast<std::size_t>(std::find(rows.begin(), rows.end(), selected.front()) - rows.begin());
  const CClipInfoPtr clip = clip_;
  const std::int64_t from = selected.front()->time - clip->GetStartTime();
  ++editGuard_;
  std::u16string note;
  if (clip->FindUserDefectAt(from, note)) {
    // The clip picks the target time, starting from the current one, so that the marker does not
    // land on a time already taken.
    const std::int64_t to = clip->FindFreeUserDefectTime(currentTime_);
    UndoRedoMgr* undo = UndoRedoMgr::Get();
    undo->BeginUndoGroup(Localize("$$$/UndoRedo/ClipEvent/MoveCommentMarker=Move Comment Marker"));
    undo->Execute(new UndoRedoClipMoveUserNote(App::Get(), clip, from, to, false));
    undo->EndUndoGroup();
  }
  --editGuard_;
  RebuildRows();
  // Selects by position, not by marker: if the order changes, the row now at the old position is
  // selected.
  if (position < Rows().size()) SelectRowAt(position);
  UpdateButtonStates();
}

CommentEditField* CommentMarkerListView::FindEditField(CommentMarkerRow& row) const {
  yului::ui::UI_NodeP cell = row.FindCellView(commentColumn_);
  // The field is recognised only as the cell's first child. Anything placed in the cell ahead of
  // it would hide it from BeginCommentEdit and EndCommentEdit.
  if (!cell || cell->UI_GetChildren().empty()) return nullptr;
  return dynamic_cast<CommentEditField*>(cell->UI_GetChildren().front().get());
}

CommentEditField* CommentMarkerListView::BeginCommentEdit(CommentMarkerRow& row) {
  // A row has at most one edit field; asking again returns the open one with its text as typed so
  // far.
  if (CommentEditField* existing = FindEditField(row)) return existing;
  yului::ui::UI_NodeP cell = row.GetCellView(commentColumn_);
  const yului::ui::RectF r = cell->UI_GetLocalRectF(false);
  boost::intrusive_ptr<CommentEditField> field(new CommentEditField(this));
  // Centres a field 19 high and leaves 2 at either side: in a cell 23 high and 200 wide it starts
  // at 2, 2 and is 196 wide.
  field->UI_SetLocalRectF({2, (r.height - 19) / 2, std::max(0.f, r.width - 4), 19});
  field->SetConstraints(4);
  field->SetValue(row.note);
  // The callback holds the field by plain pointer. A counted pointer kept inside the field's own
  // callback would keep the field alive for good.
  field->NotifyWhenChangedInteractively(
      [this, f = field.get()](const yului::controls::UI_InteractiveControlChangedMessage& message) {
        // A commit the field reports itself (it lost the focus with a changed
        // text); Return and Escape come through its keys.
        if (message.GetChangeMessage() == yului::controls::kChangeComplete)
          OnCommentEditChanged(*f, 2, 0x100);
      });
  field->UI_Show(true);
  cell->ChildPushBack(field);
  return field.get();
}

void CommentMarkerListView::EndCommentEdit(CommentMarkerRow& row) {
  // Removes the field without storing its text; whoever wants the text kept must store it first.
  // The guard keeps the field alive while its parent lets go of it.
  if (CommentEditField* field = FindEditField(row)) {
    yului::ui::UI_NodeGuard keep(field);
    field->UI_GetParent()->ChildRemove(field);
  }
}

bool CommentMarkerListView::ClickArmed() const {
  // True while a click is recent enough to become a double-click. With an interval of 0.401 s, a
  // click 300 ms ago still counts and one 500 ms ago does not. A negative lastClick_ means no
  // click is pending.
  if (lastClick_ < 0) return false;
  return static_cast<double>(base::CurrentClock().Microseconds() - lastClick_) < clickInterval_ * 1e6;
}

void CommentMarkerListView::OnCommentEditChanged(CommentEditField& field, int kind, std::uint32_t modifiers) {
  // Raised while an edit is already being handled. Removing the field or moving the focus below
  // can make it report a commit of its own, and that nested call must end here.
  if (editGuard_ > 0) return;
  const std::vector<CommentMarkerRow*> selected = SelectedRows();
  if (selected.size() != 1) return;
  CommentMarkerRow* row = selected.front();
  // Only the field in the single selected row may change anything; a late report from a field in
  // another row is dropped.
  if (FindEditField(*row) != &field) return;
  yului::ui::UI_NodeGuard keep(&field);
  ++editGuard_;
  if (kind == yului::controls::kChangeAbandoned) {
    EndCommentEdit(*row);
  } else if (kind == yului::controls::kChangeComplete) {
    // The field's own commit (0x100) stores the text; Return stores it too
    // unless that commit just did, and then moves on.
    const bool fromKey = modifiers != 0x100;
    // Two commits can arrive for one text. The field's own (0x100) stores it and sets stored; a
    // Return after that skips storing, clears stored again and goes on to the next row. A Return
    // without an earlier commit stores the text itself.
    if (!fromKey || !field.stored) {
      const std::u16string text(CutUTF16(field.GetValue(), kMaxNote));
      if (clip_) {
        // The row is updated by hand because CommentMarkersChanged returns early while editGuard_
        // is raised. The text has been cut to kMaxNote before it reaches either the row or the
        // clip.
        row->note = text;
        row->SetCellText(commentColumn_, text);
        const std::int64_t start = row->time - clip_->GetStartTime();
        std::u16string old;
        if (clip_->FindUserDefectAt(start, old)) {
          UndoRedoMgr* undo = UndoRedoMgr::Get();
          undo->BeginUndoGroup(
              Localize("$$$/UndoRedo/ClipEvent/CommentMarkerListView/CommentMarkerEdit=Comment Marker Edit"));
          undo->Execute(new UndoRedoClipUpdateUserNote(nullptr, clip_, start, text));
          undo->EndUndoGroup();
        }
      }
    }
    field.stored = !fromKey;
    // Moves on only after a key, with no click pending and the focus still in the field, so that a
    // click elsewhere decides where editing goes.
    if (fromKey && !ClickArmed() && field.UI_HasKeyboardFocus(true)) {
      const std::vector<CommentMarkerRow*> rows = Rows();
      const auto at = std::find(rows.begin(), rows.end(), row);
      CommentMarkerRow* next = nullptr;
      // Shift goes up, otherwise down. On the first or last row there is no next row, and the
      // field stays open where it is.
      if ((modifiers & 1) != 0) {
        if (at != rows.begin()) next = *(at - 1);
      } else if (at + 1 != rows.end()) {
        next = *(at + 1);
      }
      if (next != nullptr) {
        // The order matters: selecting the next row runs OnRowsSelectionChanged, which removes
        // fields outside the selected row, so the new field may be opened only after the selection
        // has moved.
        EndCommentEdit(*row);
        tree_->SelectRow(next, false);
        if (CommentEditField* edit = BeginCommentEdit(*next)) edit->UI_GainKeyboardFocus();
      }
    }
  }
  --editGuard_;
}

// ---- clicks and the row menu ----

void CommentMarkerListView::OnRowClicked(CommentMarkerRow& row, std::uint32_t column) {
  // Stamped before anything else, so that ClickArmed already knows of this click if the field
  // reports back while it is opened or focused.
  lastClick_ = base::CurrentClock().Microseconds();
  const std::vector<CommentMarkerRow*> selected = SelectedRows();
  // Editing opens for a click on the comment text of the only selected row; with several rows
  // selected, a click leaves the cells closed.
  if (selected.size() == 1 && selected.front() == &row && column == commentColumn_) {
    if (CommentEditField* field = BeginCommentEdit(row)) field->UI_GainKeyboardFocus();
  }
  UpdateButtonStates();
}

void CommentMarkerListView::OnRowDoubleClicked(CommentMarkerRow& row) {
  // The double-click is complete, so no click is pending any more and Return may move on at once.
  lastClick_ = -1;
  ClipMediaAccess* media = Media();
  if (media != nullptr && media->IsPlayerSourceActive() && clip_ && !clip_->IsTimestampedPlaceholder())
    media->SeekPlayer(row.time - clip_->GetStartTime());
}

void CommentMarkerListView::OnRowsSelectionChanged() {
  // Editing stays in the one selected row's cell; any other row's field goes.
  const std::vector<CommentMarkerRow*> selected = SelectedRows();
  for (CommentMarkerRow* row : Rows())
    if (selected.size() != 1 || row != selected.front()) EndCommentEdit(*row);
  UpdateTooltips();
  UpdateButtonStates();
}

void CommentMarkerListView::OnRowContextMenu(CommentMarkerRow* row, yului::ui::PointF point) {
  if (!tree_) return;
  // The selection is settled before the menu is built, because DoCommandEnablement looks at the
  // selected rows. A click on empty space clears the selection, which leaves the move item
  // disabled; a click on a row already selected keeps the whole selection.
  if (row == nullptr)
    tree_->DeselectAll();
  else if (!row->IsSelected())
    tree_->SelectRow(row, false);
  yului::utility::OS_Menu menu;
  bool enabled = false, checked = false;
  std::u16string text;
  DoCommandEnablement(kMoveMarkerCommand, enabled, checked, text);
  menu.AddItem(Localize("$$$/CommentMarkerPanel/RowContextMenu/MoveMarker=Move marker to current frame"),
               kMoveMarkerCommand, enabled);
  if (yului::ui::UI_DoPopupMenu(menu, tree_.get(), {point.x, point.y, 1, 1}) == kMoveMarkerCommand)
    MoveSelectedMarkerToCurrentTime();
}

// ---- saved state ----

void CommentMarkerListView::SaveStateData(yulcore::proplist::PropList* state) {
  if (state == nullptr || !tree_ || tree_->GetHeaderRow() == nullptr) return;
  yului::controls::UI_MultiColumnTreeHeaderRow* header = tree_->GetHeaderRow();
  yulcore::proplist::PropList& props = state->SetList("CMLV_ColumnProps");
  props.SetUInt32("CMLV_SortColumnID", header->GetSortColumn());
  props.SetBool("CMLV_SortDirection", header->IsSortDirectionAscending());
  yulcore::proplist::PropList& infos = props.SetList("CMLV_ColumnInfoList");
  std::vector<yulcore::proplist::PropValue> ids;
  // Each column's group is named after its id, and the separate id list records their order from
  // left to right. LoadStateData needs both, under the same keys.
  for (std::size_t i = 0; i < header->GetCountOfColumns(); ++i) {
    const std::uint32_t id = header->GetColumnAt(i);
    ids.push_back(yulcore::proplist::PropValue::Int(id, false, 32));
    yulcore::proplist::PropList& info = infos.SetList("CMLV_ColumnInfo_" + std::to_string(id));
    info.SetUInt32("CMLV_ColumnInfo_ID", id);
    info.SetFloat("CMLV_ColumnInfo_Width", header->GetColumnWidth(id));
    info.SetUString("CMLV_ColumnInfo_Name", header->GetColumnCaption(id));
  }
  props.Set("CMLV_ColumnIdList", yulcore::proplist::PropValue::Array(std::move(ids)));
}

void CommentMarkerListView::LoadStateData(yulcore::proplist::PropList* state) {
  if (state == nullptr || !tree_ || tree_->GetHeaderRow() == nullptr) return;
  yulcore::proplist::PropListP props = state->GetList("CMLV_ColumnProps");
  if (!props) return;
  yulcore::proplist::PropListP infos = props->GetList("CMLV_ColumnInfoList");
  const yulcore::proplist::PropValue* idList = props->Find("CMLV_ColumnIdList");
  std::vector<std::uint32_t> ids;
  // The ids come back as doubles, which hold every 32-bit whole number exactly.
  if (idList != nullptr && idList->kind == yulcore::proplist::PropValue::Kind::Array)
    for (const yulcore::proplist::PropValue& id : idList->array)
      ids.push_back(static_cast<std::uint32_t>(id.AsDouble()));
  // Only ids with their saved column count: a list naming no column (or
  // none of the saved groups) keeps the columns as built rather than
  // leaving the list without any.
  struct Saved {
    std::uint32_t id;
    float width;
    std::u16string name;
  };
  std::vector<Saved> saved;
  // Follows the order of the id list. A group lacking a value falls back to the listed id, a width
  // of 100 or an empty name.
  if (infos)
    for (std::uint32_t id : ids)
      if (yulcore::proplist::PropListP info = infos->GetList("CMLV_ColumnInfo_" + std::to_string(id)))
        saved.push_back({static_cast<std::uint32_t>(info->GetInt("CMLV_ColumnInfo_ID").value_or(id)),
                         static_cast<float>(info->GetFloat("CMLV_ColumnInfo_Width").value_or(100)),
                         info->GetUString("CMLV_ColumnInfo_Name").value_or(u"")});
  yului::controls::UI_MultiColumnTreeHeaderRow* header = tree_->GetHeaderRow();
  const std::uint32_t sortColumn = static_cast<std::uint32_t>(props->GetInt("CMLV_SortColumnID").value_or(0));
  if (!saved.empty()) {
    // AppendColumn returns the id actually in use, so the two column members are matched by their
    // old ids and set to the new ones. The rows' cells and the sort texts go by these members.
    const std::uint32_t oldComment = commentColumn_, oldTimecode = timecodeColumn_;
    while (header->GetCountOfColumns() > 0) header->RemoveColumn(header->GetColumnAt(0));
    for (const Saved& column : saved) {
      const std::uint32_t id = header->AppendColumn(column.name, column.id);
      header->SetColumnWidth(id, column.width);
      if (column.id == oldComment)
        commentColumn_ = id;
      else if (column.id == oldTimecode)
        timecodeColumn_ = id;
      if (column.id == sortColumn) header->SetSortColumn(id);
    }
  }
  // Applied even when no saved column was usable; the sort column, by contrast, is restored only
  // together with the columns.
  header->SetSortDirection(props->GetBool("CMLV_SortDirection").value_or(true));
  // The cells were filled under the former columns, so the rows are built again before sorting.
  RebuildRows();
  tree_->SortTree();
  UpdateButtonStates();
  UpdateStatusLabel();
}

}  // namespace kelvra::ui

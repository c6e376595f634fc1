// The Project panel's clicks on rows and its in-place edits: a slow second
// click on the current row opens an editor in the clicked cell, which
// writes through the row's metadata provider; Return moves the edit to the
// same column of the next row (Shift+Return the previous), Escape leaves
// the cell as it was. Check boxes, number boxes and choices stand in their
// cells while the row is in view and write as soon as they change.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/ProjectPanel/SelectCellView.h"
#include "model/Localize.h"
#include "shotlist/MetadataProviders.h"
#include "yulcore/Utf16.h"
#include "yulmetadataui/ControlFactory.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/ui/UI_NodeManager.h"

namespace kelvra::ui {

using yului::controls::UI_TextEdit;

// Carries a click from the row to an open cell editor and the typed value back to the clip. A
// click waits for the double-click time before its row becomes current; a selected cell then leads
// to BeginInPlaceEdit, which checks access, creates the editor and focuses it. Taking focus from a
// text editor through FocusCellEditor commits and removes it, and OnEditorChanged writes the value
// while the row is still marked as editing, so the order of ending an edit matters. Standing
// editors follow their own path, from row visibility to OnStandingEditorChanged.
const std::shared_ptr<yulmetadata::MetaDataProvider>& ClipListItem::Provider() {
  // Made on first use: a provider listens to its clip and the preferences,
  // which thousands of rows that are never edited need not do.
  if (!provider_ && clip_) provider_ = CreateClipMetadataProvider(clip_);
  return provider_;
}

// Knows the standing editors, which are registered in cellEditors_. A text editor opened for an
// in-place edit is not listed there and gives null.
yulmetadataui::PropertyEditor* ClipListItem::FindCellEditor(std::uint32_t columnId) const {
  for (const CellEditor& cell : cellEditors_)
    if (cell.columnId == columnId) return cell.editor.get();
  return nullptr;
}

// For a system time of 500 ms this gives 501 / 1000, or 0.501 seconds.
float ClipList_TabPanel::DoubleClickInterval() {
  // One millisecond past the system's double-click time: a second click
  // that late is no double click.
  return static_cast<float>(QApplication::doubleClickInterval() + 1) / 1000.0f;
}

void ClipList_TabPanel::PostStatusText(const char* key) {
  CUserNotification* line = CUserNotification::Get();
  if (line == nullptr) return;
  line->PostMessage(Localize(key), 4.0, CUserNotification::kOrdinary, 0, false);
  line->QueueClear();
}

// ---------------------------------------------------------------- clicks

void ClipList_TabPanel::OnRowClickDown(ClipListItem* row) {
  // A click on empty space forgets both rows and starts no wait.
  if (row == nullptr) {
    previous_.reset();
    current_.reset();
    return;
  }
  // Set on the press, so that a cell selection caused by this click does not open an editor at
  // once, and OnRowDoubleClick can tell that a click on a row came first.
  slowClickPending_ = true;
  if (row->IsSelected()) {
    previous_ = current_;
    severalSelected_ = selectedCount_ > 1;
  } else {
    // A row outside the selection starts afresh: the old current row is dropped until the timer or
    // a double click sets the new one.
    editActive_ = false;
    previous_.reset();
    current_.reset();
  }
}

// Starts the wait that tells a slow click from a double click. The row is kept in pendingEdit_
// until OnSlowClickTimer takes it or CancelSlowClick drops it.
void ClipList_TabPanel::OnRowClickUp(ClipListItem* row) {
  if (!slowClickPending_ || row == nullptr) return;
  pendingEdit_ = row;
  slowClickTimer_ = yului::ui::UI_NodeManager::Get().GetUniqueTimerID();
  UI_InstallTimer(doubleClickInterval_, slowClickTimer_);
}

void ClipList_TabPanel::OnSlowClickTimer() {
  UI_RemoveTimer(slowClickTimer_);
  slowClickTimer_ = 0;
  // Moved out first, so the member is empty by the time SetCurrentRow runs.
  RowP row = std::move(pendingEdit_);
  if (row) SetCurrentRow(row.get());
  // Cleared last: whatever SetCurrentRow sets off still sees the click as pending, and
  // OnCellSelectionChanged opens no editor during it.
  slowClickPending_ = false;
}

// Can be called with no wait running, since a timer number of 0 stands for none.
void ClipList_TabPanel::CancelSlowClick() {
  if (slowClickTimer_ != 0) UI_RemoveTimer(slowClickTimer_);
  slowClickTimer_ = 0;
  slowClickPending_ = false;
  pendingEdit_.reset();
}

void ClipList_TabPanel::UI_FocusChanged() {
  TabPanel::UI_FocusChanged();
  // Focus moves through several nodes at a time (an editor going, the tree
  // taking over): what the panel holds is looked at once it has settled.
  if (focusTimer_ != 0) UI_RemoveTimer(focusTimer_);
  // Each change starts the wait again. Changes at 0 and 0.05 seconds lead to a single check at
  // about 0.15.
  focusTimer_ = yului::ui::UI_NodeManager::Get().GetUniqueTimerID();
  UI_InstallTimer(0.1, focusTimer_);
}

void ClipList_TabPanel::OnFocusTimer() {
  UI_RemoveTimer(focusTimer_);
  focusTimer_ = 0;
  // Focus that merely moved within the panel, such as from the tree into an editor, leaves the
  // edit open.
  if (UI_HasKeyboardFocus(false)) return;
  editActive_ = false;
  // The edit is ended before the cell is deselected, so that OnCellSelectionChanged no longer
  // finds a row being edited.
  if (ClipListItem* editing = EditingRow()) EndInPlaceEdit(editing);
  if (tree_) tree_->SelectCell(-1);
}

// ---------------------------------------------------------------- editing

ClipListItem* ClipList_TabPanel::EditingRow() const {
  for (const RowP& row : AllRows())
    if (row->IsEditing()) return row.get();
  return nullptr;
}

// During an edit, moving to another cell closes the previous editor, which commits it, and opens
// one in the new cell of the same row. Outside an edit the selected cell starts one, unless a
// click is still pending or the cell itself was clicked.
void ClipList_TabPanel::OnCellSelectionChanged(int previous) {
  if (!current_ || !tree_) return;
  const int cell = tree_->GetSelectedCell();
  if (current_->IsEditing()) {
    // Holds the row through the commit, which may change current_.
    RowP row = current_;
    if (previous >= 0 && previous != cell) FocusCellEditor(*row, previous, false);
    if (cell >= 0) {
      CreateCellEditor(*row, static_cast<std::uint32_t>(cell), true);
      FocusCellEditor(*row, cell, true);
    }
    return;
  }
  if (!slowClickPending_ && !SelectCellView::CellClicked()) BeginInPlaceEdit(current_.get());
}

// Opens an editor in the selected cell if one row alone is selected, the clip can be written to
// and the provider grants access to that property. A refusal leaves the row unedited, mostly with
// a reason in the status line.
void ClipList_TabPanel::BeginInPlaceEdit(ClipListItem* row) {
  if (row == nullptr || !tree_ || !row->GetClip() || row->IsEditing()) return;
  if (tree_->GetSelectedRows().size() != 1) return;
  const int cell = tree_->GetSelectedCell();
  if (cell < 0 || static_cast<std::size_t>(cell) >= columns_.size()) return;
  const CClipInfo& clip = *row->GetClip();
  // The state of the file as a whole is tested before the single property, so its message takes
  // precedence.
  switch (clip.GetEditable()) {
    case 0:
      break;
    case 1:
      PostStatusText("$$$/ShotList/FileReadOnly=The file is Read-only");
      return;
    case 2:
      PostStatusText("$$$/ShotList/FileCanNotSaveMD=Cannot save metadata to this file");
      return;
    default:
      PostStatusText("$$$/ShotList/FileOffline=The file is offline");
      return;
  }
  const auto& provider = row->Provider();
  if (!provider || !provider->CheckAccess(classcolumn::ToMetadataPath(columns_[cell].path),
                                          yulmetadata::MetaDataProvider::kWrite)) {
    const std::uint32_t status = clip.GetStatus();
    if (status == 4 || status == 8) {
      // With rights 0, status 8 gets the file name message and status 4 gets none; with rights 1
      // both are told that revision is blocked. Other rights pass without a message.
      if (revisionRights_.Get() == 0 && status == 8)
        PostStatusText(
            "$$$/ShotList/EditingFilenameBlockedAnalysis=Audio/Video analysis in progress: File name "
            "protected");
      else if (revisionRights_.Get() == 1)
        PostStatusText("$$$/ShotList/EditingMetadataBlocked=Revision rights for imported clips: Blocked");
    } else if (status == 2) {
      PostStatusText("$$$/ShotList/NoEditFilenameRecording=Recording: File name protected");
    }
    return;
  }
  editActive_ = true;
  // Editing is passed as true because the row is not marked until below. Where a standing editor
  // already fills the cell this creates nothing, and the next call just focuses it.
  CreateCellEditor(*row, static_cast<std::uint32_t>(cell), true);
  FocusCellEditor(*row, cell, true);
  row->SetEditing(true);
  Redraw();
}

// Commits and removes the text editors column by column, and then clears the mark. The order is
// needed: OnEditorChanged skips rows not marked as editing, so clearing the mark first would lose
// the typed text.
void ClipList_TabPanel::EndInPlaceEdit(ClipListItem* row) {
  if (row == nullptr || !header_) return;
  // Keeps the row alive while commits run that could release other references to it.
  RowP keep(row);
  for (std::size_t c = 0; c < header_->GetCountOfColumns(); ++c)
    FocusCellEditor(*row, static_cast<int>(c), false);
  row->SetEditing(false);
  Redraw();
}

// Kinds 1, 2, 6 and 7 get an editor for the length of an edit, and then in a selected row only.
// Kinds 3, 4 and 8 have one whenever the row is in view. Others never get one.
bool ClipList_TabPanel::ColumnNeedsEditor(const ClipListItem& row, std::uint32_t column, bool editing) const {
  if (column >= columns_.size()) return false;
  switch (columns_[column].kind) {
    case 1:
    case 2:
    case 6:
    case 7:
      return editing && row.IsSelected();
    case 3:
    case 4:
    case 8:
      return true;
    default:
      return false;
  }
}

namespace {
// Must name the same kinds that ColumnNeedsEditor accepts without an edit. A kind added there but
// not here would be given a plain text editor.
bool StandsInCell(std::int32_t kind) { return kind == 3 || kind == 4 || kind == 8; }
}  // namespace

void ClipList_TabPanel::OnRowVisibilityChanged(ClipListItem& row, bool inView) {
  if (inView) {
    // A clip in view that cannot play yet has its media read, so that its
    // row turns playable without being selected.
    if (!dragActive_ && !row.CanPlay() && row.GetClip())
      if (App* app = App::Get()) app->RequestClipMediaInfo(row.GetClip(), false);
    // With editing false this creates the standing editors and no text editors.
    CreateRowEditors(row, false);
    return;
  }
  // While the header is being rebuilt, a row reported as out of view keeps its editors and its
  // edit.
  if (rebuildingHeader_) return;
  if (row.IsEditing()) {
    // Comes before the editors are dropped, so that typed text is committed while its cell view is
    // still there.
    EndInPlaceEdit(&row);
    editActive_ = false;
  }
  DropRowEditors(row);
}

// A change of 0 begins a scroll and 2 ends it. In between, OnRowVisibilityChanged requests no
// media for rows passing by; at the end the request is made for the rows left in view that cannot
// play.
void ClipList_TabPanel::OnScrollChanged(int change) {
  if (change == 0) {
    dragActive_ = true;
    return;
  }
  if (change != 2) return;
  if (App* app = App::Get())
    for (const auto& shown : tree_->GetOpenedRows())
      if (ClipListItem* row = RowOf(*shown);
          row != nullptr && tree_->IsRowInView(shown.get()) && !row->CanPlay() && row->GetClip())
        app->RequestClipMediaInfo(row->GetClip(), false);
  dragActive_ = false;
  Redraw();
}

void ClipList_TabPanel::CreateRowEditors(ClipListItem& row, bool editing) {
  if (!header_) return;
  for (std::size_t c = 0; c < header_->GetCountOfColumns(); ++c)
    CreateCellEditor(row, static_cast<std::uint32_t>(c), editing);
}

// Empties the cells that hold standing editors and then the list itself. A text editor is not in
// the list, so an open edit has to be ended beforehand.
void ClipList_TabPanel::DropRowEditors(ClipListItem& row) {
  RowP keep(&row);
  for (ClipListItem::CellEditor& cell : row.GetCellEditors()) {
    yului::ui::UI_NodeP view = row.FindCellView(cell.columnId);
    if (view) view->ChildRemoveAll();
  }
  row.GetCellEditors().clear();
}

void ClipList_TabPanel::RefreshRowEditors(ClipListItem& row) {
  if (row.GetCellEditors().empty() || !row.GetClip()) return;
  // SetText may report a change. While this flag is set, OnStandingEditorChanged ignores it, so
  // that showing a value does not write it back to the clip.
  refreshingEditors_ = true;
  const auto& provider = row.Provider();
  const bool editable = row.GetClip()->GetEditable() == 0;
  for (ClipListItem::CellEditor& cell : row.GetCellEditors()) {
    cell.editor->SetText(yulcore::ToUTF8(classcolumn::CellText(*row.GetClip(), cell.path)));
    // An editor is enabled when the clip's file is editable, a provider exists and that provider
    // allows writing this property; otherwise it shows the value but is disabled.
    const bool writable =
        editable && provider &&
        provider->CheckAccess(classcolumn::ToMetadataPath(cell.path), yulmetadata::MetaDataProvider::kWrite);
    cell.editor->Node()->UI_SetDisabled(!writable);
  }
  refreshingEditors_ = false;
}

// Writes a finished change from a check box, number box or choice. Intermediate changes, and those
// made by RefreshRowEditors, are ignored.
void ClipList_TabPanel::OnStandingEditorChanged(ClipListItem& row, const classcolumn::ColumnPath& path,
                                                int kind, const std::string& text) {
  if (refreshingEditors_ || kind != yului::controls::kChangeComplete) return;
  SelectCellView::SetCellClicked(false);
  RowP keep(&row);
  // The editor took the click itself: the row it stands in is selected as
  // a click on the row would, with the cell.
  if (tree_ && !row.IsSelected()) {
    tree_->SelectRow(&row, false);
    for (const ClipListItem::CellEditor& cell : row.GetCellEditors())
      if (cell.path.ns == path.ns && cell.path.entryName == path.entryName && header_)
        tree_->SelectCell(header_->GetIndexOfColumn(cell.columnId));
  }
  const auto& provider = row.Provider();
  // A counter, not a flag, because OnEditorChanged raises it as well and the two may nest.
  ++updateSuspension_;
  const bool written = provider && provider->WriteValue(classcolumn::ToMetadataPath(path), text);
  --updateSuspension_;
  // A refused write leaves the cell showing what the clip holds.
  if (!written) PostStatusText("$$$/ShotList/FileCanNotSaveMD=Cannot save metadata to this file");
  RefreshRowEditors(row);
  Redraw();
}

// Takes a column index and turns it into the header's column id, by which the row keeps its cells.
// Null means there is no such column, no cell view yet or no editor in the cell, so callers must
// test the result.
SelectCellView* ClipList_TabPanel::GetSelectCellView(ClipListItem& row, std::uint32_t column) const {
  if (!header_ || column >= header_->GetCountOfColumns()) return nullptr;
  yului::ui::UI_NodeP cell = row.FindCellView(header_->GetColumnAt(column));
  if (!cell || cell->UI_GetChildren().empty()) return nullptr;
  return dynamic_cast<SelectCellView*>(cell->UI_GetChildren().front().get());
}

// Can be called repeatedly for the same cell: a cell that already has a child is left alone, which
// is how standing editors survive the start of an edit.
void ClipList_TabPanel::CreateCellEditor(ClipListItem& row, std::uint32_t column, bool editing) {
  if (!header_ || !tree_ || column >= header_->GetCountOfColumns() || column >= columns_.size()) return;
  if (!ColumnNeedsEditor(row, column, editing)) return;
  const std::uint32_t columnId = header_->GetColumnAt(column);
  if (yului::ui::UI_NodeP cell = row.FindCellView(columnId); cell && !cell->UI_GetChildren().empty()) return;
  yului::ui::UI_NodeP cell = row.GetCellView(columnId);
  if (!cell) return;
  boost::intrusive_ptr<SelectCellView> view(new SelectCellView(
      tree_.get(), [this](const yului::ui::KeyboardEvent& event) { return OnEditorKey(event); }));
  cell->ChildPushBack(view);
  view->UI_SetLocalRectF(cell->UI_GetLocalRectF(false));
  view->UI_Show(true);
  // Captures the column id, not the index, because an index goes stale when columns move. The
  // index is looked up at each layout, and a column that has gone is skipped.
  view->SetLayoutFunction([this, columnId](SelectCellView* placed) {
    const int index = header_ ? header_->GetIndexOfColumn(columnId) : -1;
    if (index >= 0) LayoutCellEditor(placed, static_cast<std::uint32_t>(index));
  });
  if (StandsInCell(columns_[column].kind)) {
    const classcolumn::ColumnPath path = columns_[column].path;
    const yulmetadata::PropertyDefinitionPtr definition = classcolumn::PathEntryDefinition(path);
    // A plain pointer, since the row's own list owns the editor; a counted one in its callback
    // would keep row and editor alive through each other.
    ClipListItem* target = &row;
    ClipListItem::CellEditor standing{columnId, path, nullptr};
    // A property without a definition is edited as text.
    standing.editor = yulmetadataui::ControlFactory::Create(
        definition ? definition->type : yulmetadata::PrimitiveType::kText,
        [this, target, path](int kind, const std::string& text) {
          OnStandingEditorChanged(*target, path, kind, text);
        });
    view->SetEditorNode(standing.editor->Node());
    LayoutCellEditor(view.get(), column);
    standing.editor->Node()->UI_Show(true);
    row.GetCellEditors().push_back(std::move(standing));
    RefreshRowEditors(row);
    return;
  }
  boost::intrusive_ptr<UI_TextEdit> editor(new UI_TextEdit);
  // The value is set before the change callback is attached, so filling the editor does not count
  // as an edit.
  editor->SetValue(GetCellText(row, column));
  view->SetEditorNode(editor);
  LayoutCellEditor(view.get(), column);
  editor->UI_Show(true);
  editor->NotifyWhenChangedInteractively(
      [this](const yului::controls::UI_InteractiveControlChangedMessage& message) {
        OnEditorChanged(message);
      });
  // One value for the whole panel: it belongs to the text editor opened last, and OnEditorKey puts
  // it back on Escape.
  editOriginal_ = editor->GetValue();
}

void ClipList_TabPanel::LayoutCellEditor(SelectCellView* view, std::uint32_t column) {
  if (view == nullptr || column >= columns_.size() || !view->GetEditorNode()) return;
  yului::ui::RectF box = view->UI_GetLocalRectF(false);
  // The first column also shows the thumbnail, so its editor starts after the thumbnail's width
  // plus 4 and is that much narrower.
  if (column == 0) {
    const float thumbnail = static_cast<float>(kThumbnailSizes[GetThumbnailSize()][0] + 4);
    box.x += thumbnail;
    box.width -= thumbnail;
  }
  const float h = box.height;
  // Editors have a fixed height and are centred in the cell: in one 40 high, an editor of 19
  // starts at (40 - 19) / 2 = 10.5. Kind 2 returns early and keeps the size it has.
  switch (columns_[column].kind) {
    case 1:
    case 7:
    case 8:
      box = {box.x, (h - 19) / 2, box.width, 19};
      break;
    case 3:
      box = {(box.width - 14) / 2, (h - 14) / 2, box.width, 14};
      break;
    case 4:
      box = {box.x + 2, (h - 19) / 2, box.width - 4, 19};
      break;
    case 6:
      box = {box.x + 2, (h - 19) / 2, 19, 19};
      break;
    case 2:
      return;
    default:
      if (tree_) tree_->UI_GainKeyboardFocus();
      break;
  }
  view->GetEditorNode()->UI_SetLocalRectF(box);
}

// Focusing and unfocusing are not symmetrical. For kinds 1, 2, 6 and 7, losing focus commits the
// text and removes the editor; the standing kinds 3, 4 and 8 stay in place and just give up the
// keyboard.
void ClipList_TabPanel::FocusCellEditor(ClipListItem& row, int column, bool focus) {
  if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return;
  const classcolumn::ColumnInfo& info = columns_[static_cast<std::size_t>(column)];
  SelectCellView* view = GetSelectCellView(row, static_cast<std::uint32_t>(column));
  yului::ui::UI_NodeP editor = view != nullptr ? view->GetEditorNode() : nullptr;
  // Explains a protected file name: shown for an analysed clip with rights 0, or during analysis
  // with any rights but 1. It is a message only and does not stop the focus below.
  if (info.kind == 1 && focus && info.path.entryName == "file_name" && row.GetClip() &&
      row.GetClip()->IsAnalyzedOrAnalyzing() && revisionRights_.Get() != 1 &&
      (revisionRights_.Get() == 0 || row.GetClip()->IsAnalyzing()))
    PostStatusText(
        "$$$/ShotList/EditingFilenameBlocked=Revision rights for imported clips: File name protected");
  switch (info.kind) {
    case 1:
    case 2:
    case 6:
    case 7:
      if (!editor) return;
      if (focus) {
        editor->UI_GainKeyboardFocus();
        return;
      }
      // What was typed is kept before the editor goes.
      if (auto* text = dynamic_cast<UI_TextEdit*>(editor.get())) text->OnCommit();
      if (yului::ui::UI_Node* cell = view->UI_GetParent()) {
        // The cell may hold the last reference to the view, so this one keeps it alive until
        // ChildRemove has returned.
        boost::intrusive_ptr<SelectCellView> gone(view);
        cell->ChildRemove(view);
      }
      return;
    case 3:
    case 4:
    case 8:
      if (!editor) return;
      // Focus is given up only if this editor has it, so that ending an edit does not disturb
      // focus held elsewhere.
      if (focus)
        editor->UI_GainKeyboardFocus();
      else if (editor->UI_HasKeyboardFocus(false))
        editor->UI_LoseKeyboardFocus();
      return;
    default:
      if (focus && tree_) tree_->UI_GainKeyboardFocus();
      return;
  }
}

// Handles both ends of a text edit: an abandoned one closes without writing, a completed one is
// written to its clip. Updates are suspended throughout, and the panel is redrawn once at the end.
void ClipList_TabPanel::OnEditorChanged(const yului::controls::UI_InteractiveControlChangedMessage& message) {
  ++updateSuspension_;
  const int cell = tree_ ? tree_->GetSelectedCell() : -1;
  if (message.GetChangeMessage() == yului::controls::kChangeAbandoned && current_ && cell != -1) {
    // Cleared before the editor is closed, the reverse of EndInPlaceEdit: the commit made on
    // closing then finds no row being edited and the abandoned text is not written.
    current_->SetEditing(false);
    FocusCellEditor(*current_, cell, false);
    editActive_ = false;
  }
  if (message.GetChangeMessage() == yului::controls::kChangeComplete) {
    SelectCellView::SetCellClicked(false);
    // The value goes to the clip of the row whose cell the editor is in.
    auto* text = dynamic_cast<UI_TextEdit*>(message.GetNode().get());
    // The editor is searched for in the rows instead of taking current_, which may already be
    // another row by the time the commit arrives.
    for (const RowP& row : AllRows()) {
      if (text == nullptr || !row->IsEditing()) continue;
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        SelectCellView* view = GetSelectCellView(*row, static_cast<std::uint32_t>(c));
        if (view == nullptr || view->GetEditorNode().get() != text) continue;
        if (const auto& provider = row->Provider())
          provider->WriteValue(classcolumn::ToMetadataPath(columns_[c].path),
                               yulcore::ToUTF8(text->GetValue()));
      }
    }
  }
  --updateSuspension_;
  Redraw();
}

bool ClipList_TabPanel::OnEditorKey(const yului::ui::KeyboardEvent& event) {
  // A counted copy, as selecting the next row below changes current_ while this row is still in
  // use.
  RowP row = current_;
  const int cell = tree_ ? tree_->GetSelectedCell() : -1;
  if (!row || !row->IsEditing() || cell < 0) return false;
  SelectCellView::SetCellClicked(false);
  // Ending the edit commits whatever the editor holds, so the original text has to be put back
  // first. Any other key that gets this far is treated as Return.
  if (event.GetCode() == yului::ui::keycode::kEscape) {
    // The cell keeps the value it had when the edit opened.
    if (SelectCellView* view = GetSelectCellView(*row, static_cast<std::uint32_t>(cell)))
      if (auto* text = dynamic_cast<UI_TextEdit*>(view->GetEditorNode().get())) text->SetValue(editOriginal_);
    EndInPlaceEdit(row.get());
    editActive_ = false;
    if (tree_) tree_->UI_GainKeyboardFocus();
    return true;
  }
  // Return has committed the text; the edit goes on in the same column of
  // the next row (Shift: the previous one).
  const bool back = event.GetModKey().IsSet(yului::ui::modifier::kShift);
  // The neighbour is looked up before the edit ends, so the step starts from the row's place at
  // the moment of the key.
  auto* target = RowOf(*row);
  yului::controls::UI_MultiColumnTreeRow* next =
      back ? tree_->GetPreviousOpenedRow(target) : tree_->GetNextOpenedRow(target);
  EndInPlaceEdit(row.get());
  // At the first or last row the edit simply ends and the tree takes the keyboard.
  if (next == nullptr) {
    editActive_ = false;
    tree_->UI_GainKeyboardFocus();
    return true;
  }
  tree_->SelectRow(next, false);
  tree_->ScrollToRow(next);
  // Goes on only if the selection really made that row current. The tree's selected cell supplies
  // the column, which is how the edit stays in the same one.
  if (current_.get() == next) BeginInPlaceEdit(current_.get());
  return true;
}

// Gives the editor the clipboard commands act on: a text editor in the selected cell of the edited
// current row that also has the keyboard. Null otherwise, and the tests below then report the
// command as unavailable.
UI_TextEdit* ClipList_TabPanel::GetOpenTextEdit() const {
  if (!current_ || !current_->IsEditing() || !tree_ || tree_->GetSelectedCell() < 0) return nullptr;
  SelectCellView* view = GetSelectCellView(*current_, static_cast<std::uint32_t>(tree_->GetSelectedCell()));
  if (view == nullptr) return nullptr;
  auto* text = dynamic_cast<UI_TextEdit*>(view->GetEditorNode().get());
  return text != nullptr && text->UI_HasKeyboardFocus(false) ? text : nullptr;
}

// Cutting needs selected text and a writable field; copying below does without the second
// condition.
bool ClipList_TabPanel::CanCutInEditor() const {
  const UI_TextEdit* text = GetOpenTextEdit();
  return text != nullptr && text->GetLineEdit() != nullptr && text->GetLineEdit()->hasSelectedText() &&
         !text->GetLineEdit()->isReadOnly();
}

bool ClipList_TabPanel::CanCopyInEditor() const {
  const UI_TextEdit* text = GetOpenTextEdit();
  return text != nullptr && text->GetLineEdit() != nullptr && text->GetLineEdit()->hasSelectedText();
}

// Needs text on the clipboard, so a clipboard holding only a picture leaves Paste disabled.
bool ClipList_TabPanel::CanPasteInEditor() const {
  const UI_TextEdit* text = GetOpenTextEdit();
  return text != nullptr && text->GetLineEdit() != nullptr && !text->GetLineEdit()->isReadOnly() &&
         QApplication::clipboard() != nullptr && !QApplication::clipboard()->text().isEmpty();
}

void ClipList_TabPanel::EditInOpenEditor(std::int32_t command) {
  UI_TextEdit* text = GetOpenTextEdit();
  QLineEdit* line = text != nullptr ? text->GetLineEdit() : nullptr;
  if (line == nullptr) return;
  if (command == command::kEditCut) line->cut();
  if (command == command::kEditCopy) line->copy();
  if (command == command::kEditPaste) line->paste();
  // The commands go straight to the Qt line edit, so the control around it is told afterwards that
  // its text may have changed.
  text->OnEdited();
}

}  // namespace kelvra::ui

/*
 * Hosts an in-place editor over one tree cell and turns input there into selection and panel
 * actions. A left press selects the row and the cell but is still reported as unhandled, while a
 * key press reaches the callback only if it is one of three keys. The two handlers share a
 * file-wide flag: a press sets it, and the next keyboard event clears it. A size change fits the
 * view to its parent cell before it runs the layout callback.
 */
#include "Source/UI/ProjectPanel/SelectCellView.h"

#include "yului/ui/KeyboardEvent.h"
#include "yului/ui/MouseEvent.h"

namespace kelvra::ui {

namespace {
// One flag shared by all views: it says that some editor was pressed, not which one.
bool cellClicked = false;
}  // namespace

bool SelectCellView::CellClicked() { return cellClicked; }
void SelectCellView::SetCellClicked(bool clicked) { cellClicked = clicked; }

SelectCellView::SelectCellView(yului::controls::UI_MultiColumnTree* tree, KeyFunction keys)
    : tree_(tree), keys_(std::move(keys)) {
  SetID("ID_SELECTCELLVIEW");
  SetConstraints(yului::ui::constraint::kGrowWidth | yului::ui::constraint::kGrowHeight);
}

void SelectCellView::SetEditorNode(const yului::ui::UI_NodeP& node) {
  // The old editor has to go while editor_ still refers to it; a null node just empties the view.
  if (editor_ && editor_ != node) ChildRemove(editor_.get());
  editor_ = node;
  if (editor_ && editor_->UI_GetParent() != this) ChildPushBack(editor_);
}

bool SelectCellView::UI_DoMouseEvent(yului::ui::UI_Node* target, const yului::ui::MouseEvent& event) {
  // A press on the view or on the editor in it (a check box, a pop-up).
  bool inside = false;
  for (yului::ui::UI_Node* node = target; node != nullptr && !inside; node = node->UI_GetParent())
    inside = node == this;
  if (!inside || event.GetAction() != yului::ui::MouseEvent::kPress ||
      event.GetButton() != yului::ui::MouseEvent::kLeft || tree_ == nullptr)
    return false;
  cellClicked = true;
  yului::ui::UI_Node* cell = UI_GetParent();
  auto* row =
      cell != nullptr ? dynamic_cast<yului::controls::UI_MultiColumnTreeRow*>(cell->UI_GetParent()) : nullptr;
  if (row == nullptr) return false;
  // An already selected row is left alone, so a press in one of several selected rows keeps the
  // others selected.
  if (!row->IsSelected()) tree_->SelectRowsLogicallyOnMouseDown(row, event.GetModKey());
  // The cell view stands over its column: the column under it is the cell.
  if (yului::controls::UI_MultiColumnTreeHeaderRow* header = tree_->GetHeaderRow())
    for (std::size_t i = 0; i < header->GetCountOfColumns(); ++i)
      if (row->FindCellView(header->GetColumnAt(i)).get() == cell) tree_->SelectCell(static_cast<int>(i));
  return false;
}

bool SelectCellView::UI_DoKeyboardEvent(yului::ui::UI_Node*, const yului::ui::KeyboardEvent& event) {
  // Cleared before any check, so key releases and keys the panel has no use for clear it too.
  cellClicked = false;
  if (event.GetAction() != yului::ui::KeyboardEvent::kKeyDown || !keys_) return false;
  const int code = event.GetCode();
  if (code != yului::ui::keycode::kReturn && code != yului::ui::keycode::kEnter &&
      code != yului::ui::keycode::kEscape)
    return false;
  // The panel may close this view: it stays alive until the key is done.
  yului::ui::UI_NodeGuard keep(this);
  return keys_(event);
}

void SelectCellView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_SubView::UI_SizeChanged(localRect);
  FitToCell();
  if (layout_) layout_(this);
}

void SelectCellView::FitToCell() {
  yului::ui::UI_Node* cell = UI_GetParent();
  if (cell == nullptr) return;
  const yului::ui::RectF want = cell->UI_GetLocalRectF(false);
  const yului::ui::RectF have = UI_GetLocalRectF();
  if (have.x != want.x || have.y != want.y || have.width != want.width || have.height != want.height)
    UI_SetLocalRectF(want);
}

}  // namespace kelvra::ui

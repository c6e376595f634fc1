/*
 * Holds one row's texts and cell nodes by column id, and leaves layout, painting and the meaning
 * of clicks to the tree. Cell nodes take their place from the tree's header, so they follow its
 * order and widths. Mouse events are turned into row-local points and passed to the tree as press,
 * double click, drag or release.
 */
#include "yului/controls/UI_MultiColumnTreeRow.h"

#include "yului/controls/UI_MultiColumnTree.h"

namespace yului::controls {

int UI_MultiColumnTreeRow::GetLevel() const {
  int level = 0;
  for (const UI_MultiColumnTreeRow* r = parentRow_; r; r = r->parentRow_) ++level;
  return level;
}

void UI_MultiColumnTreeRow::SetHasCustomChild(bool has) {
  if (customChild_ == has) return;
  customChild_ = has;
  UI_Invalidate();
}

void UI_MultiColumnTreeRow::SetOpened(bool opened) {
  if (opened_ == opened) return;
  opened_ = opened;
  // The flag already has its new value when the tree is told. Without a tree, just the flag
  // changes.
  if (tree_) tree_->RowOpenedChanged(*this);
}

void UI_MultiColumnTreeRow::SetCellText(std::uint32_t column, std::u16string text) {
  texts_[column] = std::move(text);
  UI_Invalidate();
}

std::u16string UI_MultiColumnTreeRow::GetCellText(std::uint32_t column) const {
  auto it = texts_.find(column);
  return it == texts_.end() ? std::u16string() : it->second;
}

ui::UI_NodeP UI_MultiColumnTreeRow::GetCellView(std::uint32_t column) {
  // Indexing the map adds an empty entry, and the reference fills that same entry. It must be
  // filled before PlaceCells, which uses every entry without a null check.
  ui::UI_NodeP& cell = cells_[column];
  if (!cell) {
    cell = new ui::UI_Node;
    cell->SetID("UI_CellView");
    ChildPushBack(cell);
    PlaceCells();
  }
  return cell;
}

ui::UI_NodeP UI_MultiColumnTreeRow::FindCellView(std::uint32_t column) const {
  // Looks up with find so that asking for a missing cell adds no empty entry.
  auto it = cells_.find(column);
  return it == cells_.end() ? nullptr : it->second;
}

// A cell whose column is not in the header, or whose row has no tree, is hidden but kept, so its
// contents are there if the column id returns.
void UI_MultiColumnTreeRow::PlaceCells() {
  UI_MultiColumnTreeHeaderRow* header = tree_ ? tree_->GetHeaderRow() : nullptr;
  float height = UI_GetLocalRectF(false).height;
  for (auto& [column, cell] : cells_) {
    bool shown = header && header->GetIndexOfColumn(column) >= 0;
    cell->UI_Show(shown);
    if (shown)
      cell->UI_SetLocalRectF({header->GetColumnLeft(column), 0, header->GetColumnWidth(column), height});
  }
}

void UI_MultiColumnTreeRow::UI_Draw(drawbot::DrawContext& context) {
  // The tree paints first, so that the cell nodes appear on top.
  if (tree_) tree_->DrawRow(context, *this);
  UI_DrawChildren(context);
}

bool UI_MultiColumnTreeRow::UI_DoMouseEvent(ui::UI_Node*, const ui::MouseEvent& event) {
  if (!tree_) return false;
  ui::PointF p = event.GetLocalPoint(this);
  switch (event.GetAction()) {
    case ui::MouseEvent::kPress:
      pressX_ = p.x;
      pressY_ = p.y;
      dragStarted_ = false;
      tree_->RowPressed(*this, event, p);
      return true;
    case ui::MouseEvent::kDoubleClick:
      tree_->RowDoubleClicked(*this, p);
      return true;
    case ui::MouseEvent::kDrag:
      // More than 4 units on either axis starts a drag, and the flag limits it to one RowDragged
      // per press.
      if (!dragStarted_ && (std::abs(p.x - pressX_) > 4 || std::abs(p.y - pressY_) > 4)) {
        dragStarted_ = true;
        tree_->RowDragged(*this);
      }
      return true;
    case ui::MouseEvent::kRelease:
      tree_->RowReleased(*this, event, p);
      return true;
    default:
      return false;
  }
}

}  // namespace yului::controls

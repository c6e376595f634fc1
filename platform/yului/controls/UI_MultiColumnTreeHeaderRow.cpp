/*
 * Keeps the columns in a vector whose order is the display order, so lefts, hit tests and drawing
 * come from adding up widths from the left. Ids name columns to callers, while the mouse code
 * works with display indices. Changes to the set, order or widths of columns repaint the header
 * and then tell the tree, if one is set. A press records what was hit, drags act on that record,
 * and the release moves a column or sorts by it.
 */
#include "yului/controls/UI_MultiColumnTreeHeaderRow.h"

#include <algorithm>
#include <cmath>

#include "yului/controls/UI_MultiColumnTree.h"
#include "yului/ui/Theme.h"

namespace yului::controls {

std::uint32_t UI_MultiColumnTreeHeaderRow::AppendColumn(const std::u16string& caption, std::uint32_t id) {
  if (id == 0) {
    // The new id is one above the highest in use: ids 1 and 5 give 6, and an empty header gives 1.
    // The id of a removed last column can therefore come back.
    for (const Column& c : columns_) id = std::max(id, c.id);
    ++id;
  } else if (GetIndexOfColumn(id) >= 0) {
    return 0;
  }
  columns_.push_back({id, caption, kDefaultWidth});
  UI_Invalidate();
  if (tree_) tree_->ColumnsChanged();
  return id;
}

bool UI_MultiColumnTreeHeaderRow::RemoveColumn(std::uint32_t id) {
  int index = GetIndexOfColumn(id);
  if (index < 0) return false;
  columns_.erase(columns_.begin() + index);
  // Sort column 0 stands for no sorting, so no arrow is left pointing at a column that is gone.
  if (sortColumn_ == id) sortColumn_ = 0;
  UI_Invalidate();
  if (tree_) tree_->ColumnsChanged();
  return true;
}

std::uint32_t UI_MultiColumnTreeHeaderRow::GetColumnAt(std::size_t index) const {
  return index < columns_.size() ? columns_[index].id : 0;
}

int UI_MultiColumnTreeHeaderRow::GetIndexOfColumn(std::uint32_t id) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].id == id) return static_cast<int>(i);
  return -1;
}

// `to` is the index the column has afterwards. Moving 0 to 2 in A B C D first leaves B C D, then
// inserts at 2 to give B C A D. Moving to the last index inserts at the end of the shortened
// vector, which is valid.
void UI_MultiColumnTreeHeaderRow::MoveColumn(std::size_t from, std::size_t to) {
  if (from >= columns_.size() || to >= columns_.size() || from == to) return;
  Column c = columns_[from];
  columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(from));
  columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(to), c);
  UI_Invalidate();
  if (tree_) {
    tree_->ColumnsChanged();
    tree_->NotifyColumnMoved(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
  }
}

void UI_MultiColumnTreeHeaderRow::SetColumnWidth(std::uint32_t id, float width) {
  int index = GetIndexOfColumn(id);
  if (index < 0) return;
  // The floor of 8 keeps a column from vanishing or going negative when its edge is dragged far to
  // the left.
  columns_[static_cast<std::size_t>(index)].width = std::max(8.f, width);
  UI_Invalidate();
  if (tree_) tree_->ColumnsChanged();
}

float UI_MultiColumnTreeHeaderRow::GetColumnWidth(std::uint32_t id) const {
  int index = GetIndexOfColumn(id);
  return index < 0 ? 0 : columns_[static_cast<std::size_t>(index)].width;
}

void UI_MultiColumnTreeHeaderRow::SetColumnCaption(std::uint32_t id, const std::u16string& caption) {
  int index = GetIndexOfColumn(id);
  if (index < 0) return;
  columns_[static_cast<std::size_t>(index)].caption = caption;
  UI_Invalidate();
}

std::u16string UI_MultiColumnTreeHeaderRow::GetColumnCaption(std::uint32_t id) const {
  int index = GetIndexOfColumn(id);
  return index < 0 ? std::u16string() : columns_[static_cast<std::size_t>(index)].caption;
}

// Measured from the start of the first column, without the scroll offset. An unknown id runs
// through the loop and yields the total width.
float UI_MultiColumnTreeHeaderRow::GetColumnLeft(std::uint32_t id) const {
  float x = 0;
  for (const Column& c : columns_) {
    if (c.id == id) return x;
    x += c.width;
  }
  return x;
}

float UI_MultiColumnTreeHeaderRow::GetTotalWidth() const {
  float w = 0;
  for (const Column& c : columns_) w += c.width;
  return w;
}

// Stores the choice and repaints; the rows are not reordered here. The click handler calls the
// tree's SortTree itself after setting direction and column.
void UI_MultiColumnTreeHeaderRow::SetSortColumn(std::uint32_t id) {
  sortColumn_ = id;
  UI_Invalidate();
}

void UI_MultiColumnTreeHeaderRow::SetSortDirection(bool ascending) {
  ascending_ = ascending;
  UI_Invalidate();
}

void UI_MultiColumnTreeHeaderRow::SetScrollX(float x) {
  if (scrollX_ == x) return;
  scrollX_ = x;
  UI_Invalidate();
}

// Takes a header-local x and returns a display index. Each column owns its left edge but not its
// right: with two columns of 100 and a scroll of 30, x 69 gives 0 and x 70 gives 1.
int UI_MultiColumnTreeHeaderRow::ColumnAtX(float x) const {
  float left = -scrollX_;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (x >= left && x < left + columns_[i].width) return static_cast<int>(i);
    left += columns_[i].width;
  }
  return -1;
}

// Returns the column to the left of an edge within 3 units of x. With an edge at 100, x 102 gives
// the first column although it lies over the second. Widths are at least 8, so the zones of
// neighbouring edges do not overlap.
int UI_MultiColumnTreeHeaderRow::EdgeAtX(float x) const {
  float right = -scrollX_;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    right += columns_[i].width;
    if (std::fabs(x - right) <= 3) return static_cast<int>(i);
  }
  return -1;
}

void UI_MultiColumnTreeHeaderRow::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect(r, ui::GetColor(280));
  drawbot::FontP font = GetFont();
  float x = -scrollX_;
  for (const Column& c : columns_) {
    ui::RectF cell{x, 0, c.width, r.height};
    // The sorted column gives up 12 units of caption width so that the text stays clear of the
    // arrow.
    float arrow = c.id == sortColumn_ && sortColumn_ != 0 ? 12.f : 0.f;
    context.DrawText(c.caption, {cell.x + 5, 0, cell.width - 10 - arrow, r.height}, font, TextColor());
    if (arrow > 0) {
      drawbot::Path triangle;
      float cx = cell.Right() - 10, cy = r.height / 2;
      // The sign flips the triangle: ascending puts its base at cy + 2 and its tip at cy - 3,
      // pointing up.
      float d = ascending_ ? -1.f : 1.f;
      triangle.MoveTo({cx - 4, cy - 2 * d});
      triangle.LineTo({cx + 4, cy - 2 * d});
      triangle.LineTo({cx, cy + 3 * d});
      triangle.Close();
      context.FillPath(triangle, context.GetSupplier()->NewSolidBrush(TextColor()));
    }
    context.DrawLine({cell.Right() - 0.5f, 3}, {cell.Right() - 0.5f, r.height - 3}, ui::GetColor(279));
    x += c.width;
  }
  context.DrawLine({0, r.height - 0.5f}, {r.width, r.height - 0.5f}, ui::GetColor(279));
}

bool UI_MultiColumnTreeHeaderRow::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this || UI_IsDisabled()) return false;
  float x = event.GetLocalPoint(this).x;
  switch (event.GetAction()) {
    case ui::MouseEvent::kPress:
      if (event.GetButton() != ui::MouseEvent::kLeft) return false;
      // Edges are tested first, since an x near an edge also lies over a column. At most one of
      // the two pressed indices is set.
      pressedEdge_ = EdgeAtX(x);
      pressedColumn_ = pressedEdge_ >= 0 ? -1 : ColumnAtX(x);
      pressX_ = x;
      pressWidth_ = pressedEdge_ >= 0 ? columns_[static_cast<std::size_t>(pressedEdge_)].width : 0;
      moved_ = false;
      return true;
    case ui::MouseEvent::kDrag:
      if (pressedEdge_ >= 0) {
        // The width is worked out from the values at the press, not from the last drag, so steps
        // do not add up. A column of 100 pressed at 98 and dragged to 128 becomes 130.
        SetColumnWidth(columns_[static_cast<std::size_t>(pressedEdge_)].id, pressWidth_ + (x - pressX_));
      } else if (pressedColumn_ >= 0 && std::fabs(x - pressX_) > 4) {
        // Stays set until the next press, so a caption dragged away and back to its own column
        // neither moves nor sorts.
        moved_ = true;
      }
      return true;
    case ui::MouseEvent::kRelease: {
      if (pressedColumn_ >= 0) {
        int over = ColumnAtX(x);
        if (moved_ && over >= 0 && over != pressedColumn_) {
          MoveColumn(static_cast<std::size_t>(pressedColumn_), static_cast<std::size_t>(over));
        } else if (!moved_) {
          std::uint32_t id = columns_[static_cast<std::size_t>(pressedColumn_)].id;
          // The direction must be set before the column, because the comparison needs the previous
          // sort column. A new column starts ascending; the same one flips.
          SetSortDirection(id == sortColumn_ ? !ascending_ : true);
          SetSortColumn(id);
          if (tree_) tree_->SortTree();
          SendControlMessages();
        }
      }
      pressedEdge_ = pressedColumn_ = -1;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace yului::controls

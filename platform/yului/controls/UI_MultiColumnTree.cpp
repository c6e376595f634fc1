/*
 * Keeps rows as nested lists of siblings and shows them as one flat stack of equal-height strips
 * in a scroll view under a column header. Changes to the rows, their open state or the columns end
 * in Relayout, which positions the shown rows, hides the rest and then works out which rows are in
 * view. Presses, keys and drags turn a point or the anchor row into a row and column, change the
 * selection and then call the program's functions. The anchor, drag row and in-view list are raw
 * pointers into rows the lists own, so a row must leave through Detach, which clears them.
 */
#include "yului/controls/UI_MultiColumnTree.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <algorithm>
#include <functional>

#include "yului/ui/Guard.h"
#include "yului/ui/Theme.h"

namespace yului::controls {

namespace {

// Added once for each level of depth, so the first column of a level 2 row starts its content at 2
// * 16 + 14 = 46.
constexpr float kIndent = 16;
// Width of the strip that holds the triangle. Rows without a triangle leave it free too, so
// captions of one level line up.
constexpr float kDisclosure = 14;

// Depth first, each row before its children, which is the order on screen. With openedOnly a
// closed row is still visited, but nothing below it. The visitor must not add or remove rows in
// the lists being walked, since that would invalidate the loop's iterators.
void Walk(const std::vector<UI_MultiColumnTree::RowP>& rows, bool openedOnly,
          const std::function<void(const UI_MultiColumnTree::RowP&)>& visit) {
  for (const auto& row : rows) {
    visit(row);
    if (!openedOnly || row->IsOpened()) Walk(row->GetChildRows(), openedOnly, visit);
  }
}

// Hands the drag events of the rows' widget to the tree.
class DropFilter : public QObject {
 public:
  // The tree owns this filter through dropFilter_, so the plain pointer back to it needs no
  // reference.
  explicit DropFilter(UI_MultiColumnTree* tree) : tree_(tree) {}
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop: {
        // Starts false, so an event the handler does not finish with goes on to the widget.
        // Returning true from a Qt event filter stops it there.
        bool taken = false;
        ui::Guarded([&] { taken = tree_->HandleDragEvent(event); });
        return taken;
      }
      default:
        return false;
    }
  }

 private:
  UI_MultiColumnTree* tree_;
};

}  // namespace

// Defined here rather than in the header, where QObject is only declared: destroying the
// unique_ptr to the drop filter needs the complete type.
UI_MultiColumnTree::~UI_MultiColumnTree() = default;

// The scroll view is made in the initializer because SetHeaderRow below ends in Relayout, which
// uses it without a check.
UI_MultiColumnTree::UI_MultiColumnTree() : scroll_(new UI_ScrollView) {
  SetWantsKeyboardFocus(true);
  SetHeaderRow(new UI_MultiColumnTreeHeaderRow);
  scroll_->SetID("UI_TreeRows");
  ChildPushBack(scroll_);
  if (QScrollArea* area = scroll_->GetScrollArea()) {
    // The scroll area is the connection's context object, so Qt drops the connection when the area
    // is deleted. The header is not inside the scroll area and has to be told of each sideways
    // scroll.
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, [this](int value) {
      if (header_) header_->SetScrollX(static_cast<float>(value));
    });
    // A vertical scroll moves no row within the content; it only changes which rows are in view.
    // The update can call the program's function from within a Qt signal, hence ui::Guarded.
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area,
                     [this](int) { ui::Guarded([&] { UpdateRowsInView(); }); });
  }
}

// The old header is unlinked before the new one is set, so it no longer reports to this tree. Null
// leaves the tree without a header: the rows then start at the content top, ColumnAt finds no
// column and DrawRow paints only backgrounds.
void UI_MultiColumnTree::SetHeaderRow(const boost::intrusive_ptr<UI_MultiColumnTreeHeaderRow>& header) {
  if (header_) {
    header_->SetTree(nullptr);
    ChildRemove(header_.get());
  }
  header_ = header;
  if (header_) {
    header_->SetTree(this);
    ChildInsert(0, header_);
    // A new header starts where the rows are scrolled to, so its captions
    // stand over their cells.
    if (QScrollArea* area = scroll_ ? scroll_->GetScrollArea() : nullptr)
      header_->SetScrollX(static_cast<float>(area->horizontalScrollBar()->value()));
  }
  Relayout();
}

// Does nothing without a header. The columns it appends have empty captions.
void UI_MultiColumnTree::SetNumberOfColumns(std::size_t count) {
  while (header_ && header_->GetCountOfColumns() < count) header_->AppendColumn(u"");
}

void UI_MultiColumnTree::SetRowHeight(float height) {
  // The lower limit of 4 also keeps the height above zero, which HandleDragEvent relies on when it
  // divides by it.
  rowHeight_ = std::max(4.f, height);
  Relayout();
}

// Rows of every depth become direct children of the scroll view; the nesting lives only in
// children_. Setting tree_ also marks the row as taken, which is what the add functions test.
void UI_MultiColumnTree::Attach(const RowP& row) {
  row->tree_ = this;
  scroll_->ChildPushBack(row);
  for (const RowP& child : row->children_) Attach(child);
}

// Undoes Attach for the row and everything below it, and clears each raw pointer the tree holds to
// them. The caller must hold a reference to the row, because removing it from the scroll view may
// drop another. It leaves the sibling lists and parentRow_ to the caller.
void UI_MultiColumnTree::Detach(UI_MultiColumnTreeRow* row) {
  for (const RowP& child : row->children_) Detach(child.get());
  if (anchor_ == row) anchor_ = nullptr;
  if (dragRow_ == row) dragRow_ = nullptr;
  inView_.erase(std::remove(inView_.begin(), inView_.end(), row), inView_.end());
  row->selected_ = false;
  row->tree_ = nullptr;
  scroll_->ChildRemove(row);
}

void UI_MultiColumnTree::AddRow(const RowP& row, UI_MultiColumnTreeRow* parent) {
  // A row that already belongs to a tree, this one or another, is ignored; it has to be removed
  // there first.
  if (!row || row->tree_) return;
  row->parentRow_ = parent;
  (parent ? parent->children_ : rows_).push_back(row);
  Attach(row);
  Relayout();
}

int UI_MultiColumnTree::InsertRow(const RowP& row, UI_MultiColumnTreeRow* before, bool deferLayout) {
  if (!row || row->tree_) return -1;
  row->parentRow_ = nullptr;
  // Rows shown from the new row on: itself and its open children.
  std::size_t own = 0;
  // Counted before the row is attached. A closed row counts as 1 whatever it contains; an open row
  // with three closed children counts as 4.
  Walk({row}, true, [&](const RowP&) { ++own; });
  std::size_t index = 0;
  if (before == nullptr) {
    // At the end (a bulk fill appends row after row): every row shown
    // comes before it.
    rows_.push_back(row);
    // With 5 rows shown the new row gets index 5, without walking the tree. This is why
    // openedCount_ has to be right even while layouts are deferred.
    index = openedCount_;
  } else {
    // When `before` is not a top-level row the search ends at end(), so the loop below counts
    // every shown row and the insert appends.
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const RowP& r) { return r.get() == before; });
    // Open rows above it show their children too.
    for (auto it = rows_.begin(); it != at; ++it) Walk({*it}, true, [&](const RowP&) { ++index; });
    rows_.insert(at, row);
  }
  // Keeps the count right for the next append when the layout is deferred; a Relayout counts
  // afresh and overwrites it.
  openedCount_ += own;
  Attach(row);
  if (!deferLayout) Relayout();
  return static_cast<int>(index);
}

void UI_MultiColumnTree::AddRows(const std::vector<RowP>& rows, UI_MultiColumnTreeRow* parent) {
  std::vector<RowP>& siblings = parent ? parent->children_ : rows_;
  for (const RowP& row : rows) {
    // Attach sets tree_ within this loop, so a row listed twice is added once and skipped the
    // second time.
    if (!row || row->tree_) continue;
    row->parentRow_ = parent;
    siblings.push_back(row);
    Attach(row);
  }
  if (!rows.empty()) Relayout();
}

// The temporary pointer holds the row until the removal is done, even when the tree had the last
// other reference. Null is skipped by RemoveRows.
void UI_MultiColumnTree::RemoveRow(UI_MultiColumnTreeRow* row) { RemoveRows({RowP(row)}); }

void UI_MultiColumnTree::RemoveRows(const std::vector<RowP>& rows) {
  bool wasSelected = false, removed = false;
  for (const RowP& row : rows) {
    // When a parent and its child are both listed, parent first, detaching the parent clears the
    // child's tree_ and the child is skipped here, so it stays in its parent's list. With the
    // child first, it is taken out of the parent before the parent goes.
    if (!row || row->tree_ != this) continue;
    // Has to run before Detach, which clears the selected flags. Closed rows are searched too.
    Walk({row}, false, [&](const RowP& r) { wasSelected |= r->selected_; });
    std::vector<RowP>& siblings = row->parentRow_ ? row->parentRow_->children_ : rows_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), row), siblings.end());
    Detach(row.get());
    row->parentRow_ = nullptr;
    removed = true;
  }
  if (!removed) return;
  // One layout and at most one selection call for the whole batch, made when the lists are
  // consistent again.
  Relayout();
  if (wasSelected) SelectionChanged();
}

void UI_MultiColumnTree::RemoveAllRows() {
  bool wasSelected = !GetSelectedRows().empty();
  // The copy keeps the top-level rows alive past rows_.clear() until the function returns. Rows
  // keep their own children, so a removed branch can be added again whole.
  std::vector<RowP> rows = rows_;
  for (const RowP& row : rows) Detach(row.get());
  rows_.clear();
  Relayout();
  if (wasSelected) SelectionChanged();
}

std::size_t UI_MultiColumnTree::CountRows(bool openedOnly) const {
  std::size_t n = 0;
  Walk(rows_, openedOnly, [&](const RowP&) { ++n; });
  return n;
}

std::vector<UI_MultiColumnTree::RowP> UI_MultiColumnTree::GetOpenedRows() const {
  std::vector<RowP> rows;
  Walk(rows_, true, [&](const RowP& r) { rows.push_back(r); });
  return rows;
}

// Sets the place of the header, the scroll view and every row from the current lists, and recounts
// openedCount_. It walks all rows, hidden ones included, so bulk changes should call it once at
// the end.
void UI_MultiColumnTree::Relayout() {
  ui::RectF r = UI_GetLocalRectF(false);
  // In a tree lower than the content top, the header starts at the bottom edge rather than beyond
  // it.
  const float top = std::min(contentTop_, r.height);
  float headerH = header_ ? UI_MultiColumnTreeHeaderRow::kHeight : 0;
  if (header_) header_->UI_SetLocalRectF({0, top, r.width, headerH});
  scroll_->UI_SetLocalRectF({0, top + headerH, r.width, std::max(0.f, r.height - top - headerH)});
  // Rows are at least as wide as the view, so selection and background reach its right edge when
  // the columns are narrower.
  float width = std::max(header_ ? header_->GetTotalWidth() : 0.f, r.width);
  // Rows inside a closed row are hidden; a row that stays shown is only
  // moved, so that a layout of thousands of rows stays one quick pass.
  std::size_t shown = 0;
  std::function<void(const std::vector<RowP>&, bool)> place = [&](const std::vector<RowP>& rows,
                                                                  bool visible) {
    for (const RowP& row : rows) {
      if (visible) {
        // The n-th shown row, counting from 0, lies at n times the row height: at height 20 the
        // third is at y 40. UpdateRowsInView, ScrollToRow and HandleDragEvent use the same rule to
        // turn rows into positions and back.
        row->UI_SetLocalRectF({0, static_cast<float>(shown++) * rowHeight_, width, rowHeight_});
        row->UI_Show(true);
        row->PlaceCells();
      } else {
        row->UI_Show(false);
      }
      // A row is visible only if all its ancestors are open, so an open row inside a closed one
      // still hides its children.
      place(row->children_, visible && row->IsOpened());
    }
  };
  place(rows_, true);
  openedCount_ = shown;
  scroll_->SetContentRect({0, 0, width, static_cast<float>(shown) * rowHeight_});
  InvalidateRows();
  // Comes last, so that it sees the new row order, content size and scroll offset.
  UpdateRowsInView();
}

void UI_MultiColumnTree::SetContentTop(float top) {
  contentTop_ = std::max(0.f, top);
  Relayout();
}

bool UI_MultiColumnTree::IsRowInView(const UI_MultiColumnTreeRow* row) const {
  return std::find(inView_.begin(), inView_.end(), row) != inView_.end();
}

void UI_MultiColumnTree::UpdateRowsInView() {
  // The function may lay rows out again (an editor made in a cell): the
  // look that runs finishes with the rows as they then stand.
  if (updatingView_) return;
  updatingView_ = true;
  // Example with row height 20, offset 30 and view height 50: the view spans 30 to 80, so rows 1,
  // 2 and 3 are in it. Row 0 ends at 20, and row 4 starts at 80, which no longer counts.
  const float top = scroll_->UI_GetScrollOffset().y;
  const float bottom = top + scroll_->UI_GetLocalRectF(false).height;
  std::vector<UI_MultiColumnTreeRow*> now;
  std::size_t index = 0;
  Walk(rows_, true, [&](const RowP& row) {
    const float y = static_cast<float>(index++) * rowHeight_;
    if (y < bottom && y + rowHeight_ > top) now.push_back(row.get());
  });
  std::vector<UI_MultiColumnTreeRow*> left, entered;
  for (UI_MultiColumnTreeRow* row : inView_)
    if (std::find(now.begin(), now.end(), row) == now.end()) left.push_back(row);
  for (UI_MultiColumnTreeRow* row : now)
    if (!IsRowInView(row)) entered.push_back(row);
  // Stored before the calls below, so that IsRowInView already gives the new answer inside the
  // program's function.
  inView_ = std::move(now);
  if (rowVisibility_) {
    // Each row is held while it is told: the function may take it out.
    for (UI_MultiColumnTreeRow* row : left) {
      RowP keep(row);
      // Rows that left are told before rows that entered. The tree_ test skips a row that is no
      // longer in this tree.
      if (row->tree_ == this) rowVisibility_(*row, false);
    }
    for (UI_MultiColumnTreeRow* row : entered) {
      RowP keep(row);
      if (row->tree_ == this && IsRowInView(row)) rowVisibility_(*row, true);
    }
  }
  updatingView_ = false;
}

void UI_MultiColumnTree::ScrollToRow(UI_MultiColumnTreeRow* row) {
  std::vector<RowP> shown = GetOpenedRows();
  auto it = std::find(shown.begin(), shown.end(), RowP(row));
  if (it == shown.end()) return;
  // Aims at the middle of the row with a margin of one row height. Row 10 at height 20 gives y 210
  // and asks for 190 to 230, so half a neighbour shows on either side where there is room. The x
  // of 0 brings the left edge into view as well.
  if (QScrollArea* area = scroll_->GetScrollArea())
    area->ensureVisible(0, static_cast<int>((static_cast<float>(it - shown.begin()) + 0.5f) * rowHeight_), 0,
                        static_cast<int>(rowHeight_));
}

void UI_MultiColumnTree::ColumnsChanged() { Relayout(); }

void UI_MultiColumnTree::NotifyColumnMoved(std::uint32_t from, std::uint32_t to) {
  if (columnMoved_) columnMoved_(from, to);
}

// The order is selection, layout, then the disclosure function, so the program is told once the
// rows stand in their new places.
void UI_MultiColumnTree::RowOpenedChanged(UI_MultiColumnTreeRow& row) {
  if (!row.opened_) {
    // Selected rows that close away are no longer selected.
    bool changed = false;
    // The closed row keeps its own selection. The anchor may stay on a row that is now hidden,
    // which is why its users look it up among the shown rows first.
    Walk(row.children_, false, [&](const RowP& r) {
      changed |= r->selected_;
      r->selected_ = false;
    });
    if (changed) SelectionChanged();
  }
  Relayout();
  if (disclosure_) disclosure_(row, row.opened_);
}

// ---------------------------------------------------------------- selection

void UI_MultiColumnTree::InvalidateRows() {
  // The rows lie on a widget of their own inside the scroll area: the part
  // in view is painted again wherever the rows are scrolled to (the scroll
  // view's own rectangle names only their top).
  scroll_->UI_Invalidate();
  if (QWidget* rows = GetRowsWidget()) rows->update();
}

void UI_MultiColumnTree::SelectionChanged() {
  InvalidateRows();
  if (selectionChanged_) selectionChanged_();
}

// With `extend` the other selected rows stay. The row becomes the anchor even if nothing changed,
// and the selection function is called only for a real change.
void UI_MultiColumnTree::SelectRow(UI_MultiColumnTreeRow* row, bool extend) {
  if (!row || row->tree_ != this) return;
  bool changed = !row->selected_;
  if (!extend) {
    Walk(rows_, false, [&](const RowP& r) {
      if (r.get() != row && r->selected_) {
        r->selected_ = false;
        changed = true;
      }
    });
  }
  row->selected_ = true;
  anchor_ = row;
  if (changed) SelectionChanged();
}

void UI_MultiColumnTree::DeselectRow(UI_MultiColumnTreeRow* row) {
  if (!row || !row->selected_) return;
  row->selected_ = false;
  SelectionChanged();
}

void UI_MultiColumnTree::DeselectAll() {
  bool changed = false;
  Walk(rows_, false, [&](const RowP& r) {
    changed |= r->selected_;
    r->selected_ = false;
  });
  if (changed) SelectionChanged();
}

// Includes selected rows inside closed ones, parents before their children.
std::vector<UI_MultiColumnTree::RowP> UI_MultiColumnTree::GetSelectedRows() const {
  std::vector<RowP> rows;
  Walk(rows_, false, [&](const RowP& r) {
    if (r->selected_) rows.push_back(r);
  });
  return rows;
}

bool UI_MultiColumnTree::HasSelectedRows() const {
  // A stack of sibling lists instead of Walk, which has no way to stop early. The pointers stay
  // valid because nothing here changes a list.
  std::vector<const std::vector<RowP>*> pending{&rows_};
  while (!pending.empty()) {
    const std::vector<RowP>* rows = pending.back();
    pending.pop_back();
    for (const RowP& row : *rows) {
      if (row->selected_) return true;
      if (!row->GetChildRows().empty()) pending.push_back(&row->GetChildRows());
    }
  }
  return false;
}

void UI_MultiColumnTree::SelectRowsLogicallyOnMouseDown(UI_MultiColumnTreeRow* row, ui::Modifiers mods) {
  if (!row) return;
  if (mods.IsSet(ui::modifier::kCommand)) {
    row->selected_ = !row->selected_;
    anchor_ = row;
    SelectionChanged();
    return;
  }
  // Selects the shown rows between anchor and pressed row, both included: anchor 4 and a press on
  // 1 swap to select 1 to 4. The anchor is not moved, so a second Shift press spans from the same
  // row again. If either row is not shown, the press counts as a plain one.
  if (mods.IsSet(ui::modifier::kShift) && anchor_) {
    std::vector<RowP> shown = GetOpenedRows();
    auto a = std::find(shown.begin(), shown.end(), RowP(anchor_));
    auto b = std::find(shown.begin(), shown.end(), RowP(row));
    if (a != shown.end() && b != shown.end()) {
      if (a > b) std::swap(a, b);
      Walk(rows_, false, [&](const RowP& r) { r->selected_ = false; });
      for (auto it = a; it <= b; ++it) (*it)->selected_ = true;
      SelectionChanged();
      return;
    }
  }
  // The row is already the whole selection, so only the anchor moves and no selection call is
  // made.
  if (row->selected_ && GetSelectedRows().size() == 1) {
    anchor_ = row;
    return;
  }
  SelectRow(row, false);
}

// ---------------------------------------------------------------- sorting

std::u16string UI_MultiColumnTree::GetSortText(const UI_MultiColumnTreeRow& row, std::uint32_t column) const {
  return sortText_ ? sortText_(row, column) : row.GetCellText(column);
}

// Sorts one sibling list, then each row's children, so rows never leave their parent. Both sorts
// are stable: rows that compare equal keep their order.
bool UI_MultiColumnTree::SortRows(std::vector<RowP>& rows) {
  std::uint32_t column = header_ ? header_->GetSortColumn() : 0;
  bool ascending = !header_ || header_->IsSortDirectionAscending();
  std::vector<RowP> before = rows;
  if (rowOrder_) {
    std::stable_sort(rows.begin(), rows.end(), [&](const RowP& a, const RowP& b) {
      // Descending swaps the arguments instead of negating the result. Negating would make equal
      // rows each come before the other, which breaks the strict ordering std::stable_sort needs.
      return ascending ? rowOrder_(*a, *b) : rowOrder_(*b, *a);
    });
  } else {
    // Each row's sort text is made once, not once for every comparison.
    std::vector<std::pair<QString, RowP>> keyed;
    keyed.reserve(rows.size());
    for (const RowP& row : rows)
      keyed.emplace_back(QString::fromStdU16String(GetSortText(*row, column)), row);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      int c = a.first.compare(b.first, Qt::CaseInsensitive);
      return ascending ? c < 0 : c > 0;
    });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
  }
  bool changed = rows != before;
  // The |= does not short-circuit, so the children are sorted even when a change has already been
  // found.
  for (const RowP& row : rows) changed |= SortRows(row->children_);
  return changed;
}

void UI_MultiColumnTree::SortTree() {
  // Without an ordering function there has to be a sort column; 0 stands for none.
  if (!rowOrder_ && (!header_ || header_->GetSortColumn() == 0)) return;
  if (SortRows(rows_)) Relayout();
}

// ---------------------------------------------------------------- input

std::uint32_t UI_MultiColumnTree::ColumnAt(float x) const {
  if (!header_) return 0;
  for (std::size_t i = 0; i < header_->GetCountOfColumns(); ++i) {
    std::uint32_t id = header_->GetColumnAt(i);
    float left = header_->GetColumnLeft(id);
    if (x >= left && x < left + header_->GetColumnWidth(id)) return id;
  }
  return 0;
}

void UI_MultiColumnTree::RowPressed(UI_MultiColumnTreeRow& row, const ui::MouseEvent& event, ui::PointF p) {
  // Held for the whole press, since the focus change and the program's functions run before the
  // last use of the tree.
  ui::UI_NodeGuard keep(this);
  if (UI_WantsKeyboardFocus()) UI_GainKeyboardFocus();
  std::uint32_t first = header_ && header_->GetCountOfColumns() ? header_->GetColumnAt(0) : 0;
  // A level 1 row gets 16 + 14 = 30, so its triangle strip runs from 16 to 30 past the first
  // column's left edge. A press there only opens or closes the row: it neither selects nor reaches
  // the click functions.
  float indent = static_cast<float>(row.GetLevel()) * kIndent + kDisclosure;
  if (event.GetButton() == ui::MouseEvent::kLeft && row.IsDisclosable() && ColumnAt(p.x) == first &&
      p.x >= header_->GetColumnLeft(first) + indent - kDisclosure &&
      p.x < header_->GetColumnLeft(first) + indent) {
    row.SetOpened(!row.IsOpened());
    return;
  }
  if (event.GetButton() == ui::MouseEvent::kLeft) {
    const int cell = header_ ? header_->GetIndexOfColumn(ColumnAt(p.x)) : -1;
    // Told before the selection changes, while cellClick_ below is told after it.
    if (clickDown_) clickDown_(&row, event.GetModKey(), cell);
    SelectRowsLogicallyOnMouseDown(&row, event.GetModKey());
    // A Ctrl press that has just deselected the row leaves the selected cell alone.
    if (row.IsSelected()) SelectCell(cell);
    if (cellClick_) cellClick_(row, ColumnAt(p.x));
  } else if (event.GetButton() == ui::MouseEvent::kRight) {
    // A right press on a selected row keeps a multiple selection, so the menu can apply to all of
    // it.
    if (!row.IsSelected()) SelectRow(&row, false);
    if (contextMenu_) contextMenu_(&row, event.GetLocalPoint(this));
  }
}

void UI_MultiColumnTree::RowDoubleClicked(UI_MultiColumnTreeRow& row, ui::PointF p) {
  SelectRow(&row, false);
  if (doubleClick_) doubleClick_(row, ColumnAt(p.x));
}

void UI_MultiColumnTree::RowReleased(UI_MultiColumnTreeRow& row, const ui::MouseEvent& event, ui::PointF p) {
  if (event.GetButton() != ui::MouseEvent::kLeft || !clickUp_) return;
  ui::UI_NodeGuard keep(this);
  clickUp_(&row, event.GetModKey(), header_ ? header_->GetIndexOfColumn(ColumnAt(p.x)) : -1);
}

void UI_MultiColumnTree::SelectCell(int cell) {
  if (cell < -1) cell = -1;
  if (cell == selectedCell_) return;
  const int previous = selectedCell_;
  selectedCell_ = cell;
  // Called after the new cell is stored; the function gets the old one and can read the new one
  // with GetSelectedCell.
  if (cellSelection_) cellSelection_(previous);
}

UI_MultiColumnTreeRow* UI_MultiColumnTree::GetNextOpenedRow(const UI_MultiColumnTreeRow* row) const {
  const std::vector<RowP> shown = GetOpenedRows();
  // Stops one short of the end, so the last row gives null, as does a row that is not shown.
  for (std::size_t i = 0; i + 1 < shown.size(); ++i)
    if (shown[i].get() == row) return shown[i + 1].get();
  return nullptr;
}

UI_MultiColumnTreeRow* UI_MultiColumnTree::GetPreviousOpenedRow(const UI_MultiColumnTreeRow* row) const {
  const std::vector<RowP> shown = GetOpenedRows();
  for (std::size_t i = 1; i < shown.size(); ++i)
    if (shown[i].get() == row) return shown[i - 1].get();
  return nullptr;
}

void UI_MultiColumnTree::RowDragged(UI_MultiColumnTreeRow& row) {
  // Dragging a row that is not selected starts nothing; dragging a selected one takes the whole
  // selection along.
  if (dragStart_ && row.IsSelected()) dragStart_(GetSelectedRows());
}

bool UI_MultiColumnTree::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  // The target is the scroll view itself when the press hit no row; other targets are left to
  // their own handling.
  if (target != scroll_.get() || event.GetAction() != ui::MouseEvent::kPress) return false;
  if (UI_WantsKeyboardFocus()) UI_GainKeyboardFocus();
  if (event.GetButton() == ui::MouseEvent::kLeft && clickDown_) clickDown_(nullptr, event.GetModKey(), -1);
  DeselectAll();
  SelectCell(-1);
  if (event.GetButton() == ui::MouseEvent::kRight && contextMenu_)
    contextMenu_(nullptr, event.GetLocalPoint(this));
  return true;
}

bool UI_MultiColumnTree::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown) return false;
  std::vector<RowP> shown = GetOpenedRows();
  if (shown.empty()) return false;
  // An anchor hidden in a closed row counts as no anchor.
  auto at = anchor_ ? std::find(shown.begin(), shown.end(), RowP(anchor_)) : shown.end();
  switch (event.GetCode()) {
    case ui::keycode::kUp:
    case ui::keycode::kDown: {
      // Without an anchor i is -1, so both Up, max(0, -2), and Down, min(n - 1, 0), land on the
      // first row. At either end the selection stays where it is.
      long i = at == shown.end() ? -1 : static_cast<long>(at - shown.begin());
      long n = static_cast<long>(shown.size());
      long next = event.GetCode() == ui::keycode::kUp ? std::max(0L, i - 1) : std::min(n - 1, i + 1);
      SelectRow(shown[static_cast<std::size_t>(next)].get(), false);
      ScrollToRow(shown[static_cast<std::size_t>(next)].get());
      return true;
    }
    case ui::keycode::kLeft:
    case ui::keycode::kRight:
      if (at == shown.end()) return false;
      (*at)->SetOpened(event.GetCode() == ui::keycode::kRight);
      return true;
    case ui::keycode::kReturn:
      if (at == shown.end() || !doubleClick_) return false;
      // Return acts like a double click on the first column of the anchor row.
      doubleClick_(**at, header_ && header_->GetCountOfColumns() ? header_->GetColumnAt(0) : 0);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- drops

void UI_MultiColumnTree::SetDropSupportFunction(DropSupportFunction f) {
  dropSupport_ = std::move(f);
  QWidget* rows = GetRowsWidget();
  if (rows == nullptr) return;
  // The filter calls back into the tree, not a particular function, so replacing one function by
  // another keeps the installed filter.
  if (dropSupport_ && !dropFilter_) {
    dropFilter_ = std::make_unique<DropFilter>(this);
    rows->installEventFilter(dropFilter_.get());
  } else if (!dropSupport_ && dropFilter_) {
    dropFilter_.reset();  // a deleted filter leaves the widget's list
  }
  rows->setAcceptDrops(static_cast<bool>(dropSupport_));
}

QWidget* UI_MultiColumnTree::GetRowsWidget() const {
  QScrollArea* area = scroll_->GetScrollArea();
  return area != nullptr ? area->widget() : nullptr;
}

void UI_MultiColumnTree::ShowDragFeedback(bool show) {
  if (dragFeedback_ == show) return;
  dragFeedback_ = show;
  InvalidateRows();
}

bool UI_MultiColumnTree::HandleDragEvent(QEvent* event) {
  if (!dropSupport_) return false;
  DropSupportData support;
  int action = kDragLeft;
  QDropEvent* drop = nullptr;
  switch (event->type()) {
    case QEvent::DragEnter:
      action = kDragEntered;
      break;
    case QEvent::DragMove:
      action = kDragOver;
      break;
    case QEvent::Drop:
      action = kDropped;
      break;
    default:
      break;
  }
  std::unique_ptr<datatransfer::UI_DataObject> data;
  if (action != kDragLeft) {
    // Qt's enter and move events derive from QDropEvent, so the cast holds for all three actions.
    // A leave event does not, and carries no data.
    drop = static_cast<QDropEvent*>(event);
    data = std::make_unique<datatransfer::UI_DataObject>(drop->mimeData());
    support.data = data.get();
    // The point is in the rows' widget, that is in content coordinates.
    const std::vector<RowP> shown = GetOpenedRows();
    const double y = drop->position().y();
    // At row height 20, y 45 gives index 2, the third shown row. A point above or below the rows
    // gives no target and leaves insertionRow at -1.
    const auto index = y < 0 ? shown.size() : static_cast<std::size_t>(y / static_cast<double>(rowHeight_));
    if (index < shown.size()) {
      support.targetRow = shown[index].get();
      support.insertionRow = static_cast<std::int32_t>(index);
    }
  }
  UI_MultiColumnTreeRow* const before = dragRow_;
  // A leave or a drop ends the drag, so its mark goes. This is set before the program is called,
  // and Detach clears it should the program remove that row.
  dragRow_ = action == kDragLeft || action == kDropped ? nullptr : support.targetRow;
  if (before != dragRow_ && dragFeedback_) InvalidateRows();

  // The data object lives only until this function returns, so the program must not keep
  // support.data.
  const bool taken = dropSupport_(action, &support);
  if (drop != nullptr) {
    if (taken && support.effect != 0) {
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
    } else if (action == kDragEntered && taken) {
      // Entered but refused: Qt then keeps sending moves over the rows,
      // so a later file that is taken can still be dropped.
      drop->setDropAction(Qt::IgnoreAction);
      drop->accept();
    } else {
      drop->ignore();
    }
  }
  return taken;
}

// ---------------------------------------------------------------- drawing

void UI_MultiColumnTree::UI_SizeChanged(const ui::RectF& localRect) {
  ui::UI_SubView::UI_SizeChanged(localRect);
  Relayout();
}

void UI_MultiColumnTree::DrawFrame(drawbot::DrawContext& context) {
  context.FrameRect(UI_GetLocalRectF(false), ui::GetColor(UI_HasKeyboardFocus(true) ? 234 : 20));
}

void UI_MultiColumnTree::UI_Draw(drawbot::DrawContext& context) {
  UI_DrawChildren(context);
  // The frame comes after the children, so the rows cannot paint over it.
  DrawFrame(context);
}

void UI_MultiColumnTree::DrawRow(drawbot::DrawContext& context, UI_MultiColumnTreeRow& row) {
  ui::RectF r = row.UI_GetLocalRectF(false);
  // A selected row's fill replaces the program's background; background_ is not called for it.
  if (row.IsSelected())
    context.FillRect(r, rowColour_ ? rowColour_(row) : ui::GetColor(235));
  else if (background_)
    background_(context, r);
  if (!header_) return;
  drawbot::FontP font = UI_GetDrawSupplier()->NewFont(ui::GetFontName(0), 11);
  ui::UI_Color text = ui::GetColor(24);
  for (std::size_t i = 0; i < header_->GetCountOfColumns(); ++i) {
    std::uint32_t column = header_->GetColumnAt(i);
    ui::RectF cell{header_->GetColumnLeft(column), 0, header_->GetColumnWidth(column), r.height};
    if (i == 0) {
      // The same sum as in RowPressed, so the triangle lies within the strip that reacts to
      // presses: for level 1 its centre is at 30 - 7 = 23, between 16 and 30. Change both
      // together.
      float indent = static_cast<float>(row.GetLevel()) * kIndent + kDisclosure;
      if (row.IsDisclosable()) {
        drawbot::Path triangle;
        float cx = cell.x + indent - kDisclosure / 2, cy = r.height / 2;
        if (row.IsOpened()) {
          triangle.MoveTo({cx - 4, cy - 2});
          triangle.LineTo({cx + 4, cy - 2});
          triangle.LineTo({cx, cy + 3});
        } else {
          triangle.MoveTo({cx - 2, cy - 4});
          triangle.LineTo({cx + 3, cy});
          triangle.LineTo({cx - 2, cy + 4});
        }
        triangle.Close();
        context.FillPath(triangle, context.GetSupplier()->NewSolidBrush(text));
      }
      // Done before the cell is handed on, so cellDraw_ gets the first column's rectangle without
      // indent and triangle.
      cell.x += indent;
      cell.width -= indent;
    }
    ui::UI_NodeP view = row.FindCellView(column);
    // A cell view with children shows its own content, so neither cellDraw_ nor the text is drawn
    // under it.
    if (view && !view->UI_GetChildren().empty()) continue;
    if (cellDraw_ && cellDraw_(context, row, column, cell)) continue;
    context.DrawText(row.GetCellText(column), cell.Inset(4, 0), font, text);
  }
  if (!dragFeedback_) return;
  const ui::UI_Color mark = ui::GetColor(234);
  if (dragRow_ == &row) {
    context.FrameRect(r, mark);
    context.FrameRect(r.Inset(1, 1), mark);
  } else if (dragRow_ == nullptr && row.parentRow_ == nullptr && !rows_.empty() &&
             rows_.back().get() == &row && !row.IsOpened()) {
    // Drawn inside the bottom 2 units of the last top-level row, since the empty space below has
    // no row to draw it.
    context.FillRect({r.x, r.height - 2, r.width, 2}, mark);
  }
}

}  // namespace yului::controls

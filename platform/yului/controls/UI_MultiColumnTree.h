#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "yului/controls/UI_MultiColumnTreeHeaderRow.h"
#include "yului/controls/UI_MultiColumnTreeRow.h"
#include "yului/controls/UI_ScrollView.h"
#include "yului/datatransfer/UI_DataObject.h"

class QEvent;
class QObject;
class QWidget;

namespace yului::controls {

// A list of rows in columns, with child rows that open and close, under a
// column header; the rows scroll (a scroll view, so the tree owns a
// QWidget). Clicks select rows (Shift extends, Ctrl toggles), Up and Down
// move the selection, Left and Right close and open; the program follows
// through the callbacks. Sorting compares each row's sort text of the sort
// column (or the program's own ordering).
class UI_MultiColumnTree : public ui::UI_SubView {
 public:
  using RowP = UI_MultiColumnTreeRowP;
  // Draws a cell (rect in the row's coordinates); false leaves the default
  // drawing (the cell text).
  using CellDrawFunction = std::function<bool(drawbot::DrawContext&, UI_MultiColumnTreeRow&,
                                              std::uint32_t column, const ui::RectF& cell)>;
  using SortTextFunction = std::function<std::u16string(const UI_MultiColumnTreeRow&, std::uint32_t column)>;
  // True when `a` goes before `b` (ascending); replaces the sort texts.
  using RowOrderFunction =
      std::function<bool(const UI_MultiColumnTreeRow& a, const UI_MultiColumnTreeRow& b)>;
  using RowFunction = std::function<void(UI_MultiColumnTreeRow&, std::uint32_t column)>;
  using SelectionFunction = std::function<void()>;
  using ContextMenuFunction = std::function<void(UI_MultiColumnTreeRow* row, ui::PointF treePoint)>;
  using DragStartFunction = std::function<void(const std::vector<RowP>& rows)>;
  using DisclosureFunction = std::function<void(UI_MultiColumnTreeRow&, bool opened)>;
  using ColumnMovedFunction = std::function<void(std::uint32_t from, std::uint32_t to)>;
  using BackgroundFunction = std::function<void(drawbot::DrawContext&, const ui::RectF&)>;
  using RowColourFunction = std::function<ui::UI_Color(const UI_MultiColumnTreeRow&)>;
  // A left button down or up on a row (null: on no row), with the column
  // index under the pointer (-1 for none).
  using ClickFunction = std::function<void(UI_MultiColumnTreeRow* row, ui::Modifiers mods, int cell)>;
  // The selected cell changed from `previous`.
  using CellSelectionFunction = std::function<void(int previous)>;
  // A shown row came into the scrolled view (true) or left it (false).
  using RowVisibilityFunction = std::function<void(UI_MultiColumnTreeRow&, bool inView)>;
  // What a drag over the rows brings: the dragged data (null when the drag
  // left), the effect the program answers (0 refused, 1 copy), the row under
  // the pointer (null over empty space) and the row index the dragged items
  // would go in after (-1: after the last row).
  struct DropSupportData {
    const datatransfer::UI_DataObject* data = nullptr;
    std::int32_t effect = 0;
    UI_MultiColumnTreeRow* targetRow = nullptr;
    std::int32_t insertionRow = -1;
  };
  // Drag actions.
  enum DropAction { kDragEntered = 0, kDragOver = 1, kDragLeft = 2, kDropped = 3 };
  // True when the program took the drag event.
  using DropSupportFunction = std::function<bool(int action, DropSupportData* data)>;

  UI_MultiColumnTree();
  ~UI_MultiColumnTree() override;
  const char* UI_GetClassName() const override { return "yului::controls::UI_MultiColumnTree"; }

  // --- columns
  void SetHeaderRow(const boost::intrusive_ptr<UI_MultiColumnTreeHeaderRow>& header);
  UI_MultiColumnTreeHeaderRow* GetHeaderRow() const { return header_.get(); }
  // Adds numbered columns until there are `count` (columns beyond stay).
  void SetNumberOfColumns(std::size_t count);
  void SetRowHeight(float height);
  float GetRowHeight() const { return rowHeight_; }
  // Room above the header for the program's own controls (children of
  // the tree, placed by the program): the header and the rows start `top`
  // down from the tree's top.
  void SetContentTop(float top);
  float GetContentTop() const { return contentTop_; }

  // --- rows
  void AddRow(const RowP& row, UI_MultiColumnTreeRow* parent = nullptr);
  // Many rows at once, laid out once: a folder of thousands fills in one
  // pass rather than one layout of the whole tree per row.
  void AddRows(const std::vector<RowP>& rows, UI_MultiColumnTreeRow* parent = nullptr);
  // A top-level row before `before` (at the end for null or a row that is
  // not a top-level row of this tree); with `deferLayout` the rows are laid
  // out later by LayoutRows (bulk filling). The row's index among the rows
  // shown, or -1 when the row is already in a tree.
  int InsertRow(const RowP& row, UI_MultiColumnTreeRow* before, bool deferLayout = false);
  void LayoutRows() { Relayout(); }
  void RemoveRow(UI_MultiColumnTreeRow* row);
  void RemoveRows(const std::vector<RowP>& rows);
  void RemoveAllRows();
  const std::vector<RowP>& GetRows() const { return rows_; }
  // Every row (opened only: the rows shown, that is every top-level row and
  // the children of open rows).
  std::size_t CountRows(bool openedOnly) const;
  // The rows shown, top to bottom.
  std::vector<RowP> GetOpenedRows() const;
  void ScrollToRow(UI_MultiColumnTreeRow* row);
  // The view the rows scroll in.
  UI_ScrollView* GetScrollView() const { return scroll_.get(); }

  // --- selection
  void SelectRow(UI_MultiColumnTreeRow* row, bool extend = false);
  void DeselectRow(UI_MultiColumnTreeRow* row);
  void DeselectAll();
  std::vector<RowP> GetSelectedRows() const;
  // Whether any row is selected; stops at the first one found.
  bool HasSelectedRows() const;
  // What a press with `mods` does to the selection: a plain press selects
  // the row alone, Shift the rows from the last one pressed, Ctrl toggles it.
  void SelectRowsLogicallyOnMouseDown(UI_MultiColumnTreeRow* row, ui::Modifiers mods);
  // The selected cell: a column index (header order) of the selected rows,
  // -1 for none. A press selects the cell under the pointer; selecting a
  // different cell tells the cell selection function.
  int GetSelectedCell() const { return selectedCell_; }
  void SelectCell(int cell);
  // The row shown after or before `row`; null past either end.
  UI_MultiColumnTreeRow* GetNextOpenedRow(const UI_MultiColumnTreeRow* row) const;
  UI_MultiColumnTreeRow* GetPreviousOpenedRow(const UI_MultiColumnTreeRow* row) const;

  // --- sorting
  void SetSortTextFunction(SortTextFunction f) { sortText_ = std::move(f); }
  void SetRowOrderFunction(RowOrderFunction f) { rowOrder_ = std::move(f); }
  // Sorts by the header's sort column and direction, children within their
  // parent.
  void SortTree();
  std::u16string GetSortText(const UI_MultiColumnTreeRow& row, std::uint32_t column) const;

  // --- callbacks
  void SetCellDrawFunction(CellDrawFunction f) { cellDraw_ = std::move(f); }
  void SetSelectionChangedFunction(SelectionFunction f) { selectionChanged_ = std::move(f); }
  void SetDoubleClickFunction(RowFunction f) { doubleClick_ = std::move(f); }
  // A left press on a row's cell, after the selection followed it.
  void SetCellClickFunction(RowFunction f) { cellClick_ = std::move(f); }
  void SetContextMenuFunction(ContextMenuFunction f) { contextMenu_ = std::move(f); }
  void SetDragStartFunction(DragStartFunction f) { dragStart_ = std::move(f); }
  void SetDisclosureFunction(DisclosureFunction f) { disclosure_ = std::move(f); }
  void SetColumnMovedFunction(ColumnMovedFunction f) { columnMoved_ = std::move(f); }
  void SetBackgroundFunction(BackgroundFunction f) { background_ = std::move(f); }
  void SetRowColourFunction(RowColourFunction f) { rowColour_ = std::move(f); }
  void SetClickDownFunction(ClickFunction f) { clickDown_ = std::move(f); }
  void SetClickUpFunction(ClickFunction f) { clickUp_ = std::move(f); }
  void SetCellSelectionFunction(CellSelectionFunction f) { cellSelection_ = std::move(f); }
  // Told of each row whose part in the view changed, after a layout, a
  // scroll or a size change; rows taken out of the tree are not told.
  void SetRowVisibilityFunction(RowVisibilityFunction f) { rowVisibility_ = std::move(f); }
  // True when some of the row lies in the scrolled view.
  bool IsRowInView(const UI_MultiColumnTreeRow* row) const;
  // Drops onto the rows: with a function the rows take drags (files from
  // the desktop, say) and each drag event goes to it; null takes none.
  void SetDropSupportFunction(DropSupportFunction f);
  // While shown, the row under a drag is framed, or a line under the last
  // row marks a drag over empty space.
  void ShowDragFeedback(bool show);
  bool IsShowingDragFeedback() const { return dragFeedback_; }
  // One of Qt's drag events (enter, move, leave, drop) at a point of the
  // rows' widget; true when it was taken. The rows' widget sends its own
  // here.
  bool HandleDragEvent(QEvent* event);
  // The widget the rows are drawn in; its points are content points (row n
  // spans n to n + 1 row heights).
  QWidget* GetRowsWidget() const;

  void UI_SizeChanged(const ui::RectF& localRect) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;
  // A press on no row clears the selection (and a right press asks for the
  // context menu with no row).
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  virtual void DrawFrame(drawbot::DrawContext& context);
  void UI_Draw(drawbot::DrawContext& context) override;

  // Called by the rows and the header.
  void ColumnsChanged();
  void NotifyColumnMoved(std::uint32_t from, std::uint32_t to);
  void RowOpenedChanged(UI_MultiColumnTreeRow& row);
  void RowPressed(UI_MultiColumnTreeRow& row, const ui::MouseEvent& event, ui::PointF rowPoint);
  void RowDoubleClicked(UI_MultiColumnTreeRow& row, ui::PointF rowPoint);
  void RowReleased(UI_MultiColumnTreeRow& row, const ui::MouseEvent& event, ui::PointF rowPoint);
  void RowDragged(UI_MultiColumnTreeRow& row);
  void DrawRow(drawbot::DrawContext& context, UI_MultiColumnTreeRow& row);
  std::uint32_t ColumnAt(float x) const;

 private:
  void Relayout();
  void InvalidateRows();
  void Attach(const RowP& row);
  void Detach(UI_MultiColumnTreeRow* row);
  void SelectionChanged();
  // Compares the rows in the view with those of the last look and tells
  // the row visibility function.
  void UpdateRowsInView();
  // True when the order changed.
  bool SortRows(std::vector<RowP>& rows);

  boost::intrusive_ptr<UI_MultiColumnTreeHeaderRow> header_;
  boost::intrusive_ptr<UI_ScrollView> scroll_;
  std::vector<RowP> rows_;
  // The rows shown, as of the last layout and the inserts since.
  std::size_t openedCount_ = 0;
  float rowHeight_ = 20;
  float contentTop_ = 0;
  UI_MultiColumnTreeRow* anchor_ = nullptr;
  SortTextFunction sortText_;
  RowOrderFunction rowOrder_;
  CellDrawFunction cellDraw_;
  SelectionFunction selectionChanged_;
  RowFunction doubleClick_;
  RowFunction cellClick_;
  ContextMenuFunction contextMenu_;
  DragStartFunction dragStart_;
  DisclosureFunction disclosure_;
  ColumnMovedFunction columnMoved_;
  BackgroundFunction background_;
  RowColourFunction rowColour_;
  ClickFunction clickDown_, clickUp_;
  CellSelectionFunction cellSelection_;
  RowVisibilityFunction rowVisibility_;
  // The rows in the view at the last look, in no order.
  std::vector<UI_MultiColumnTreeRow*> inView_;
  bool updatingView_ = false;
  int selectedCell_ = -1;
  DropSupportFunction dropSupport_;
  std::unique_ptr<QObject> dropFilter_;
  bool dragFeedback_ = false;
  // The row under the drag (null: empty space) while a drag runs.
  UI_MultiColumnTreeRow* dragRow_ = nullptr;
};

}  // namespace yului::controls

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

class UI_MultiColumnTree;

// The column header of a multi-column tree: columns known by id, in display
// order, each with a caption and a width; one column sorts, ascending or
// not. A click on a caption sorts by that column (again: the other way), a
// drag of a column's right edge sizes it and a drag of a caption moves it.
class UI_MultiColumnTreeHeaderRow : public UI_ControlView {
 public:
  static constexpr float kHeight = 20;
  static constexpr float kDefaultWidth = 100;

  const char* UI_GetClassName() const override { return "yului::controls::UI_MultiColumnTreeHeaderRow"; }

  // Appends a column; id 0 takes the next free id. Returns the id (0 when
  // the id is taken).
  std::uint32_t AppendColumn(const std::u16string& caption, std::uint32_t id = 0);
  bool RemoveColumn(std::uint32_t id);
  std::size_t GetCountOfColumns() const { return columns_.size(); }
  // The id at a display index (0 when out of range).
  std::uint32_t GetColumnAt(std::size_t index) const;
  // The display index of an id (-1 when absent).
  int GetIndexOfColumn(std::uint32_t id) const;
  void MoveColumn(std::size_t from, std::size_t to);
  void SetColumnWidth(std::uint32_t id, float width);
  float GetColumnWidth(std::uint32_t id) const;
  void SetColumnCaption(std::uint32_t id, const std::u16string& caption);
  std::u16string GetColumnCaption(std::uint32_t id) const;
  // The left edge of a column and the width of all columns.
  float GetColumnLeft(std::uint32_t id) const;
  float GetTotalWidth() const;
  void SetSortColumn(std::uint32_t id);
  std::uint32_t GetSortColumn() const { return sortColumn_; }
  void SetSortDirection(bool ascending);
  bool IsSortDirectionAscending() const { return ascending_; }

  void SetTree(UI_MultiColumnTree* tree) { tree_ = tree; }
  UI_MultiColumnTree* GetTree() const { return tree_; }
  // The horizontal scroll of the tree's rows, which the header follows.
  void SetScrollX(float x);

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;

 private:
  struct Column {
    std::uint32_t id;
    std::u16string caption;
    float width;
  };
  int ColumnAtX(float x) const;
  int EdgeAtX(float x) const;

  std::vector<Column> columns_;
  std::uint32_t sortColumn_ = 0;
  bool ascending_ = true;
  UI_MultiColumnTree* tree_ = nullptr;
  float scrollX_ = 0;
  // A press: on an edge (sizing), on a caption (sorting or moving).
  int pressedEdge_ = -1;
  int pressedColumn_ = -1;
  float pressX_ = 0;
  float pressWidth_ = 0;
  bool moved_ = false;
};

}  // namespace yului::controls

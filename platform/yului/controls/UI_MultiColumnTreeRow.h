#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "yului/ui/UI_Node.h"

namespace yului::controls {

class UI_MultiColumnTree;
class UI_MultiColumnTreeRow;
using UI_MultiColumnTreeRowP = boost::intrusive_ptr<UI_MultiColumnTreeRow>;

// One row of a multi-column tree, with child rows that show while it is
// open. A cell shows its text (or what the tree's cell-drawing function
// draws); a cell can also hold nodes of its own (an editor, a picture) in
// its cell view. Programs derive their rows from it.
class UI_MultiColumnTreeRow : public ui::UI_Node {
 public:
  const char* UI_GetClassName() const override { return "yului::controls::UI_MultiColumnTreeRow"; }

  UI_MultiColumnTree* GetTree() const { return tree_; }
  UI_MultiColumnTreeRow* GetParentRow() const { return parentRow_; }
  const std::vector<UI_MultiColumnTreeRowP>& GetChildRows() const { return children_; }
  bool HasChildRows() const { return !children_.empty(); }
  // A row whose children are still to come (a folder not listed yet)
  // shows its disclosure triangle and opens before it has child rows.
  void SetHasCustomChild(bool has);
  bool HasCustomChild() const { return customChild_; }
  // Has child rows or children to come: it shows a triangle.
  bool IsDisclosable() const { return customChild_ || !children_.empty(); }
  // Nesting depth: 0 for a top-level row.
  int GetLevel() const;

  bool IsOpened() const { return opened_; }
  // Shows or hides the child rows.
  void SetOpened(bool opened);
  bool IsSelected() const { return selected_; }

  void SetCellText(std::uint32_t column, std::u16string text);
  std::u16string GetCellText(std::uint32_t column) const;
  // The node of a column's cell, made on first use; its children draw in
  // the cell. Placed over the cell whenever the columns change.
  ui::UI_NodeP GetCellView(std::uint32_t column);
  ui::UI_NodeP FindCellView(std::uint32_t column) const;

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;

 private:
  friend class UI_MultiColumnTree;
  void PlaceCells();

  UI_MultiColumnTree* tree_ = nullptr;
  UI_MultiColumnTreeRow* parentRow_ = nullptr;
  std::vector<UI_MultiColumnTreeRowP> children_;
  std::map<std::uint32_t, std::u16string> texts_;
  std::map<std::uint32_t, ui::UI_NodeP> cells_;
  bool opened_ = false;
  bool customChild_ = false;
  bool selected_ = false;
  float pressX_ = 0, pressY_ = 0;
  bool dragStarted_ = false;
};

}  // namespace yului::controls

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yului/controls/UI_MultiColumnTree.h"
#include "zul/ui/UIMultiTreeListController.h"
#include "zul/ui/UIMultiTreeListNode.h"

namespace zul {

// The framework's tree list: the toolkit's multi-column tree whose cells
// show what a controller answers, with a header and whole rows selected.
// Layouts make it by the adapter name "zul::UIMultiTreeList".
class UIMultiTreeList : public yului::controls::UI_MultiColumnTree {
 public:
  UIMultiTreeList();
  const char* UI_GetClassName() const override { return "zul::UIMultiTreeList"; }

  void SetController(UIMultiTreeListController* controller) { controller_ = controller; }
  UIMultiTreeListController* GetController() const { return controller_; }

  // Appends a column with its caption; returns its number, counted from 0
  // in the order the columns were added (the number the controller is asked
  // with, wherever the user moves the column).
  std::uint32_t AddColumn(const std::u16string& caption);
  // Adds a node under its parent node (at the top level without one) and
  // fills its cells from the controller.
  void AddItem(const UIMultiTreeListNodeP& node);
  void RemoveAllItems();
  // Asks the controller for every cell again and repaints.
  void Redraw();
  // Sizes a column (by its number) to its widest cell and caption, plus `extra`.
  void SizeColumnToContents(std::uint32_t column, float extra = 0);
  UIMultiTreeListNodeP GetFirstSelectedNode() const;
  std::vector<UIMultiTreeListNodeP> GetSelectedNodes() const;

 private:
  void Fill(UIMultiTreeListNode& node);
  UIMultiTreeListController* controller_ = nullptr;
  std::vector<std::uint32_t> columnIds_;  // the header's id of each column number
};

// The view the shortcut editor names; the same class.
using UIMultiTreeListView = UIMultiTreeList;

}  // namespace zul

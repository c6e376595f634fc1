#pragma once
// The view an in-place editor of the Project panel sits in, inside one cell
// of a row. A press in it selects the row (as a press on the row would) and
// the cell, and marks the press as a click into an editor; Return, Enter
// and Escape from the editor go to the panel. UI thread.

#include <functional>

#include "yului/controls/UI_MultiColumnTree.h"
#include "yului/ui/UI_Container.h"

namespace kelvra::ui {

class SelectCellView : public yului::ui::UI_SubView {
 public:
  // True when the panel took the key (Return, Enter, Escape).
  using KeyFunction = std::function<bool(const yului::ui::KeyboardEvent&)>;

  SelectCellView(yului::controls::UI_MultiColumnTree* tree, KeyFunction keys);
  const char* UI_GetClassName() const override { return "kelvra::ui::SelectCellView"; }

  // Places the editor again whenever the cell changes size (a new row
  // height, a wider column); the view itself follows its cell.
  void SetLayoutFunction(std::function<void(SelectCellView*)> layout) { layout_ = std::move(layout); }
  // The editor control the view hosts; it is also the view's child.
  void SetEditorNode(const yului::ui::UI_NodeP& node);
  const yului::ui::UI_NodeP& GetEditorNode() const { return editor_; }

  bool UI_DoMouseEvent(yului::ui::UI_Node* target, const yului::ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(yului::ui::UI_Node* target, const yului::ui::KeyboardEvent& event) override;
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  // Set while the mouse went down inside a cell's editor, until the
  // editor's next key or commit: the selection that press makes is
  // reported to the application at once.
  static bool CellClicked();
  static void SetCellClicked(bool clicked);

 private:
  // Keeps the view over the whole of its cell.
  void FitToCell();

  yului::controls::UI_MultiColumnTree* tree_;
  KeyFunction keys_;
  std::function<void(SelectCellView*)> layout_;
  yului::ui::UI_NodeP editor_;
};

}  // namespace kelvra::ui

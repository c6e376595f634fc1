/*
 * Stacks two children over the same full rectangle: the grid at the bottom and an optional cover
 * on top. Setting either one replaces its predecessor and lays both out again, as a size change
 * does.
 */
#include "yulworkspace/workspace/WorkspaceArea.h"

#include "yului/ui/Theme.h"

namespace yulworkspace::workspace {

void WorkspaceArea::SetGrid(const yului::ui::UI_NodeP& grid) {
  // The predecessor is removed only if it is still a child here, as it may have moved to another
  // parent.
  if (grid_ && grid_->UI_GetParent() == this) ChildRemove(grid_.get());
  grid_ = grid;
  if (grid_) ChildInsert(0, grid_);
  Place();
}

void WorkspaceArea::SetCover(const yului::ui::UI_NodeP& node) {
  if (cover_ && cover_->UI_GetParent() == this) ChildRemove(cover_.get());
  cover_ = node;
  if (cover_) ChildPushBack(cover_);
  if (grid_) grid_->UI_Show(!cover_);
  Place();
}

void WorkspaceArea::Place() {
  yului::ui::RectF r = UI_GetLocalRectF(false);
  if (grid_) grid_->UI_SetLocalRectF(r);
  if (cover_) cover_->UI_SetLocalRectF(r);
  UI_Invalidate();
}

void WorkspaceArea::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_Node::UI_SizeChanged(localRect);
  Place();
}

void WorkspaceArea::UI_Draw(yului::drawbot::DrawContext& context) {
  context.FillRect(UI_GetLocalRectF(false), yului::ui::GetColor(279));
  UI_DrawChildren(context);
}

}  // namespace yulworkspace::workspace

#pragma once

#include "yului/ui/UI_Node.h"

namespace yulworkspace::workspace {

// The client area of the main window: the grid of frames fills it, and a
// maximised frame covers it while the grid is hidden.
class WorkspaceArea : public yului::ui::UI_Node {
 public:
  const char* UI_GetClassName() const override { return "yulworkspace::workspace::WorkspaceArea"; }

  void SetGrid(const yului::ui::UI_NodeP& grid);
  const yului::ui::UI_NodeP& GetGrid() const { return grid_; }
  // Covers the area with `node` (null: the grid shows again).
  void SetCover(const yului::ui::UI_NodeP& node);
  const yului::ui::UI_NodeP& GetCover() const { return cover_; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void UI_Draw(yului::drawbot::DrawContext& context) override;

 private:
  void Place();
  yului::ui::UI_NodeP grid_;
  yului::ui::UI_NodeP cover_;
};

}  // namespace yulworkspace::workspace

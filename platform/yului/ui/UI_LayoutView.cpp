/*
 * Adapts the children when the view is resized: positions along the layout direction follow the
 * ratio of new to old size, sizes across it the difference.
 */
#include "yului/ui/UI_LayoutView.h"

#include <algorithm>

namespace yului::ui {

void UI_LayoutView::UI_SizeChanged(const RectF& localRect) {
  float oldW = lastWidth_, oldH = lastHeight_;
  // Stored before the early returns, so the next resize compares with this size.
  lastWidth_ = localRect.width;
  lastHeight_ = localRect.height;
  if (!layoutChildren_) return;
  // On the first sizing there is no old size to divide by.
  if (!autoLayout_ || oldW <= 0 || oldH <= 0) {
    UI_Node::UI_SizeChanged(localRect);
    return;
  }
  // Width 200 to 300 gives 1.5: a child at x 40, width 20 moves to 60 and, if scaled, becomes 30
  // wide.
  float along = horizontal_ ? localRect.width / oldW : localRect.height / oldH;
  float dAcross = horizontal_ ? localRect.height - oldH : localRect.width - oldW;
  std::vector<UI_NodeP> children = UI_GetChildren();
  for (const UI_NodeP& child : children) {
    RectF f = child->UI_GetLocalRectF(true);
    if (horizontal_) {
      f.x *= along;
      if (scaleChildren_) f.width *= along;
      if (maintainMargins_) f.height = std::max(0.f, f.height + dAcross);
    } else {
      f.y *= along;
      if (scaleChildren_) f.height *= along;
      if (maintainMargins_) f.width = std::max(0.f, f.width + dAcross);
    }
    child->UI_SetLocalRectF(f);
  }
}

}  // namespace yului::ui

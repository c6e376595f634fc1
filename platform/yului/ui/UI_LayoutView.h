#pragma once

#include "yului/ui/UI_Container.h"

namespace yului::ui {

// A view whose children come from a layout. When it changes size it places
// its children: with auto layout along its axis (horizontal or vertical)
// in proportion to the change, their sizes scaled too when "scale children"
// is set, and across the axis stretched with the view when "maintain
// margins" is set; without auto layout by each child's constraints.
class UI_LayoutView : public UI_SubView {
 public:
  const char* UI_GetClassName() const override { return "yului::ui::UI_LayoutView"; }

  void SetAutoLayout(bool on) { autoLayout_ = on; }
  void SetAutoLayoutHorizontal(bool horizontal) { horizontal_ = horizontal; }
  void SetMaintainMargins(bool on) { maintainMargins_ = on; }
  void SetScaleChildren(bool on) { scaleChildren_ = on; }
  // Off: the view leaves its children where they are.
  void SetLayoutChildren(bool on) { layoutChildren_ = on; }
  bool GetAutoLayout() const { return autoLayout_; }

  void UI_SizeChanged(const RectF& localRect) override;

 private:
  bool autoLayout_ = false;
  bool horizontal_ = true;
  bool maintainMargins_ = false;
  bool scaleChildren_ = false;
  bool layoutChildren_ = true;
  float lastWidth_ = 0;
  float lastHeight_ = 0;
};

}  // namespace yului::ui

#pragma once

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// A framed group of controls. The frame is not drawn inside the clip
// rectangle, which leaves a gap for the group's title. A box given a corner
// radius frames its whole rectangle with it (a box without a title); any
// other box's frame starts in line with the middle of a title.
class UI_OutlineBox : public UI_ControlView {
 public:
  const char* UI_GetClassName() const override { return "yului::controls::UI_OutlineBox"; }

  void SetClipRect(const ui::RectF& rect);
  const ui::RectF& GetClipRect() const { return clip_; }
  void SetPaintBackground(bool paint) { paintBackground_ = paint; }
  void SetCornerRadius(float radius);

  void UI_Draw(drawbot::DrawContext& context) override;

 private:
  ui::RectF clip_;
  bool paintBackground_ = false;
  // Negative: the titled box's frame, radius 4.
  float cornerRadius_ = -1;
};

}  // namespace yului::controls

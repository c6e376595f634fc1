#pragma once

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// Two panes with a bar between them that the user drags: its first two
// children. Direction 0 puts them one above the other, 1 side by side. The
// split value is the first pane's share (0 to 1) of the room beside the
// bar; the bar is `barSize` thick. The end of a drag sends the changed
// message.
class UI_SplitterView : public UI_ControlView {
 public:
  explicit UI_SplitterView(int direction = 1, double split = 0.5, float barSize = 6);
  const char* UI_GetClassName() const override { return "yului::controls::UI_SplitterView"; }

  void SetPanes(const ui::UI_NodeP& first, const ui::UI_NodeP& second);
  void SetSplitValue(double split);
  double GetSplitValue() const { return split_; }
  void SetDirection(int direction);
  int GetDirection() const { return direction_; }
  ui::RectF GetBarRect() const;

  void UI_SizeChanged(const ui::RectF& localRect) override;
  void UI_ChildAdded(ui::UI_Node*) override { Place(); }
  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoCursor(ui::PointF localPoint) override;

 private:
  void Place();
  int direction_;
  double split_;
  float bar_;
  bool dragging_ = false;
};

}  // namespace yului::controls

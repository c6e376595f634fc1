#pragma once

#include "yului/controls/UI_InteractiveControlView.h"

namespace yului::controls {

// A horizontal slider over a range of numbers. Dragging reports begin,
// changing and complete; Escape during the drag puts the old value back and
// reports abandoned. Left and Right (or Down and Up) step by the increment.
class UI_Slider : public UI_InteractiveControlView {
 public:
  UI_Slider();
  const char* UI_GetClassName() const override { return "yului::controls::UI_Slider"; }

  double GetValue() const { return value_; }
  // Sets the value, clamped to the range and rounded to the increment,
  // without a message.
  void SetValue(double value);
  void SetMinValue(double value);
  void SetMaxValue(double value);
  double GetMinValue() const { return min_; }
  double GetMaxValue() const { return max_; }
  // The step of the keys and the grid of values (0: any value).
  void SetIncrement(double increment) { increment_ = increment; }
  // What a press on the track beside the thumb does: kClickJumps moves the
  // thumb to the press and drags on from there (the default); kClickPages
  // steps a tenth of the range toward the press.
  enum BackgroundClick : int { kClickPages = 0, kClickJumps = 1 };
  void SetBackgroundClickBehavior(int behavior) { backgroundClick_ = behavior; }

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 protected:
  double GetInteractiveValue() const override { return value_; }
  void SetInteractiveValue(double value) override { SetValue(value); }

 private:
  double ValueAt(float x) const;
  bool OnThumb(float x) const;
  static constexpr float kThumb = 10;
  double value_ = 0;
  double min_ = 0;
  double max_ = 1;
  double increment_ = 0;
  int backgroundClick_ = kClickJumps;
};

}  // namespace yului::controls

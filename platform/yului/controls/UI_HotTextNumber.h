#pragma once

#include <QLineEdit>
#include <QPointer>
#include <string>

#include "yului/controls/UI_InteractiveControlView.h"

namespace yului::controls {

// A number shown as text that is changed by dragging across it (one
// increment a pixel; the Shift increment with Shift held) or, after a click,
// typed into a field (Return takes it, Escape leaves it). Up and Down step
// while it has the focus. The value is clamped to the range.
class UI_HotTextNumber : public UI_InteractiveControlView {
 public:
  UI_HotTextNumber();
  ~UI_HotTextNumber() override;
  const char* UI_GetClassName() const override { return "yului::controls::UI_HotTextNumber"; }

  double GetValue() const { return value_; }
  // The value as the control shows it.
  std::u16string GetShownText() const { return FormatValue(value_); }
  // Sets the value (clamped) without a message.
  void SetValue(double value);
  void SetMinValue(double value);
  void SetMaxValue(double value);
  double GetMinValue() const { return min_; }
  double GetMaxValue() const { return max_; }
  void SetIncrement(double increment) { increment_ = increment; }
  void SetShiftModifierIncrement(double increment) { shiftIncrement_ = increment; }
  void SetDecimalPlaces(int places);
  // The decimals of the typing field's first text (below 0: as shown).
  void SetInPlaceEditDecimalPlaces(int places) { inPlaceDecimals_ = places; }
  // True while the typing field is open.
  bool IsEditing() const { return editor_ != nullptr; }
  // The text the control shows for its value.
  std::u16string GetDisplayedText() const { return FormatValue(value_); }

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 protected:
  double GetInteractiveValue() const override { return value_; }
  void SetInteractiveValue(double value) override { SetValue(value); }
  virtual std::u16string FormatValue(double value) const;
  // False when `text` is not a value.
  virtual bool ParseValue(const std::u16string& text, double& value) const;

 private:
  void OpenEditor();
  void CloseEditor(bool take);

  double value_ = 0;
  double min_ = -1e12;
  double max_ = 1e12;
  double increment_ = 1;
  double shiftIncrement_ = 10;
  int decimals_ = 0;
  int inPlaceDecimals_ = -1;
  float pressX_ = 0;
  bool pressed_ = false;
  double pressValue_ = 0;
  QPointer<QLineEdit> editor_;
};

}  // namespace yului::controls

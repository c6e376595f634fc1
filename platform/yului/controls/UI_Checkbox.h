#pragma once

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// A check box with its label: value 1 checked, 0 not. A click or Space
// toggles it and sends the changed message.
class UI_Checkbox : public UI_ControlView {
 public:
  UI_Checkbox();
  const char* UI_GetClassName() const override { return "yului::controls::UI_Checkbox"; }

  int GetValue() const { return value_; }
  // Sets the value without a message.
  void SetValue(int value);
  // The width the box and its whole label take when the control is
  // `height` tall, for laying it out beside other controls.
  float MeasureWidth(float height) const;

  // A check box reports its changes as a button does.
  void SendControlMessages() override { Send(UI_ButtonChangedMessage(this)); }
  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 private:
  void Toggle();
  int value_ = 0;
};

}  // namespace yului::controls

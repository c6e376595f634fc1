#pragma once

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// A push button with a text. A click (or Space while it has the focus)
// sends a UI_ButtonChangedMessage.
class UI_TextButton : public UI_ControlView {
 public:
  UI_TextButton();
  const char* UI_GetClassName() const override { return "yului::controls::UI_TextButton"; }

  void SetCornerRadius(float radius) { radius_ = radius; }
  // The default button of a dialog is drawn with an accent frame.
  void SetDefault(bool isDefault);
  // Presses the button as a click would.
  void Press();

  void SendControlMessages() override;
  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 private:
  float radius_ = 3;
  bool default_ = false;
};

}  // namespace yului::controls

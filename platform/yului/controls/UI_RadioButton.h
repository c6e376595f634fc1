#pragma once

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

class UI_RadioGroup;

// One choice of a radio group: value 1 selected, 0 not. Choosing it (click
// or Space) selects it in its group, which sends the group's message.
class UI_RadioButton : public UI_ControlView {
 public:
  UI_RadioButton();
  const char* UI_GetClassName() const override { return "yului::controls::UI_RadioButton"; }

  int GetValue() const { return value_; }
  void SetValue(int value);
  // The group above it, if any.
  UI_RadioGroup* GetGroup() const;

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 private:
  void Choose();
  int value_ = 0;
};

}  // namespace yului::controls

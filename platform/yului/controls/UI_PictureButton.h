#pragma once

#include <functional>

#include "yului/controls/UI_ControlView.h"
#include "yului/controls/UI_PictureSupplyMessage.h"

namespace yului::controls {

// A button that shows a picture, which it asks for at every drawing with
// the supply function (pictures named "<base>_N", "_R" for the pressed
// look, "_D" appended unless the icon type is 0). A click sends a
// UI_ButtonChangedMessage. A toggle button stays down after a click until
// the next one (its down state flips before the message goes out) and shows
// the pressed look while down.
class UI_PictureButton : public UI_ControlView {
 public:
  using SupplyFunction = std::function<void(UI_PictureSupplyMessage&)>;

  const char* UI_GetClassName() const override { return "yului::controls::UI_PictureButton"; }

  void SetImageSupplyFunction(SupplyFunction supply);
  // Shows the picture of `image` when no supply function answers.
  void SetImage(drawbot::ImageP image);
  void SetShowBorder(bool show);
  void SetToggle(bool toggle) { toggle_ = toggle; }
  bool IsToggle() const { return toggle_; }
  // Sets the down state without a message.
  void SetDownState(bool down);
  bool GetDownState() const { return down_; }

  void SendControlMessages() override;
  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 private:
  SupplyFunction supply_;
  drawbot::ImageP image_;
  bool border_ = false;
  bool toggle_ = false;
  bool down_ = false;
};

}  // namespace yului::controls

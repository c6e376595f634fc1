#pragma once

#include <functional>
#include <string>

#include "yului/controls/UI_ControlView.h"
#include "yului/drawbot/ImageInterface.h"

namespace yului::sharedui {

// One choice of the welcome screen: an optional picture and a text that the
// pointer lights up; a click (or Space or Return while it has the focus)
// chooses it.
class YULWelcomeItem : public controls::UI_ControlView {
 public:
  YULWelcomeItem(std::u16string text, drawbot::ImageP picture, std::function<void()> chosen);
  const char* UI_GetClassName() const override { return "yului::sharedui::YULWelcomeItem"; }

  // How a text too wide is cut: 0 at the end, 2 in the middle (paths).
  void SetTruncation(int mode) { truncation_ = mode; }
  void Choose();

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 private:
  drawbot::ImageP picture_;
  std::function<void()> chosen_;
  int truncation_ = 0;
};

}  // namespace yului::sharedui

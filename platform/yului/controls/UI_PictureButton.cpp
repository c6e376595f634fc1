/*
 * Draws a picture fitted into the button and turns a click or the space key into a message. Both
 * inputs go through SendControlMessages, so a toggle button flips the same way for either. The
 * down state and a press in progress share one pressed look, which also sets the flag given to the
 * supply function.
 */
#include "yului/controls/UI_PictureButton.h"

#include <algorithm>

#include "yului/ui/Theme.h"

namespace yului::controls {

void UI_PictureButton::SetImageSupplyFunction(SupplyFunction supply) {
  supply_ = std::move(supply);
  UI_Invalidate();
}

void UI_PictureButton::SetImage(drawbot::ImageP image) {
  image_ = std::move(image);
  UI_Invalidate();
}

void UI_PictureButton::SetShowBorder(bool show) {
  border_ = show;
  UI_Invalidate();
}

void UI_PictureButton::SetDownState(bool down) {
  if (down_ == down) return;
  down_ = down;
  UI_Invalidate();
}

void UI_PictureButton::SendControlMessages() {
  if (toggle_) SetDownState(!down_);
  Send(UI_ButtonChangedMessage(this));
}

void UI_PictureButton::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  const bool pressed = IsPressedLook() || down_;
  if (border_) {
    context.FillRoundedRect(r, 3, ui::GetColor(pressed ? 1002 : 18));
    context.FrameRoundedRect(r, 3, ui::GetColor(20));
  }
  drawbot::ImageP image = image_;
  if (supply_) {
    UI_PictureSupplyMessage message(this, pressed ? UI_PictureSupplyMessage::kPressed : 0);
    supply_(message);
    // A supply function that sets no image leaves the fixed image in place.
    if (message.GetImage()) image = message.GetImage();
  }
  if (image) {
    float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    // Shrinks to fit but does not enlarge, keeping the proportions. A 40 by 20 picture in a 20 by
    // 20 button gets scale 0.5 and is drawn 20 by 10 at (0, 5). The inner max avoids dividing by
    // zero for an empty picture.
    float scale = std::min({1.f, r.width / std::max(w, 1.f), r.height / std::max(h, 1.f)});
    w *= scale;
    h *= scale;
    context.DrawImage(image, {(r.width - w) / 2, (r.height - h) / 2, w, h}, UI_IsDisabled() ? 0.4f : 1.f);
  }
  DrawFocus(context, 3);
}

bool UI_PictureButton::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this) return false;
  UI_ControlView::UI_DoMouseEvent(target, event);
  if (TrackClick(event)) SendControlMessages();
  return event.GetButton() == ui::MouseEvent::kLeft || event.GetAction() == ui::MouseEvent::kDrag;
}

bool UI_PictureButton::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown || UI_IsDisabled()) return false;
  if (event.GetCode() != ui::keycode::kSpace) return false;
  SendControlMessages();
  return true;
}

}  // namespace yului::controls

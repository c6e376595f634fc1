/*
 * Draws a push button and turns clicks and Space into a UI_ButtonChangedMessage. Mouse and
 * keyboard both end in Press, which does nothing while the button is disabled and otherwise calls
 * SendControlMessages. Setting the default flag changes only the frame; it gives the button no key
 * of its own.
 */
#include "yului/controls/UI_TextButton.h"

#include "yului/ui/Theme.h"

namespace yului::controls {

UI_TextButton::UI_TextButton() { SetWantsKeyboardFocus(true); }

void UI_TextButton::SetDefault(bool isDefault) {
  default_ = isDefault;
  UI_Invalidate();
}

void UI_TextButton::Press() {
  if (!UI_IsDisabled()) SendControlMessages();
}

void UI_TextButton::SendControlMessages() { Send(UI_ButtonChangedMessage(this)); }

void UI_TextButton::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.FillRoundedRect(r, radius_, ui::GetColor(IsPressedLook() ? 1002 : 18));
  context.FrameRoundedRect(r, radius_, ui::GetColor(default_ ? 305 : 20), default_ ? 1.5f : 1.f);
  context.DrawText(GetText(), r.Inset(3, 0), GetFont(), TextColor(), drawbot::kAlignCenter);
  DrawFocus(context, radius_);
}

bool UI_TextButton::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this) return false;
  UI_ControlView::UI_DoMouseEvent(target, event);
  if (TrackClick(event)) Press();
  // Left-button and drag events count as handled whether or not they made a click.
  return event.GetButton() == ui::MouseEvent::kLeft || event.GetAction() == ui::MouseEvent::kDrag;
}

bool UI_TextButton::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown) return false;
  if (event.GetCode() == ui::keycode::kSpace) {
    Press();
    // Space is used up even when the button is disabled and Press sent nothing.
    return true;
  }
  return false;
}

}  // namespace yului::controls

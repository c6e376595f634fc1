/*
 * Draws a radio button and turns a click or the Space key into a choice. Both inputs end in
 * Choose, which hands the selection to the nearest UI_RadioGroup above so that the group can clear
 * the other buttons. A button without a group switches itself on and sends its own message.
 */
#include "yului/controls/UI_RadioButton.h"

#include <algorithm>

#include "yului/controls/UI_RadioGroup.h"
#include "yului/ui/Theme.h"

namespace yului::controls {

UI_RadioButton::UI_RadioButton() { SetWantsKeyboardFocus(true); }

void UI_RadioButton::SetValue(int value) {
  value_ = value ? 1 : 0;
  UI_Invalidate();
}

// Walks up through the ancestors, so a button may sit in nested containers; the innermost group
// wins.
UI_RadioGroup* UI_RadioButton::GetGroup() const {
  for (ui::UI_Node* n = UI_GetParent(); n; n = n->UI_GetParent())
    if (auto* group = dynamic_cast<UI_RadioGroup*>(n)) return group;
  return nullptr;
}

void UI_RadioButton::Choose() {
  if (UI_IsDisabled()) return;
  if (UI_RadioGroup* group = GetGroup()) {
    // The group calls back into SetValue and sends its own message, so this button sends none.
    group->Choose(this);
  } else if (!value_) {
    SetValue(1);
    SendControlMessages();
  }
}

void UI_RadioButton::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  // At most 13, with a pixel left above and below: a height of 12 gives side 10 at y 1.
  float side = std::min(13.f, r.height - 2);
  ui::RectF dot{1, (r.height - side) / 2, side, side};
  context.FillEllipse(dot, ui::GetColor(IsPressedLook() ? 1002 : 278));
  context.FrameEllipse(dot, ui::GetColor(20));
  if (value_) context.FillEllipse(dot.Inset(side * 0.3f, side * 0.3f), TextColor());
  context.DrawText(GetText(), {side + 6, 0, r.width - side - 6, r.height}, GetFont(), TextColor());
  DrawFocus(context);
}

bool UI_RadioButton::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this) return false;
  UI_ControlView::UI_DoMouseEvent(target, event);
  if (TrackClick(event)) Choose();
  return event.GetButton() == ui::MouseEvent::kLeft || event.GetAction() == ui::MouseEvent::kDrag;
}

bool UI_RadioButton::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown) return false;
  if (event.GetCode() != ui::keycode::kSpace) return false;
  Choose();
  return true;
}

}  // namespace yului::controls

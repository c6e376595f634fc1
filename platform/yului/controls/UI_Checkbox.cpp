/*
 * Draws a box with a label and turns a completed click or a Space press into a flip of a 0/1
 * value. Both inputs meet in Toggle, which stores the new value before it sends the message, so a
 * handler reads the new state. Click tracking, font and focus ring come from the base class.
 */
#include "yului/controls/UI_Checkbox.h"

#include <algorithm>
#include <cmath>

#include "yului/ui/Theme.h"

namespace yului::controls {

namespace {

// The box's side in a control of the given height; the label starts 6
// pixels after it.
float BoxSide(float height) { return std::min(13.f, height - 2); }
constexpr float kLabelGap = 6;

}  // namespace

UI_Checkbox::UI_Checkbox() { SetWantsKeyboardFocus(true); }

// Adds up the same box side and gap that UI_Draw uses, so the two must change together. At height
// 20 with a text 30.2 wide: 13 + 6 + 31 + 2 = 52.
float UI_Checkbox::MeasureWidth(float height) const {
  // A pixel either side of the text for its antialiasing.
  return BoxSide(height) + kLabelGap + std::ceil(GetFont()->MeasureText(GetText())) + 2;
}

void UI_Checkbox::SetValue(int value) {
  // Any nonzero value, negative ones too, is stored as 1.
  value_ = value ? 1 : 0;
  UI_Invalidate();
}

void UI_Checkbox::Toggle() {
  if (UI_IsDisabled()) return;
  SetValue(!value_);
  SendControlMessages();
}

void UI_Checkbox::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  float side = BoxSide(r.height);
  ui::RectF box{1, (r.height - side) / 2, side, side};
  context.FillRoundedRect(box, 2, ui::GetColor(IsPressedLook() ? 1002 : 278));
  context.FrameRoundedRect(box, 2, ui::GetColor(20));
  if (value_) {
    drawbot::Path check;
    check.MoveTo({box.x + side * 0.2f, box.y + side * 0.5f});
    check.LineTo({box.x + side * 0.42f, box.y + side * 0.75f});
    check.LineTo({box.x + side * 0.8f, box.y + side * 0.25f});
    context.StrokePath(check, context.GetSupplier()->NewPen(TextColor(), 2));
  }
  context.DrawText(GetText(), {side + kLabelGap, 0, r.width - side - kLabelGap, r.height}, GetFont(),
                   TextColor());
  DrawFocus(context);
}

bool UI_Checkbox::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this) return false;
  UI_ControlView::UI_DoMouseEvent(target, event);
  if (TrackClick(event)) Toggle();
  // Takes left-button events and drags even when they toggle nothing; other buttons are left to
  // the caller.
  return event.GetButton() == ui::MouseEvent::kLeft || event.GetAction() == ui::MouseEvent::kDrag;
}

bool UI_Checkbox::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown) return false;
  if (event.GetCode() != ui::keycode::kSpace) return false;
  Toggle();
  return true;
}

}  // namespace yului::controls

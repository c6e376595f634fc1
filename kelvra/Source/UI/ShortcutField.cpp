/*
 * Takes one key press with its modifiers and paints it as text. A left click brings the keyboard
 * focus here. A key press that passes the filters in UI_DoKeyboardEvent goes through SetShortcut,
 * which stores the pair and asks for a repaint, and the control message follows. Drawing reads the
 * stored pair and two cached colors, which UpdateColors must refresh whenever the disabled state
 * changes.
 */
#include "Source/UI/ShortcutField.h"

#include <QPainter>

#include "Source/UI/ShortcutFieldAdapter.h"
#include "yului/drawbot/DrawContext.h"
#include "yului/drawbot/Font.h"
#include "yului/ui/MouseEvent.h"
#include "yului/ui/Theme.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {

namespace {

// Layouts can name the field as soon as the program is loaded.
[[maybe_unused]] const ShortcutFieldAdapter& registered = ShortcutFieldAdapter::Get();

namespace kc = yului::ui::keycode;

}  // namespace

ShortcutField::ShortcutField() {
  SetWantsKeyboardFocus(true);
  UpdateColors();
}

bool ShortcutField::GetShortcut(yului::ui::KeyboardCode& key, yului::ui::Modifiers& modifiers) const {
  key = key_;
  modifiers = modifiers_;
  return key_ != 0;
}

// A key of 0 empties the field for GetShortcut, which then returns false. The modifiers are kept
// as given even then.
void ShortcutField::SetShortcut(yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers) {
  key_ = key;
  modifiers_ = modifiers;
  UI_Invalidate();
}

bool ShortcutField::UI_DoKeyboardEvent(yului::ui::UI_Node* target, const yului::ui::KeyboardEvent& event) {
  // Tab goes on to move the focus, as everywhere else.
  if (event.GetCode() == kc::kTab) return false;
  // Key releases and other actions change nothing, yet count as handled, so they don't travel on
  // the way Tab does.
  if (event.GetAction() != yului::ui::KeyboardEvent::kKeyDown) return true;
  (void)target;
  yului::ui::KeyboardCode code = event.GetCode();
  yului::ui::KeyboardCode control = event.GetControlCode();
  // Handled as well, but the shortcut already held stays as it is.
  if (code == kc::kNeverCaptured) return true;
  // A modifier or lock key pressed alone is no shortcut; it waits for the
  // key it modifies.
  if (event.GetCharacter() == 0 && control >= kc::kShift && control <= kc::kScrollLock) return true;
  // Stored before the message goes out, so a receiver that calls GetShortcut gets the new key.
  SetShortcut(code, event.GetModKey());
  SendControlMessages();
  return true;
}

bool ShortcutField::UI_DoMouseEvent(yului::ui::UI_Node* target, const yului::ui::MouseEvent& event) {
  (void)target;
  if (UI_IsDisabled() || event.GetAction() != yului::ui::MouseEvent::kPress ||
      event.GetButton() != yului::ui::MouseEvent::kLeft)
    return false;
  UI_GainKeyboardFocus();
  return true;
}

void ShortcutField::UpdateColors() {
  bool disabled = (GetControlState() & kStateDisabled) != 0;
  textColor_ = yului::ui::GetColor(disabled ? 281 : 280);
  backgroundColor_ = yului::ui::GetColor(disabled ? 279 : 278);
}

void ShortcutField::UI_DisabledStateChanged() {
  UpdateColors();
  UI_InteractiveControlView::UI_DisabledStateChanged();
  UI_Invalidate();
}

void ShortcutField::UI_Draw(yului::drawbot::DrawContext& context) {
  yului::ui::RectF rect = UI_GetLocalRectF(false);
  std::uint32_t state = GetControlState();
  DrawFrame(context, rect, state);
  DrawShortcut(context, rect);
}

void ShortcutField::DrawFrame(yului::drawbot::DrawContext& context, const yului::ui::RectF& rect,
                              std::uint32_t state) {
  context.Save();
  context.ClipToRect(rect);
  // Focus shows in three ways: the box fills the whole rect instead of being inset by 2, the frame
  // is 4 thick instead of 2, and its color wins over the disabled one.
  bool focused = UI_HasKeyboardFocus(true);
  yului::ui::RectF box = focused ? rect : rect.Inset(2, 2);
  int frameColor = focused ? 18 : (state & kStateDisabled) != 0 ? 24 : 20;
  context.FillRect(box, backgroundColor_);
  context.FrameRect(box, yului::ui::GetColor(frameColor), focused ? 4 : 2);
  context.Restore();
}

void ShortcutField::DrawShortcut(yului::drawbot::DrawContext& context, const yului::ui::RectF& rect) {
  std::u16string text = zul::uisupport::KeyCommandManager::GetShortcutString(key_, modifiers_);
  // Returns before Save, which keeps Save and Restore paired.
  if (text.empty()) return;
  context.Save();
  context.ClipToRect(rect);
  yului::drawbot::FontP font = GetFont();
  float ascent = font->GetAscent(), descent = font->GetDescent();
  // Centers the line's full height, not just its ascent. With y 0, height 19, ascent 10 and
  // descent 3, the baseline is 0 + 10 + (19 - 13) / 2 = 13, leaving 3 above and 3 below the text.
  float baseline = rect.y + ascent + (rect.height - (ascent + descent)) / 2;
  QPainter& painter = context.GetPainter();
  painter.setFont(font->GetQFont());
  painter.setPen(textColor_.ToQColor());
  painter.drawText(QPointF(rect.x + 4, baseline), QString::fromStdU16String(text));
  context.Restore();
}

}  // namespace kelvra::ui

/*
 * Holds what the controls share: text and font settings, the committed-change handler, focus on
 * click, and the press and hover flags. Derived controls pass their mouse events to
 * UI_DoMouseEvent for the focus and to TrackClick for the click, then report through Send. The
 * setters invalidate the node, and the font is requested again at each use, so a new setting shows
 * at the next draw.
 */
#include "yului/controls/UI_ControlView.h"

#include "yului/ui/Theme.h"

namespace yului::controls {

UI_ControlView::UI_ControlView() = default;

void UI_ControlView::SetText(std::u16string text) {
  text_ = std::move(text);
  UI_Invalidate();
}

void UI_ControlView::SetTextSize(float size) {
  // Zero or a negative size goes back to the default of 11.
  textSize_ = size > 0 ? size : DefaultTextSize();
  UI_Invalidate();
}

void UI_ControlView::SetFontStyleName(std::string_view name) {
  int style = drawbot::Font::kPlain;
  // "Bold Italic" passes both tests and so collects both bits; the match is exact, including case.
  if (name == "Bold" || name == "Bold Italic") style |= drawbot::Font::kBold;
  if (name == "Italic" || name == "Bold Italic") style |= drawbot::Font::kItalic;
  if (style == fontStyle_) return;
  fontStyle_ = style;
  UI_Invalidate();
}

drawbot::FontP UI_ControlView::GetFont() const {
  return UI_GetDrawSupplier()->NewFont(ui::GetFontName(0), textSize_, fontStyle_);
}

std::uint32_t UI_ControlView::GetControlState() const {
  std::uint32_t state = 0;
  if (hover_) state |= kStateHover;
  if (pressed_) state |= kStatePressed;
  if (UI_IsDisabled()) state |= kStateDisabled;
  if (UI_HasKeyboardFocus(true)) state |= kStateFocused;
  return state;
}

void UI_ControlView::SendControlMessages() { Send(UI_ControlChangedMessage(this)); }

void UI_ControlView::Send(const UI_ControlChangedMessage& message) {
  // Calls a copy, because the handler may replace or clear `changed_` while it runs. The guard is
  // held for the same span, as the handler may also let go of this control.
  if (ChangedHandler handler = changed_) {
    ui::UI_NodeGuard keep(this);
    handler(message);
  }
}

bool UI_ControlView::UI_DoMouseEvent(ui::UI_Node*, const ui::MouseEvent& event) {
  if (event.GetAction() == ui::MouseEvent::kPress && focusOnClick_ && UI_WantsKeyboardFocus())
    UI_GainKeyboardFocus();
  // The result is false even when focus was gained, so derived controls decide for themselves
  // whether they took the event.
  return false;
}

void UI_ControlView::DrawFocus(drawbot::DrawContext& context, float radius) {
  if (suppressFocus_ || !UI_HasKeyboardFocus(true)) return;
  context.FrameRoundedRect(UI_GetLocalRectF(false), radius, ui::GetColor(234), 2);
}

ui::UI_Color UI_ControlView::TextColor() const { return ui::GetColor(UI_IsDisabled() ? 232 : 24); }

bool UI_ControlView::TrackClick(const ui::MouseEvent& event) {
  if (UI_IsDisabled() ||
      (event.GetButton() != ui::MouseEvent::kLeft && event.GetAction() != ui::MouseEvent::kDrag))
    return false;
  bool inside = UI_GetLocalRectF(false).Contains(event.GetLocalPoint(this));
  switch (event.GetAction()) {
    case ui::MouseEvent::kPress:
    // The second press of a quick pair arrives as a double click; without this case its release
    // would not count as a click.
    case ui::MouseEvent::kDoubleClick:
      pressed_ = true;
      hover_ = true;
      UI_Invalidate();
      return false;
    case ui::MouseEvent::kDrag:
      // Leaving the control drops the hover but keeps the press, so dragging back in restores the
      // pressed look.
      if (pressed_ && hover_ != inside) {
        hover_ = inside;
        UI_Invalidate();
      }
      return false;
    case ui::MouseEvent::kRelease: {
      // Must be worked out before the flags are cleared.
      bool clicked = pressed_ && inside;
      pressed_ = false;
      hover_ = false;
      UI_Invalidate();
      return clicked;
    }
    default:
      return false;
  }
}

}  // namespace yului::controls

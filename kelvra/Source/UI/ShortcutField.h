#pragma once

#include "yului/controls/UI_InteractiveControlView.h"
#include "yului/ui/UI_Color.h"

namespace kelvra::ui {

// A small field that captures one key with its modifiers and shows it as
// shortcut text ("Ctrl+Shift+Z"). Layouts make it by the adapter name
// "zul::ShortcutField". Every captured key sends the changed message;
// SetShortcut does not.
class ShortcutField : public yului::controls::UI_InteractiveControlView {
 public:
  ShortcutField();
  const char* UI_GetClassName() const override { return "kelvra::ui::ShortcutField"; }

  // Copies the key and modifiers; true when a key is held (not 0).
  bool GetShortcut(yului::ui::KeyboardCode& key, yului::ui::Modifiers& modifiers) const;
  void SetShortcut(yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers);

  void UI_Draw(yului::drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(yului::ui::UI_Node* target, const yului::ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(yului::ui::UI_Node* target, const yului::ui::KeyboardEvent& event) override;
  bool UI_InvalidateOnKeyboardFocusChange() const override { return true; }
  void UI_DisabledStateChanged() override;
  bool UI_WantsKeyboardFocus() const override { return !UI_IsDisabled(); }

  const yului::ui::UI_Color& GetTextColor() const { return textColor_; }
  const yului::ui::UI_Color& GetBackgroundColor() const { return backgroundColor_; }

 private:
  void UpdateColors();
  void DrawFrame(yului::drawbot::DrawContext& context, const yului::ui::RectF& rect, std::uint32_t state);
  void DrawShortcut(yului::drawbot::DrawContext& context, const yului::ui::RectF& rect);

  yului::ui::KeyboardCode key_ = 0;
  yului::ui::Modifiers modifiers_;
  yului::ui::UI_Color textColor_{0, 0, 0, 1};
  yului::ui::UI_Color backgroundColor_{0, 0, 0, 1};
};

}  // namespace kelvra::ui

#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/ui/UI_Node.h"

namespace yului::controls {

// The base of every control: a drawn node with a text, a font size, a
// committed-change handler and a control state.
class UI_ControlView : public ui::UI_Node {
 public:
  using ChangedHandler = std::function<void(const UI_ControlChangedMessage&)>;

  // Control state bits.
  static constexpr std::uint32_t kStateHover = 1;
  static constexpr std::uint32_t kStatePressed = 2;
  static constexpr std::uint32_t kStateDisabled = 4;
  static constexpr std::uint32_t kStateFocused = 8;

  UI_ControlView();
  const char* UI_GetClassName() const override { return "yului::controls::UI_ControlView"; }

  // The text size of controls that do not set their own.
  static float DefaultTextSize() { return 11.0f; }

  // Called after every committed change of the control's value.
  void NotifyWhenChanged(ChangedHandler handler) { changed_ = std::move(handler); }
  void SetDisabled(bool disabled) { UI_SetDisabled(disabled); }
  void SetSuppressFocusDrawing(bool suppress) { suppressFocus_ = suppress; }
  // Whether a click gives the control the keyboard focus (when it wants it).
  void SetChangesFocusOnClick(bool changes) { focusOnClick_ = changes; }

  const std::u16string& GetText() const { return text_; }
  virtual void SetText(std::u16string text);
  void SetTextSize(float size);
  float GetTextSize() const { return textSize_; }
  // The style of the control's font by name: "Bold", "Italic", "Bold
  // Italic"; any other name is the plain style.
  void SetFontStyleName(std::string_view name);
  int GetFontStyle() const { return fontStyle_; }
  drawbot::FontP GetFont() const;

  std::uint32_t GetControlState() const;
  // Calls the committed-change handler.
  virtual void SendControlMessages();

  bool UI_InvalidateOnKeyboardFocusChange() const override { return true; }
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;

 protected:
  // Draws the focus ring when the control has the focus.
  void DrawFocus(drawbot::DrawContext& context, float radius = 2);
  // Text colour for the control's state.
  ui::UI_Color TextColor() const;
  bool IsPressedLook() const { return pressed_ && hover_; }
  // Tracks press, hover and release of the left button over the control;
  // returns true once a click completed (released over the control).
  bool TrackClick(const ui::MouseEvent& event);

  // Calls the committed-change handler with `message`.
  void Send(const UI_ControlChangedMessage& message);

  bool pressed_ = false;
  bool hover_ = false;

 private:
  ChangedHandler changed_;
  std::u16string text_;
  float textSize_ = DefaultTextSize();
  int fontStyle_ = 0;
  bool suppressFocus_ = false;
  bool focusOnClick_ = true;
};

}  // namespace yului::controls

#pragma once

#include <optional>

#include "yului/controls/UI_ControlView.h"
#include "yului/drawbot/DrawContext.h"

namespace yului::controls {

// One line of text, as a label.
class UI_StaticText : public UI_ControlView {
 public:
  const char* UI_GetClassName() const override { return "yului::controls::UI_StaticText"; }

  void SetValue(std::u16string text) { SetText(std::move(text)); }
  const std::u16string& GetValue() const { return GetText(); }
  void SetAlignment(int alignment);
  void SetTruncation(int truncation);
  // A theme colour number for the text (0: the theme's text colour).
  void SetColorID(int id);
  // Wraps the text over as many lines as the node's height holds.
  void SetMultiLine(bool multiLine);
  // A colour of the program's own for the text, ahead of the theme's.
  void SetCustomTextColor(const ui::UI_Color& color);
  void ClearCustomTextColor();

  void UI_Draw(drawbot::DrawContext& context) override;

 private:
  int alignment_ = drawbot::kAlignLeft;
  int truncation_ = drawbot::kTruncateEnd;
  int colorId_ = 0;
  bool multiLine_ = false;
  std::optional<ui::UI_Color> customColor_;
};

}  // namespace yului::controls

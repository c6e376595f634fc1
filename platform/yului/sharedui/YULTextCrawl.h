#pragma once

#include <optional>

#include "yului/controls/UI_ControlView.h"

namespace yului::sharedui {

// Credits that crawl upwards: lines of text ("^n" or a line break between
// them) moving up one unit at a time and starting again from the bottom
// once they have gone. Layouts make it by "yului::sharedui::YULTextCrawl".
class YULTextCrawl : public controls::UI_ControlView {
 public:
  YULTextCrawl();
  ~YULTextCrawl() override;
  const char* UI_GetClassName() const override { return "yului::sharedui::YULTextCrawl"; }

  // Starts or stops the crawl (started when the node is made).
  void SetCrawling(bool on);
  float GetOffset() const { return offset_; }
  // A colour of the program's own for the text, ahead of the theme's.
  void SetCustomTextColor(const ui::UI_Color& color) { color_ = color; }

  void UI_Draw(drawbot::DrawContext& context) override;
  void UI_DoTimerNotify(std::uint32_t id) override;

  // Seconds between two steps of one unit.
  static constexpr double kStepSeconds = 0.04;

 private:
  float TextHeight() const;
  std::uint32_t timer_ = 0;
  float offset_ = 0;
  std::optional<ui::UI_Color> color_;
};

}  // namespace yului::sharedui

#pragma once

#include "yului/ui/UI_Container.h"

class QScrollArea;

namespace yului::controls {

// A view that scrolls its children over a content area (a QScrollArea):
// the children's coordinates are those of the content, which is as large
// as the content rectangle (at least the view).
class UI_ScrollView : public ui::UI_SubView {
 public:
  UI_ScrollView();
  const char* UI_GetClassName() const override { return "yului::controls::UI_ScrollView"; }

  void SetContentRect(const ui::RectF& rect);
  ui::RectF GetContentRect() const { return content_; }
  void ScrollTo(ui::PointF offset);
  ui::PointF UI_GetScrollOffset() const override;
  QScrollArea* GetScrollArea() const;

  void UI_SizeChanged(const ui::RectF& localRect) override;
  void UI_Draw(drawbot::DrawContext& context) override;

 private:
  void SizeContent();
  ui::RectF content_;
  ui::NodeHostWidget* host_ = nullptr;
};

}  // namespace yului::controls

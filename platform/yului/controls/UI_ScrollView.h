#pragma once

#include <functional>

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

  // The part of the view that shows content, in the parent's coordinates:
  // the view's rectangle less the scroll bars the content needs.
  ui::RectF GetViewableRectF() const;
  // The part of the content shown, in the content's coordinates.
  ui::RectF GetViewedContentRectF() const;
  // Scrolls as little as needed for `rect` (content coordinates) to be
  // shown, its top left first when it is larger than the view.
  void ScrollIntoView(const ui::RectF& rect, bool);
  // Sizes the content and the scroll bars' ranges after a change.
  void UpdateScrollView();
  // Called after either scroll bar moved (the user's doing, or ScrollTo).
  void NotifyWhenScrolled(std::function<void()> handler);
  // Told how the user works a scroll bar's thumb: 0 when it is taken, 1
  // while it is dragged, 2 when it is let go.
  void NotifyWhenScrollChanges(std::function<void(int change)> handler);
  QScrollArea* GetScrollArea() const;

  void UI_SizeChanged(const ui::RectF& localRect) override;
  void UI_Draw(drawbot::DrawContext& context) override;

 private:
  void SizeContent();
  // Width and height of the visible part, and the largest offsets.
  void Visible(float* width, float* height) const;
  ui::RectF content_;
  std::function<void()> scrolled_;
  std::function<void(int)> changes_;
  ui::NodeHostWidget* host_ = nullptr;
};

}  // namespace yului::controls

/*
 * Divides its rectangle into two panes and a bar that can be dragged. The share in split_ is the
 * stored state, and GetBarRect derives the bar's position from it for layout, drawing, pointer
 * tests and the cursor alike. A change of split, direction, size or children runs Place, which
 * lays out the panes again. A drag must start on the bar; it moves the panes live and sends one
 * message at release.
 */
#include "yului/controls/UI_SplitterView.h"

#include <QWidget>
#include <algorithm>

#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"

namespace yului::controls {

UI_SplitterView::UI_SplitterView(int direction, double split, float barSize)
    : direction_(direction), split_(std::clamp(split, 0.0, 1.0)), bar_(std::max(1.f, barSize)) {}

void UI_SplitterView::SetPanes(const ui::UI_NodeP& first, const ui::UI_NodeP& second) {
  ChildRemoveAll();
  if (first) ChildPushBack(first);
  if (second) ChildPushBack(second);
  Place();
}

void UI_SplitterView::SetSplitValue(double split) {
  split_ = std::clamp(split, 0.0, 1.0);
  Place();
}

void UI_SplitterView::SetDirection(int direction) {
  direction_ = direction;
  Place();
}

ui::RectF UI_SplitterView::GetBarRect() const {
  ui::RectF r = UI_GetLocalRectF(false);
  if (direction_ == 1) {
    // The share applies to the room without the bar: width 206, bar 6 and split 0.25 put the bar
    // at 50 and leave the second pane 150 from 56 on. A view narrower than the bar gives room 0.
    float room = std::max(0.f, r.width - bar_);
    return {static_cast<float>(room * split_), 0, bar_, r.height};
  }
  float room = std::max(0.f, r.height - bar_);
  return {0, static_cast<float>(room * split_), r.width, bar_};
}

void UI_SplitterView::Place() {
  const auto& children = UI_GetChildren();
  ui::RectF r = UI_GetLocalRectF(false);
  ui::RectF bar = GetBarRect();
  // The size checks let Place run with no pane or only one, as when UI_ChildAdded reports the
  // first.
  if (children.size() > 0) {
    children[0]->UI_SetLocalRectF(direction_ == 1 ? ui::RectF{0, 0, bar.x, r.height}
                                                  : ui::RectF{0, 0, r.width, bar.y});
  }
  if (children.size() > 1) {
    children[1]->UI_SetLocalRectF(
        direction_ == 1 ? ui::RectF{bar.Right(), 0, std::max(0.f, r.width - bar.Right()), r.height}
                        : ui::RectF{0, bar.Bottom(), r.width, std::max(0.f, r.height - bar.Bottom())});
  }
  UI_Invalidate();
}

void UI_SplitterView::UI_SizeChanged(const ui::RectF& localRect) {
  UI_ControlView::UI_SizeChanged(localRect);
  Place();
}

void UI_SplitterView::UI_Draw(drawbot::DrawContext& context) {
  // The panes are drawn first, so the bar lies on top of them.
  UI_DrawChildren(context);
  ui::RectF bar = GetBarRect();
  context.FillRect(bar, ui::GetColor(dragging_ ? 1002 : 280));
  ui::PointF c{bar.x + bar.width / 2, bar.y + bar.height / 2};
  // Three grip dots, 4 apart along the bar and centred on it.
  for (int i = -1; i <= 1; ++i) {
    ui::PointF d =
        direction_ == 1 ? ui::PointF{c.x - 1, c.y + i * 4.f - 1} : ui::PointF{c.x + i * 4.f - 1, c.y - 1};
    context.FillRect({d.x, d.y, 2, 2}, ui::GetColor(279));
  }
}

bool UI_SplitterView::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this || UI_IsDisabled()) return false;
  ui::PointF p = event.GetLocalPoint(this);
  ui::RectF r = UI_GetLocalRectF(false);
  switch (event.GetAction()) {
    case ui::MouseEvent::kPress:
      if (event.GetButton() != ui::MouseEvent::kLeft || !GetBarRect().Contains(p)) return false;
      dragging_ = true;
      return true;
    case ui::MouseEvent::kDrag: {
      if (!dragging_) return false;
      float room = direction_ == 1 ? r.width - bar_ : r.height - bar_;
      // Taking off half the bar keeps its centre under the pointer: with width 206 and bar 6, a
      // pointer at 103 gives 100 / 200, a split of 0.5. SetSplitValue clamps when the pointer
      // leaves the view.
      float at = (direction_ == 1 ? p.x : p.y) - bar_ / 2;
      // Without room there is nothing to share out, and the division would be by zero or give a
      // negative scale.
      if (room > 0) SetSplitValue(at / room);
      return true;
    }
    case ui::MouseEvent::kRelease:
      if (!dragging_) return false;
      dragging_ = false;
      // Redraws the bar in its resting colour now that dragging_ is off.
      UI_Invalidate();
      SendControlMessages();
      return true;
    default:
      return false;
  }
}

bool UI_SplitterView::UI_DoCursor(ui::PointF p) {
  if (!GetBarRect().Contains(p)) return false;
  if (ui::NodeHostWidget* host = UI_GetHostWidget())
    host->setCursor(direction_ == 1 ? Qt::SplitHCursor : Qt::SplitVCursor);
  return true;
}

}  // namespace yului::controls

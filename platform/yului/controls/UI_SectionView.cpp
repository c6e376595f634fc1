/*
 * Runs a section whose header opens and closes the content below it. A left press on the header
 * goes through SetOpened, which shows or hides the children and runs the callbacks, and then sends
 * the control message; calling SetOpened directly runs the callbacks without that message. The
 * children's rectangles include the header height, so adding a child or changing that height
 * shifts them.
 */
#include "yului/controls/UI_SectionView.h"

#include "yului/ui/Theme.h"

namespace yului::controls {

void UI_SectionView::SetOpened(bool opened) {
  if (opened_ == opened) return;
  opened_ = opened;
  ShowContent();
  UI_Invalidate();
  ui::UI_NodeGuard keep(this);
  // Loops over a copy, so a callback may register another one without upsetting the iteration; the
  // new one first runs at the next change.
  const std::vector<OpenedStateChangedFunction> callbacks = openedChanged_;
  for (const OpenedStateChangedFunction& callback : callbacks) callback(*this);
}

void UI_SectionView::ShowContent() {
  for (const ui::UI_NodeP& child : UI_GetChildren()) child->UI_Show(opened_);
}

void UI_SectionView::SetHeaderHeight(float height) {
  // Moving by the difference keeps each child's distance from the header: going from 18 to 24
  // moves them down by 6.
  float delta = height - header_;
  header_ = height;
  for (const ui::UI_NodeP& child : UI_GetChildren()) {
    ui::RectF f = child->UI_GetLocalRectF(true);
    child->UI_SetLocalRectF(f.Offset(0, delta));
  }
  UI_Invalidate();
}

void UI_SectionView::UI_ChildAdded(ui::UI_Node* child) {
  child->UI_SetLocalRectF(child->UI_GetLocalRectF(true).Offset(0, header_));
  // A child that joins a closed section stays hidden until SetOpened shows the content.
  if (!opened_) child->UI_Show(false);
}

ui::RectF UI_SectionView::GetContentRect() const {
  ui::RectF r = UI_GetLocalRectF(false);
  return {0, header_, r.width, std::max(0.f, r.height - header_)};
}

void UI_SectionView::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect({0, 0, r.width, header_}, ui::GetColor(280));
  drawbot::Path triangle;
  float cy = header_ / 2;
  if (opened_) {
    triangle.MoveTo({5, cy - 2});
    triangle.LineTo({13, cy - 2});
    triangle.LineTo({9, cy + 3});
  } else {
    triangle.MoveTo({7, cy - 4});
    triangle.LineTo({12, cy});
    triangle.LineTo({7, cy + 4});
  }
  triangle.Close();
  context.FillPath(triangle, context.GetSupplier()->NewSolidBrush(TextColor()));
  context.DrawText(GetText(), {18, 0, r.width - 20, header_}, GetFont(), TextColor());
  if (opened_) {
    ui::RectF content = GetContentRect();
    if (content_.alpha > 0) context.FillRect(content, content_);
    if (border_) context.FrameRect({0, 0, r.width, r.height}, ui::GetColor(20));
    UI_DrawChildren(context);
  } else if (border_) {
    context.FrameRect({0, 0, r.width, header_}, ui::GetColor(20));
  }
  DrawFocus(context, 0);
}

ui::UI_Node* UI_SectionView::UI_HitTest(ui::PointF p) {
  // Tested before the children, so a child that reaches into the header cannot take its clicks.
  if (p.y < header_) return this;
  return UI_Node::UI_HitTest(p);
}

bool UI_SectionView::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this || !userToggles_ || UI_IsDisabled()) return false;
  if (event.GetAction() != ui::MouseEvent::kPress || event.GetButton() != ui::MouseEvent::kLeft) return false;
  if (event.GetLocalPoint(this).y >= header_) return false;
  SetOpened(!opened_);
  SendControlMessages();
  return true;
}

}  // namespace yului::controls

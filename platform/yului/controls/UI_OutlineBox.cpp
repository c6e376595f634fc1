#include "yului/controls/UI_OutlineBox.h"

#include <QPainterPath>

#include "yului/ui/Theme.h"

namespace yului::controls {

void UI_OutlineBox::SetClipRect(const ui::RectF& rect) {
  clip_ = rect;
  UI_Invalidate();
}

void UI_OutlineBox::SetCornerRadius(float radius) {
  cornerRadius_ = radius < 0 ? 0 : radius;
  UI_Invalidate();
}

void UI_OutlineBox::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  // A titled box's frame sits 6 units down, in line with the middle of its
  // title; a box with a radius of its own frames its whole rectangle.
  const bool titled = cornerRadius_ < 0;
  const float top = titled ? 6.5f : 0.5f;
  const float radius = titled ? 4 : cornerRadius_;
  ui::RectF frame{0.5f, top, r.width - 1, r.height - top - 0.5f};
  if (paintBackground_) context.FillRoundedRect(frame, radius, ui::GetColor(280));
  context.Save();
  if (!clip_.Empty()) {
    QPainterPath outside;
    outside.addRect(QRectF(-1, -1, r.width + 2, r.height + 2));
    QPainterPath gap;
    gap.addRect(QRectF(clip_.x, clip_.y, clip_.width, clip_.height));
    context.GetPainter().setClipPath(outside.subtracted(gap), Qt::IntersectClip);
  }
  context.FrameRoundedRect(frame, radius, ui::GetColor(20));
  context.Restore();
  UI_DrawChildren(context);
}

}  // namespace yului::controls

#include "yului/controls/UI_OutlineBox.h"

#include <QPainterPath>

#include "yului/ui/Theme.h"

namespace yului::controls {

void UI_OutlineBox::SetClipRect(const ui::RectF& rect) {
  clip_ = rect;
  UI_Invalidate();
}

void UI_OutlineBox::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  // The frame sits 6 units down, in line with the middle of a title.
  ui::RectF frame{0.5f, 6.5f, r.width - 1, r.height - 7};
  if (paintBackground_) context.FillRoundedRect(frame, 4, ui::GetColor(280));
  context.Save();
  if (!clip_.Empty()) {
    QPainterPath outside;
    outside.addRect(QRectF(-1, -1, r.width + 2, r.height + 2));
    QPainterPath gap;
    gap.addRect(QRectF(clip_.x, clip_.y, clip_.width, clip_.height));
    context.GetPainter().setClipPath(outside.subtracted(gap), Qt::IntersectClip);
  }
  context.FrameRoundedRect(frame, 4, ui::GetColor(20));
  context.Restore();
  UI_DrawChildren(context);
}

}  // namespace yului::controls

/*
 * Draws linear gradients and text through a DrawContext; both gradient calls get their brush from
 * Gradient and differ only in the shape they fill.
 */
#include "yului/utils/DrawUtils.h"

#include <QLinearGradient>
#include <algorithm>
#include <cmath>

namespace yului::utils {

namespace {

QBrush Gradient(const ui::RectF& r, const ui::UI_Color& from, const ui::UI_Color& to, float midpoint,
                float angle) {
  const double radians = angle * M_PI / 180.0;
  const double dx = std::cos(radians), dy = std::sin(radians);
  const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
  // Half the rectangle's extent along the gradient's direction, so the end colours fall on its
  // edges or corners. For 100 by 50, angle 0 gives 50, left edge to right edge, and angle 90 gives
  // 25, top to bottom since y grows downward.
  const double half = (std::fabs(dx) * r.width + std::fabs(dy) * r.height) / 2.0;
  QLinearGradient gradient(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
  QColor a = from.ToQColor(), b = to.ToQColor();
  QColor mid = QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2,
                                (a.blueF() + b.blueF()) / 2, (a.alphaF() + b.alphaF()) / 2);
  gradient.setColorAt(0, a);
  // The average colour sits at `midpoint`. The clamp keeps it off 0 and 1, where it would share a
  // position with an end colour and one would replace the other.
  gradient.setColorAt(std::clamp(midpoint, 0.01f, 0.99f), mid);
  gradient.setColorAt(1, b);
  return QBrush(gradient);
}

}  // namespace

void DrawGradient(drawbot::DrawContext& context, const ui::RectF& rect, const ui::UI_Color& from,
                  const ui::UI_Color& to, float midpoint, float angle) {
  context.FillRect(rect, std::make_shared<drawbot::Brush>(Gradient(rect, from, to, midpoint, angle)));
}

void DrawRoundedGradient(drawbot::DrawContext& context, const ui::RectF& rect, float radius,
                         const ui::UI_Color& from, const ui::UI_Color& to, float midpoint, float angle) {
  context.FillRoundedRect(rect, radius,
                          std::make_shared<drawbot::Brush>(Gradient(rect, from, to, midpoint, angle)));
}

// The unnamed parameters have no effect on the drawing.
void DrawTextW(drawbot::DrawContext& context, const std::u16string& fontName, const ui::UI_Color& color,
               const std::u16string& text, const ui::RectF& rect, float size, int alignment, int truncation,
               bool, bool, std::uint32_t, int style) {
  drawbot::FontP font = context.GetSupplier()->NewFont(fontName, size, style);
  context.DrawText(text, rect, font, color, alignment, truncation);
}

}  // namespace yului::utils

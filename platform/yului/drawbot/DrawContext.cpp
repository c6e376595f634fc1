/*
 * Turns drawing calls in float rectangles and toolkit colours into QPainter calls. The painter
 * keeps its pen, brush and font between calls, so each shape method sets the ones it depends on
 * and does not put the old ones back; code that uses the painter directly can't count on them
 * afterwards. Clip and opacity are different: they apply to later drawing until the painter state
 * is restored. Null brushes, pens, fonts and images draw nothing.
 */
#include "yului/drawbot/DrawContext.h"

#include <QFontMetricsF>

namespace yului::drawbot {

namespace {

QRectF Q(const ui::RectF& r) { return QRectF(r.x, r.y, r.width, r.height); }

}  // namespace

// Intersecting means that nested calls can only shrink the clip; a plain replace would let a child
// draw outside its parent's area.
void DrawContext::ClipToRect(const ui::RectF& rect) { painter_.setClipRect(Q(rect), Qt::IntersectClip); }

void DrawContext::FillRect(const ui::RectF& rect, const ui::UI_Color& color) {
  painter_.fillRect(Q(rect), color.ToQColor());
}

void DrawContext::FillRect(const ui::RectF& rect, const BrushP& brush) {
  if (brush) painter_.fillRect(Q(rect), brush->GetQBrush());
}

// Qt centres a stroke on its outline, so the outline is moved in by half the width. For a 10 by 10
// rectangle at 0 and width 1 it runs from 0.5 to 9.5, and the stroke covers exactly 0 to 10.
void DrawContext::FrameRect(const ui::RectF& rect, const ui::UI_Color& color, float width) {
  if (rect.Empty()) return;
  QPen pen(color.ToQColor());
  pen.setWidthF(width);
  // QPen joins are bevelled by default, which would cut the corners of a wide frame.
  pen.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  float h = width / 2;
  painter_.drawRect(QRectF(rect.x + h, rect.y + h, rect.width - width, rect.height - width));
}

void DrawContext::FillRoundedRect(const ui::RectF& rect, float radius, const ui::UI_Color& color) {
  // Without this the shape would also be outlined with the pen of an earlier call.
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(color.ToQColor());
  painter_.drawRoundedRect(Q(rect), radius, radius);
}

void DrawContext::FillRoundedRect(const ui::RectF& rect, float radius, const BrushP& brush) {
  if (!brush) return;
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(brush->GetQBrush());
  painter_.drawRoundedRect(Q(rect), radius, radius);
}

void DrawContext::FrameRoundedRect(const ui::RectF& rect, float radius, const ui::UI_Color& color,
                                   float width) {
  QPen pen(color.ToQColor());
  pen.setWidthF(width);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  float h = width / 2;
  painter_.drawRoundedRect(QRectF(rect.x + h, rect.y + h, rect.width - width, rect.height - width), radius,
                           radius);
}

void DrawContext::DrawLine(ui::PointF from, ui::PointF to, const ui::UI_Color& color, float width) {
  QPen pen(color.ToQColor());
  pen.setWidthF(width);
  painter_.setPen(pen);
  painter_.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void DrawContext::FillEllipse(const ui::RectF& rect, const ui::UI_Color& color) {
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(color.ToQColor());
  painter_.drawEllipse(Q(rect));
}

void DrawContext::FrameEllipse(const ui::RectF& rect, const ui::UI_Color& color, float width) {
  QPen pen(color.ToQColor());
  pen.setWidthF(width);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  float h = width / 2;
  painter_.drawEllipse(QRectF(rect.x + h, rect.y + h, rect.width - width, rect.height - width));
}

void DrawContext::FillPath(const Path& path, const BrushP& brush) {
  if (brush) painter_.fillPath(path.GetQPath(), brush->GetQBrush());
}

void DrawContext::StrokePath(const Path& path, const PenP& pen) {
  if (pen) painter_.strokePath(path.GetQPath(), pen->GetQPen());
}

void DrawContext::DrawText(const std::u16string& text, const ui::RectF& rect, const FontP& font,
                           const ui::UI_Color& color, int alignment, int truncation) {
  if (!font || text.empty() || rect.Empty()) return;
  QString s = QString::fromStdU16String(text);
  const QFontMetricsF& metrics = font->GetMetrics();
  // Text is measured first and shortened only when too wide, with an ellipsis in the middle or at
  // the end.
  if (truncation != kTruncateNone && metrics.horizontalAdvance(s) > rect.width) {
    s = metrics.elidedText(s, truncation == kTruncateMiddle ? Qt::ElideMiddle : Qt::ElideRight, rect.width);
  }
  // TextSingleLine makes Qt treat line breaks as spaces, so the text stays on one line.
  int flags = Qt::AlignVCenter | Qt::TextSingleLine;
  flags |= alignment == kAlignCenter  ? Qt::AlignHCenter
           : alignment == kAlignRight ? Qt::AlignRight
                                      : Qt::AlignLeft;
  painter_.setFont(font->GetQFont());
  painter_.setPen(color.ToQColor());
  painter_.drawText(Q(rect), flags, s);
}

void DrawContext::DrawImage(const ImageP& image, const ui::RectF& dest, float opacity) {
  if (!image) return;
  if (opacity < 1) {
    painter_.save();
    // Multiplied with the current opacity, so that fades nest: 0.5 inside 0.5 draws at 0.25. Save
    // and restore keep the change to this image.
    painter_.setOpacity(painter_.opacity() * opacity);
  }
  painter_.drawImage(Q(dest), image->GetQImage());
  if (opacity < 1) painter_.restore();
}

void DrawContext::SetTextRendering(bool smooth) {
  painter_.setRenderHint(QPainter::TextAntialiasing, smooth);
  painter_.setRenderHint(QPainter::Antialiasing, smooth);
}

}  // namespace yului::drawbot

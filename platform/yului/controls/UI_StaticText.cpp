/*
 * Keeps a label's alignment, truncation, colour and wrap settings and paints its text from them.
 * The setters only store a value and call UI_Invalidate; UI_Draw reads them all when it runs.
 * One-line text goes to the draw context, wrapped text straight to its QPainter, and the children
 * are drawn last either way.
 */
#include "yului/controls/UI_StaticText.h"

#include "yului/ui/Theme.h"

namespace yului::controls {

void UI_StaticText::SetAlignment(int alignment) {
  alignment_ = alignment;
  UI_Invalidate();
}

void UI_StaticText::SetTruncation(int truncation) {
  truncation_ = truncation;
  UI_Invalidate();
}

void UI_StaticText::SetColorID(int id) {
  colorId_ = id;
  UI_Invalidate();
}

void UI_StaticText::SetMultiLine(bool multiLine) {
  multiLine_ = multiLine;
  UI_Invalidate();
}

void UI_StaticText::SetCustomTextColor(const ui::UI_Color& color) {
  customColor_ = color;
  UI_Invalidate();
}

void UI_StaticText::ClearCustomTextColor() {
  customColor_.reset();
  UI_Invalidate();
}

void UI_StaticText::UI_Draw(drawbot::DrawContext& context) {
  ui::UI_Color color = colorId_ && !UI_IsDisabled() ? ui::GetColor(colorId_) : TextColor();
  // A custom colour wins over the theme number, and a disabled label ignores both and falls back
  // to TextColor().
  if (customColor_ && !UI_IsDisabled()) color = *customColor_;
  if (multiLine_) {
    ui::RectF r = UI_GetLocalRectF(false).Inset(1, 0);
    QPainter& painter = context.GetPainter();
    painter.setFont(GetFont()->GetQFont());
    painter.setPen(color.ToQColor());
    int align = alignment_ == drawbot::kAlignCenter  ? Qt::AlignHCenter
                : alignment_ == drawbot::kAlignRight ? Qt::AlignRight
                                                     : Qt::AlignLeft;
    // Wrapped text starts at the top of the rectangle, and truncation_ plays no part in it.
    painter.drawText(QRectF(r.x, r.y, r.width, r.height), align | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromStdU16String(GetText()));
    UI_DrawChildren(context);
    return;
  }
  context.DrawText(GetText(), UI_GetLocalRectF(false).Inset(1, 0), GetFont(), color, alignment_, truncation_);
  UI_DrawChildren(context);
}

}  // namespace yului::controls

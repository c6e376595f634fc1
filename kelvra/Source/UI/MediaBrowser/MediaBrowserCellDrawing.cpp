/*
 * Draws the text and the picture of a browser cell, with the text shortened beforehand to the room
 * right of its offset.
 */
#include "Source/UI/MediaBrowser/MediaBrowserCellDrawing.h"

#include <cmath>

#include "yului/controls/UI_ControlView.h"
#include "yului/ui/Theme.h"

namespace MediaBrowser {

std::u16string FitCellText(const yului::drawbot::Font& font, const std::u16string& text, float room) {
  // Measures ever shorter starts of the text, one UTF-16 unit less each time, so the cost grows
  // with the length cut off.
  std::size_t n = text.size();
  while (n > 0 && font.MeasureText(text.substr(0, n)) > room) --n;
  return text.substr(0, n);
}

void DrawCellText(yului::drawbot::DrawContext& context, const yului::ui::RectF& cell,
                  yului::ui::PointF offset, const std::u16string& text) {
  yului::drawbot::FontP font = context.GetSupplier()->NewFont(
      yului::ui::GetFontName(0), yului::controls::UI_ControlView::DefaultTextSize(),
      yului::drawbot::Font::kPlain);
  // An offset beyond the cell's width makes this negative; nothing fits then and nothing is drawn.
  const float room = cell.width - offset.x;
  const std::u16string shown = FitCellText(*font, text, room);
  if (shown.empty()) return;
  // Keeps the clip and the text setting from reaching later drawing.
  context.Save();
  context.ClipToRect(cell);
  context.SetTextRendering(true);
  // The theme's text colour, as the toolkit's own cells use.
  context.DrawText(shown, {cell.x + offset.x, cell.y, room, cell.height}, font, yului::ui::GetColor(24),
                   yului::drawbot::kAlignLeft, yului::drawbot::kTruncateNone);
  context.Restore();
}

void DrawCellImage(yului::drawbot::DrawContext& context, const yului::ui::RectF& cell, float offsetX,
                   const yului::drawbot::ImageP& image) {
  if (!image) return;
  const float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
  // A 15-high picture in a 20-high cell starts 2 down; a 24-high one starts 2 above.
  context.DrawImage(image, {cell.x + offsetX, cell.y + std::floor((cell.height - h) * 0.5f), w, h}, 1.0f);
}

}  // namespace MediaBrowser

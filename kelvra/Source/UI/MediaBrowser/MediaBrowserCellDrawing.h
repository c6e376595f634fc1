#pragma once

#include <string>

#include "yului/drawbot/DrawContext.h"
#include "yului/drawbot/Font.h"
#include "yului/drawbot/ImageInterface.h"
#include "yului/ui/Geometry.h"

namespace MediaBrowser {

// The longest start of `text` that `font` draws within `room`: the text is
// cut from its end, with no ellipsis; nothing when not even one character
// fits.
std::u16string FitCellText(const yului::drawbot::Font& font, const std::u16string& text, float room);

// One cell's text, `offset.x` in from the cell's left edge, cut to the room
// that leaves, in the browser's text colour; every cell of the folder tree
// and the content list is drawn so.
void DrawCellText(yului::drawbot::DrawContext& context, const yului::ui::RectF& cell,
                  yului::ui::PointF offset, const std::u16string& text);

// One cell's picture, `offsetX` from the cell's left edge, centred down the
// cell (rounded down; a picture taller than the cell starts above it).
void DrawCellImage(yului::drawbot::DrawContext& context, const yului::ui::RectF& cell, float offsetX,
                   const yului::drawbot::ImageP& image);

}  // namespace MediaBrowser

#pragma once

#include <cstdint>
#include <string>

#include "yului/drawbot/DrawContext.h"

namespace yului::utils {

// A rectangle from its four values.
inline ui::RectF FormRect(float x, float y, float width, float height) { return {x, y, width, height}; }

// Fills `rect` with a linear gradient from `from` to `to` at `angle` degrees
// (90: top to bottom, 0: left to right); `midpoint` (0 to 1) is where the
// two colours mix half and half.
void DrawGradient(drawbot::DrawContext& context, const ui::RectF& rect, const ui::UI_Color& from,
                  const ui::UI_Color& to, float midpoint = 0.5f, float angle = 90);
// The same inside a rectangle with rounded corners.
void DrawRoundedGradient(drawbot::DrawContext& context, const ui::RectF& rect, float radius,
                         const ui::UI_Color& from, const ui::UI_Color& to, float midpoint = 0.5f,
                         float angle = 90);

// One line of text in a font given by name, size and style (see
// drawbot::Font), with alignment and truncation as DrawContext::DrawText.
void DrawTextW(drawbot::DrawContext& context, const std::u16string& fontName, const ui::UI_Color& color,
               const std::u16string& text, const ui::RectF& rect, float size, int alignment = 0,
               int truncation = 2, bool = false, bool = false, std::uint32_t = UINT32_MAX, int style = 0);

}  // namespace yului::utils

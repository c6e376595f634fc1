/*
 * Builds the Qt font and its metrics once, so that measuring and drawing use the same font.
 */
#include "yului/drawbot/Font.h"

#include <QString>
#include <cmath>

namespace yului::drawbot {

namespace {

QFont MakeFont(const std::u16string& family, float size, int style) {
  QFont font(QString::fromStdU16String(family));
  // Qt needs a whole pixel size above 0: 12.4 becomes 12, and 0.3 rounds to 0 and is raised to 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setBold(style & Font::kBold);
  font.setItalic(style & Font::kItalic);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace

Font::Font(const std::u16string& family, float size, int style)
    : font_(MakeFont(family, size, style)), metrics_(font_), size_(size) {}

float Font::MeasureText(const std::u16string& text) const {
  return static_cast<float>(metrics_.horizontalAdvance(QString::fromStdU16String(text)));
}

}  // namespace yului::drawbot

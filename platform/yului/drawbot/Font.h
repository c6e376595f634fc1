/*
 * Pairs a Qt font with its metrics, both fixed at construction, so a shared const font can be
 * measured repeatedly without rebuilding them.
 */
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <memory>
#include <string>

namespace yului::drawbot {

// A font of a family, size (in pixels) and style, with text measuring.
class Font {
 public:
  // Bits that can be combined: 3 is bold and italic.
  enum Style : int { kPlain = 0, kBold = 1, kItalic = 2 };

  Font(const std::u16string& family, float size, int style);

  const QFont& GetQFont() const { return font_; }
  float GetSize() const { return size_; }
  const QFontMetricsF& GetMetrics() const { return metrics_; }
  float MeasureText(const std::u16string& text) const;
  float GetAscent() const { return static_cast<float>(metrics_.ascent()); }
  float GetDescent() const { return static_cast<float>(metrics_.descent()); }
  float GetHeight() const { return static_cast<float>(metrics_.height()); }

 private:
  // Must stay declared before metrics_, which is constructed from it.
  QFont font_;
  QFontMetricsF metrics_;
  // The size as requested, before rounding to whole pixels.
  float size_;
};

using FontP = std::shared_ptr<const Font>;

}  // namespace yului::drawbot

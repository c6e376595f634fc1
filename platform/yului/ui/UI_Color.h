/*
 * Carries a colour as four floats and converts it to and from Qt's QColor.
 */
#pragma once

#include <QColor>

namespace yului::ui {

// An RGBA colour with components from 0 to 1.
struct UI_Color {
  float red = 0;
  float green = 0;
  float blue = 0;
  // Opaque by default, so setting three components gives a solid colour.
  float alpha = 1;

  QColor ToQColor() const { return QColor::fromRgbF(red, green, blue, alpha); }
  static UI_Color FromQColor(const QColor& c) {
    return {static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
            static_cast<float>(c.alphaF())};
  }
  // Compares the floats exactly; a trip through QColor may round them.
  friend bool operator==(const UI_Color&, const UI_Color&) = default;
};

}  // namespace yului::ui

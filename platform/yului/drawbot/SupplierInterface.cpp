/*
 * Makes the Qt-backed objects that drawing needs. Fonts come from a map guarded by a mutex, while
 * brushes, pens and images are made afresh at each call. DefaultSupplier builds a single supplier
 * on first use and lends out a raw pointer to it.
 */
#include "yului/drawbot/SupplierInterface.h"

#include <QLinearGradient>

namespace yului::drawbot {

FontP SupplierInterface::NewFont(const std::u16string& family, float size, int style) {
  std::lock_guard lock(mutex_);
  // For a new key operator[] inserts a null entry, which the next line fills, so the lock has to
  // cover both steps.
  FontP& font = fonts_[{family, size, style}];
  if (!font) font = std::make_shared<Font>(family, size, style);
  return font;
}

BrushP SupplierInterface::NewSolidBrush(const ui::UI_Color& color) const {
  return std::make_shared<Brush>(QBrush(color.ToQColor()));
}

BrushP SupplierInterface::NewLinearGradientBrush(ui::PointF from, const ui::UI_Color& fromColor,
                                                 ui::PointF to, const ui::UI_Color& toColor) const {
  QLinearGradient gradient(from.x, from.y, to.x, to.y);
  gradient.setColorAt(0, fromColor.ToQColor());
  gradient.setColorAt(1, toColor.ToQColor());
  return std::make_shared<Brush>(QBrush(gradient));
}

PenP SupplierInterface::NewPen(const ui::UI_Color& color, float width) const {
  QPen pen(color.ToQColor());
  pen.setWidthF(width);
  return std::make_shared<Pen>(pen);
}

ImageP SupplierInterface::NewImage(int width, int height) const {
  // A QImage with a zero side is null, so a request for 0 x -5 gives 1 x 1.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return std::make_shared<ImageInterface>(std::move(image));
}

SupplierP NewOSSupplier() { return SupplierP(new SupplierInterface); }

SupplierInterface* DefaultSupplier() {
  static SupplierP supplier = [] {
    SupplierP s = NewOSSupplier();
    s->SetStatic(true);
    return s;
  }();
  return supplier.get();
}

}  // namespace yului::drawbot

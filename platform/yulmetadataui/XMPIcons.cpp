/*
 * Paints a small rounded "XMP" tag in a given ink colour and hands out two shared versions, each
 * drawn on first request and reused afterwards.
 */
#include "yulmetadataui/XMPIcons.h"

#include <QFont>
#include <QPainter>

namespace yulmetadataui::utility {

namespace {

yului::drawbot::ImageP Icon(QColor ink) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel offsets centre the 1-pixel pen on whole pixels, which keeps the straight edges
  // sharp.
  p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 2, 2);
  QFont font;
  font.setPixelSize(7);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(0, 2, 16, 12), Qt::AlignCenter, "XMP");
  // Painting must be finished before the image is handed on.
  p.end();
  return std::make_shared<yului::drawbot::ImageInterface>(image);
}

}  // namespace

yului::drawbot::ImageP GetXMPIconLight(yului::drawbot::SupplierInterface*) {
  static const yului::drawbot::ImageP icon = Icon(QColor(214, 220, 226));
  return icon;
}

yului::drawbot::ImageP GetXMPIconDark(yului::drawbot::SupplierInterface*) {
  static const yului::drawbot::ImageP icon = Icon(QColor(52, 60, 68));
  return icon;
}

}  // namespace yulmetadataui::utility

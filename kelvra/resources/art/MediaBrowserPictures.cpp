// The Media Browser's import button, 21 x 14: an arrow carrying a clip into
// the project's tray. "_N" and the pressed "_R", each with its "_D" twin for
// the light icon type.
#include <QPainterPath>
#include <string>
#include <vector>

#include "yului/art/ArtRegistry.h"

namespace {

void Import(QPainter& p, QSize s, QColor ink) {
  p.setRenderHint(QPainter::Antialiasing);
  const double w = s.width(), h = s.height();
  // The tray on the right: an open box.
  p.setPen(QPen(ink, 1.5));
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(w * 0.62, h * 0.45);
  tray.lineTo(w * 0.62, h - 1.5);
  tray.lineTo(w - 1.5, h - 1.5);
  tray.lineTo(w - 1.5, h * 0.45);
  p.drawPath(tray);
  // The clip: a small frame on the left.
  p.drawRect(QRectF(1.5, 1.5, w * 0.28, h * 0.42));
  // The arrow from the clip down into the tray.
  QPainterPath shaft;
  shaft.moveTo(w * 0.18, h * 0.5);
  shaft.cubicTo(w * 0.2, h * 0.85, w * 0.5, h * 0.75, w * 0.74, h * 0.5);
  p.drawPath(shaft);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  QPainterPath head;
  head.moveTo(w * 0.86, h * 0.36);
  head.lineTo(w * 0.64, h * 0.34);
  head.lineTo(w * 0.78, h * 0.62);
  head.closeSubpath();
  p.drawPath(head);
}

std::vector<yului::art::Picture> Pictures() {
  std::vector<yului::art::Picture> pictures;
  for (const char* look : {"_N", "_R"})
    for (const bool dark : {false, true}) {
      const bool pressed = std::string(look) == "_R";
      const QColor ink = pressed ? (dark ? QColor(20, 24, 28) : QColor(255, 255, 255))
                                 : (dark ? QColor(52, 60, 68) : QColor(214, 220, 226));
      pictures.push_back({std::string("P_Export_21x14") + look + (dark ? "_D" : ""), 21, 14,
                          [ink](QPainter& p, QSize s) { Import(p, s, ink); }});
    }
  return pictures;
}

const yului::art::ArtRegistration pictures(Pictures());

}  // namespace

// The program's icon (resource 107): a camera lens in a rounded square, with
// the red dot of a running recording.
#include <QPainterPath>

#include "yului/art/ArtRegistry.h"

namespace {

void Icon(QPainter& p, QSize size) {
  const double w = size.width(), h = size.height();
  QPainterPath body;
  body.addRoundedRect(QRectF(w * 0.04, h * 0.04, w * 0.92, h * 0.92), w * 0.18, h * 0.18);
  p.fillPath(body, QColor(38, 44, 52));
  p.setPen(QPen(QColor(230, 232, 235), w * 0.06));
  p.setBrush(QColor(70, 110, 150));
  p.drawEllipse(QPointF(w * 0.46, h * 0.54), w * 0.27, h * 0.27);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(18, 22, 28));
  p.drawEllipse(QPointF(w * 0.46, h * 0.54), w * 0.12, h * 0.12);
  p.setBrush(QColor(225, 40, 40));
  p.drawEllipse(QPointF(w * 0.78, h * 0.22), w * 0.1, h * 0.1);
}

const yului::art::ArtRegistration pictures({
    {"#107", 64, 64, Icon},
});

}  // namespace

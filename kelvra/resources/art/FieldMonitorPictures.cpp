// The Field Monitor's small pictures: the comment marker flags of the audio
// peak strip, filled when the marker holds a note and hollow when it is empty.
#include <QPainterPath>

#include "yului/art/ArtRegistry.h"

namespace {

const QColor kMarker(255, 0, 255);

// A flag on a short pole, 11 x 9.
QPainterPath Flag(QSize s) {
  QPainterPath flag;
  flag.moveTo(1.5, 0.5);
  flag.lineTo(s.width() - 0.5, 0.5);
  flag.lineTo(s.width() - 3.5, 3.0);
  flag.lineTo(s.width() - 0.5, 5.5);
  flag.lineTo(1.5, 5.5);
  flag.closeSubpath();
  return flag;
}

void Marker(QPainter& p, QSize s, bool filled) {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, 1.5, s.height()), kMarker);
  p.setPen(QPen(kMarker, 1.0));
  p.setBrush(filled ? QBrush(kMarker) : QBrush(Qt::NoBrush));
  p.drawPath(Flag(s));
}

const yului::art::ArtRegistration pictures({
    {"P_CommentMarker_11x9_N_D", 11, 9, [](QPainter& p, QSize s) { Marker(p, s, true); }},
    {"P_CommentMarkerEmpty_11x9_N_D", 11, 9, [](QPainter& p, QSize s) { Marker(p, s, false); }},
});

}  // namespace

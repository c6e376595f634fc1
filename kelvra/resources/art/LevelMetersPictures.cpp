// The Audio panel's mute button: a loudspeaker with sound waves while the
// live source's sound reaches the speakers, and with a cross while it is
// muted. "_R" is the pressed look; the "_D" set is for the other icon type.
#include <QPainterPath>

#include "yului/art/ArtRegistry.h"

namespace {

void Speaker(QPainter& p, QSize s, QColor colour, bool muted) {
  p.setRenderHint(QPainter::Antialiasing);
  const double h = s.height();
  QPainterPath body;
  body.moveTo(2, h * 0.36);
  body.lineTo(5, h * 0.36);
  body.lineTo(9.5, h * 0.12);
  body.lineTo(9.5, h * 0.88);
  body.lineTo(5, h * 0.64);
  body.lineTo(2, h * 0.64);
  body.closeSubpath();
  p.fillPath(body, colour);
  p.setBrush(Qt::NoBrush);
  if (muted) {
    p.setPen(QPen(QColor(230, 60, 50), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, h * 0.3), QPointF(18, h * 0.7));
    p.drawLine(QPointF(18, h * 0.3), QPointF(12, h * 0.7));
    return;
  }
  p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
  for (double r : {3.5, 6.5}) p.drawArc(QRectF(9.5 - r, h / 2 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
}

const QColor kLight(220, 224, 228), kLightPressed(245, 160, 50);
const QColor kDark(44, 50, 56), kDarkPressed(200, 110, 20);

const yului::art::ArtRegistration pictures({
    {"P_Audio_Lg_N", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kLight, false); }},
    {"P_Audio_Lg_R", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kLightPressed, false); }},
    {"P_Audio_Lg_N_D", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kDark, false); }},
    {"P_Audio_Lg_R_D", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kDarkPressed, false); }},
    {"P_AudioMute_Lg_N", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kLight, true); }},
    {"P_AudioMute_Lg_R", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kLightPressed, true); }},
    {"P_AudioMute_Lg_N_D", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kDark, true); }},
    {"P_AudioMute_Lg_R_D", 20, 16, [](QPainter& p, QSize s) { Speaker(p, s, kDarkPressed, true); }},
});

}  // namespace

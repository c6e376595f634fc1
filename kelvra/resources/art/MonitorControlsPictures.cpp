// The faces of the Field Monitor's monitor controls: zebra 1 and 2, colour
// bars, split screen, safe margins, the still grabber and the poster frame.
// Each comes plain ("_N") and pressed ("_R"), with and without the "_D" of
// the toolkit's second icon type; a pressed face is drawn in the accent
// colour so a button that is down reads at a glance.
#include <QPainterPath>

#include "yului/art/ArtRegistry.h"

namespace {

const QColor kPlain(214, 214, 214);
const QColor kAccent(255, 196, 64);

using Draw = void (*)(QPainter&, QSize, const QColor&);

// Diagonal stripes inside a frame: `step` apart, over the lower `cover`
// part of the face (zebra 2 marks the lower levels).
void Stripes(QPainter& p, QSize s, const QColor& ink, int step, double cover) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(0.5, 0.5, s.width() - 1, s.height() - 1);
  const double top = frame.bottom() - frame.height() * cover;
  p.save();
  p.setClipRect(QRectF(frame.left(), top, frame.width(), frame.bottom() - top));
  p.setPen(QPen(ink, 1.6));
  for (int x = -s.height(); x < s.width(); x += step)
    p.drawLine(QPointF(x, s.height()), QPointF(x + s.height(), 0));
  p.restore();
  p.setPen(QPen(ink, 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(frame);
}

void Zebra1(QPainter& p, QSize s, const QColor& ink) { Stripes(p, s, ink, 3, 1.0); }
void Zebra2(QPainter& p, QSize s, const QColor& ink) { Stripes(p, s, ink, 4, 0.6); }

void ColorBars(QPainter& p, QSize s, const QColor& ink) {
  static const QColor kBars[] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                 {192, 0, 192},   {192, 0, 0},   {0, 0, 192}};
  const double w = (s.width() - 2) / 7.0;
  for (int i = 0; i < 7; ++i) p.fillRect(QRectF(1 + i * w, 1, w, s.height() - 2), kBars[i]);
  p.setPen(QPen(ink, 1.0));
  p.drawRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1));
}

void SplitScreen(QPainter& p, QSize s, const QColor& ink) {
  const QRectF frame(0.5, 0.5, s.width() - 1, s.height() - 1);
  p.fillRect(QRectF(1, 1, (s.width() - 2) / 2.0, s.height() - 2), ink);
  p.setPen(QPen(ink, 1.0));
  p.drawRect(frame);
}

void SafeArea(QPainter& p, QSize s, const QColor& ink) {
  p.setPen(QPen(ink, 1.0));
  p.drawRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1));
  QPen dashed(ink, 1.0);
  dashed.setDashPattern({1.0, 1.0});
  p.setPen(dashed);
  p.drawRect(QRectF(3.5, 2.5, s.width() - 7, s.height() - 5));
}

// A small camera body with its lens and viewfinder bump.
void StillGrabber(QPainter& p, QSize s, const QColor& ink) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF body(0.5, 2.5, s.width() - 1, s.height() - 3);
  QPainterPath camera;
  camera.addRoundedRect(body, 1.5, 1.5);
  camera.addRect(QRectF(4, 0.5, 5, 2));
  p.fillPath(camera, ink);
  p.setBrush(Qt::black);
  p.setPen(Qt::NoPen);
  const double r = (s.height() - 4) / 2.4;
  p.drawEllipse(body.center() + QPointF(0, 0.5), r, r);
}

// A film frame with sprocket holes and a picture in it.
void PosterFrame(QPainter& p, QSize s, const QColor& ink) {
  const QRectF strip(0.5, 0.5, s.width() - 1, s.height() - 1);
  p.fillRect(strip, ink);
  for (double y = 1.5; y + 1 < s.height(); y += 3) {
    p.fillRect(QRectF(1, y, 1.5, 1.5), Qt::black);
    p.fillRect(QRectF(s.width() - 2.5, y, 1.5, 1.5), Qt::black);
  }
  const QRectF picture(4, 2, s.width() - 8, s.height() - 4);
  p.fillRect(picture, QColor(40, 80, 140));
  QPainterPath hill;
  hill.moveTo(picture.bottomLeft());
  hill.lineTo(picture.left() + picture.width() * 0.4, picture.center().y());
  hill.lineTo(picture.right(), picture.bottom());
  hill.closeSubpath();
  p.fillPath(hill, QColor(90, 160, 90));
}

yului::art::Picture Face(const char* name, int w, int h, Draw draw, bool pressed) {
  return {name, w, h, [draw, pressed](QPainter& p, QSize s) { draw(p, s, pressed ? kAccent : kPlain); }};
}

#define FACES(base, w, h, draw)                                          \
  Face(base "_N", w, h, draw, false), Face(base "_R", w, h, draw, true), \
      Face(base "_N_D", w, h, draw, false), Face(base "_R_D", w, h, draw, true)

const yului::art::ArtRegistration pictures({
    FACES("P_ZebraBrightnes_16x11", 16, 11, Zebra1),
    FACES("P_ZebraBrightnes80_16x11", 16, 11, Zebra2),
    FACES("P_ColorBar_16x11", 16, 11, ColorBars),
    FACES("P_SplitScreenView_16x11", 16, 11, SplitScreen),
    FACES("P_ActionSafe_16x11", 16, 11, SafeArea),
    FACES("P_ImageGrabber_16x11", 16, 11, StillGrabber),
    FACES("P_SetPosterFrame_16x13", 16, 13, PosterFrame),
});

#undef FACES

}  // namespace

// The still pictures the render library shows in place of a clip's frames:
// media still being opened, media that is offline, playback and capture
// preview that run on outside hardware, a clip not rendered yet, and the
// colour bars. 160 by 120, the shape of a 4:3 thumbnail.
#include <QFont>
#include <QPainterPath>

#include "yului/art/ArtRegistry.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

const QColor kSlate(40, 46, 54);
const QColor kLight(222, 228, 234);
const QColor kAmber(236, 156, 48);
const QColor kRed(200, 48, 44);

// A dark card with a caption along its foot; the symbol goes above it.
void Card(QPainter& p, QSize s, QColor back, const char* caption) {
  p.fillRect(QRect(QPoint(0, 0), s), back);
  p.setPen(QPen(kLight, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1));
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(4, s.height() * 0.68, s.width() - 8, s.height() * 0.28),
             Qt::AlignCenter | Qt::TextWordWrap, caption);
}

// The area above the caption where a symbol stands.
QRectF SymbolBox(QSize s) {
  const double side = s.height() * 0.5;
  return QRectF((s.width() - side) / 2, s.height() * 0.12, side, side);
}

void Hourglass(QPainter& p, QRectF b, QColor c) {
  QPainterPath glass;
  glass.moveTo(b.left() + b.width() * 0.2, b.top());
  glass.lineTo(b.right() - b.width() * 0.2, b.top());
  glass.lineTo(b.center().x() + b.width() * 0.06, b.center().y());
  glass.lineTo(b.right() - b.width() * 0.2, b.bottom());
  glass.lineTo(b.left() + b.width() * 0.2, b.bottom());
  glass.lineTo(b.center().x() - b.width() * 0.06, b.center().y());
  glass.closeSubpath();
  p.setPen(QPen(c, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(glass);
  // The sand: a heap below, a little left above.
  QPainterPath sand;
  sand.moveTo(b.left() + b.width() * 0.3, b.bottom() - 1);
  sand.lineTo(b.center().x(), b.bottom() - b.height() * 0.25);
  sand.lineTo(b.right() - b.width() * 0.3, b.bottom() - 1);
  sand.closeSubpath();
  p.fillPath(sand, kAmber);
}

void MediaPending(QPainter& p, QSize s) {
  Card(p, s, kSlate, "Media Pending");
  Hourglass(p, SymbolBox(s), kLight);
}

// A film frame crossed out.
void MediaOffline(QPainter& p, QSize s) {
  Card(p, s, QColor(64, 30, 30), "Media Offline");
  const QRectF b = SymbolBox(s);
  p.setPen(QPen(kLight, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(b.adjusted(-b.width() * 0.2, b.height() * 0.1, b.width() * 0.2, -b.height() * 0.1));
  p.setPen(QPen(kRed, 4));
  p.drawLine(b.topLeft(), b.bottomRight());
  p.drawLine(b.topRight(), b.bottomLeft());
}

// A box with a play triangle, and the connector that leads out of it.
void PlayingOnHardware(QPainter& p, QSize s) {
  Card(p, s, kSlate, "Playing on Hardware");
  const QRectF b = SymbolBox(s);
  p.setPen(QPen(kLight, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(b.adjusted(-b.width() * 0.3, b.height() * 0.15, b.width() * 0.3, -b.height() * 0.15), 4,
                    4);
  QPainterPath play;
  play.moveTo(b.center().x() - b.width() * 0.15, b.center().y() - b.height() * 0.2);
  play.lineTo(b.center().x() + b.width() * 0.2, b.center().y());
  play.lineTo(b.center().x() - b.width() * 0.15, b.center().y() + b.height() * 0.2);
  play.closeSubpath();
  p.fillPath(play, kAmber);
}

// A frame drawn as a dashed outline: the picture is still to be made.
void NotYetRendered(QPainter& p, QSize s) {
  Card(p, s, kSlate, "Not Yet Rendered");
  const QRectF b = SymbolBox(s);
  QPen dashed(kAmber, 2);
  dashed.setStyle(Qt::DashLine);
  p.setPen(dashed);
  p.setBrush(Qt::NoBrush);
  p.drawRect(b.adjusted(-b.width() * 0.3, b.height() * 0.1, b.width() * 0.3, -b.height() * 0.1));
}

// Seven bars at 75 %: white, yellow, cyan, green, magenta, red, blue.
void ColorBars(QPainter& p, QSize s) {
  static const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  const double w = static_cast<double>(s.width()) / std::size(bars);
  for (std::size_t i = 0; i < std::size(bars); ++i)
    p.fillRect(QRectF(w * static_cast<double>(i), 0, w + 1, s.height()), bars[i]);
}

// A camera whose recording dot glows, in a hardware box.
void CapturePreviewOnHardware(QPainter& p, QSize s) {
  Card(p, s, kSlate, "Capture Preview on Hardware");
  const QRectF b = SymbolBox(s);
  const QRectF body(b.left() - b.width() * 0.25, b.top() + b.height() * 0.2, b.width() * 1.1,
                    b.height() * 0.6);
  p.setPen(QPen(kLight, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(body, 3, 3);
  QPainterPath lens;
  lens.moveTo(body.right(), body.center().y());
  lens.lineTo(body.right() + b.width() * 0.35, body.top());
  lens.lineTo(body.right() + b.width() * 0.35, body.bottom());
  lens.closeSubpath();
  p.drawPath(lens);
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawEllipse(QPointF(body.left() + body.width() * 0.2, body.top() + body.height() * 0.28), 3, 3);
}

const yului::art::ArtRegistration pictures({
    {"MediaPending", kWidth, kHeight, MediaPending},
    {"MediaOffline", kWidth, kHeight, MediaOffline},
    {"PlayingOnHardware", kWidth, kHeight, PlayingOnHardware},
    {"NotYetRendered", kWidth, kHeight, NotYetRendered},
    {"ColorBars", kWidth, kHeight, ColorBars},
    {"CapturePreviewOnHardware", kWidth, kHeight, CapturePreviewOnHardware},
});

}  // namespace

// The Project panel's pictures: the toolbar buttons (Timestamp, New Shot,
// New Take; "_N" and the pressed "_R", each with its "_D" twin) and the
// status icons of clips in the four row sizes: offline, timestamped
// placeholder, recording and analysing.
#include <QPainterPath>
#include <algorithm>
#include <string>
#include <vector>

#include "yului/art/ArtRegistry.h"

namespace {

// Turns a handful of small drawing functions into a table of named pictures and hands it to the
// art registry during static initialisation. Pictures() crosses each function with its looks or
// sizes and stores a closure holding the function and an ink colour, so drawing happens only when
// a closure is called. Slate, Plus and Clock are the shared shapes; the functions above the table
// place them within the size they receive.
const QColor kLight(214, 220, 226);
const QColor kDark(52, 60, 68);
const QColor kRecord(214, 48, 40);
const QColor kAmber(236, 156, 48);

// A clapperboard: the slate with its hinged bar.
void Slate(QPainter& p, QRectF r, QColor ink) {
  // The stroke scales with the slate but never goes below one pixel: at a height of 10 the 8%
  // would be only 0.8.
  p.setPen(QPen(ink, std::max(1.0, r.height() * 0.08)));
  p.setBrush(Qt::NoBrush);
  QRectF board(r.left(), r.top() + r.height() * 0.35, r.width(), r.height() * 0.62);
  p.drawRect(board);
  QPainterPath bar;
  bar.moveTo(r.left(), r.top() + r.height() * 0.3);
  bar.lineTo(r.right(), r.top() + r.height() * 0.05);
  p.drawPath(bar);
}

void Plus(QPainter& p, QPointF centre, double arm, QColor ink) {
  p.setPen(QPen(ink, std::max(1.5, arm * 0.45)));
  p.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
  p.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
}

void Clock(QPainter& p, QRectF r, QColor ink) {
  p.setPen(QPen(ink, std::max(1.0, r.width() * 0.1)));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(r);
  const QPointF c = r.center();
  // The hands point to twelve and three; the upright one is 0.28 of the height, the other 0.25 of
  // the width.
  p.drawLine(c, QPointF(c.x(), r.top() + r.height() * 0.22));
  p.drawLine(c, QPointF(r.right() - r.width() * 0.25, c.y()));
}

// Toolbar pictures, 16 x 12; `pressed` draws the darker pressed look.
void NewShot(QPainter& p, QSize s, QColor ink) {
  Slate(p, QRectF(1, 1, s.width() * 0.62, s.height() - 2), ink);
  Plus(p, QPointF(s.width() - 4, s.height() / 2.0), 2.5, ink);
}

void NewTake(QPainter& p, QSize s, QColor ink) {
  Slate(p, QRectF(1, 1, s.width() * 0.5, s.height() - 2), ink);
  // Shifted 3 right and 2 down but 2 shorter, so in a 12-pixel picture both slates end at y = 11.
  Slate(p, QRectF(4, 3, s.width() * 0.5, s.height() - 4), ink);
  Plus(p, QPointF(s.width() - 3, s.height() / 2.0), 2.2, ink);
}

void AddTimestamp(QPainter& p, QSize s, QColor ink) {
  // Both sides come from the height, which keeps the face round in the wider button.
  Clock(p, QRectF(1, 1, s.height() - 2, s.height() - 2), ink);
  Plus(p, QPointF(s.width() - 3.5, s.height() / 2.0), 2.3, ink);
}

// Status icons, square.
void Offline(QPainter& p, QSize s, QColor ink) {
  const double d = s.width();
  Slate(p, QRectF(d * 0.12, d * 0.18, d * 0.76, d * 0.64), ink);
}

void OfflineDated(QPainter& p, QSize s, QColor ink) {
  const double d = s.width();
  Slate(p, QRectF(d * 0.06, d * 0.12, d * 0.62, d * 0.56), ink);
  p.setBrush(QColor(40, 48, 56));
  Clock(p, QRectF(d * 0.5, d * 0.5, d * 0.44, d * 0.44), kAmber);
}

// The ink goes unused, so the light and "_D" pictures are identical; the parameter is there to fit
// Draw.
void Recording(QPainter& p, QSize s, QColor) {
  const double d = s.width();
  p.setPen(Qt::NoPen);
  p.setBrush(kRecord);
  p.drawEllipse(QRectF(d * 0.2, d * 0.2, d * 0.6, d * 0.6));
}

void Analysing(QPainter& p, QSize s, QColor ink) {
  const double d = s.width();
  p.setPen(QPen(ink, std::max(1.0, d * 0.1)));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise: from
  // twelve o'clock through 270 degrees to nine, leaving the upper left quarter open.
  p.drawArc(QRectF(d * 0.18, d * 0.18, d * 0.64, d * 0.64), 90 * 16, -270 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kAmber);
  p.drawEllipse(QRectF(d * 0.42, d * 0.42, d * 0.16, d * 0.16));
}

using Draw = void (*)(QPainter&, QSize, QColor);

std::vector<yului::art::Picture> Pictures() {
  std::vector<yului::art::Picture> pictures;
  const struct {
    const char* name;
    Draw draw;
  } toolbar[] = {
      {"P_NewShot_16x12", NewShot}, {"P_NewTake_16x12", NewTake}, {"P_AddTimestamp_16x12", AddTimestamp}};
  for (const auto& t : toolbar)
    for (const char* look : {"_N", "_R"})
      for (const bool dark : {false, true}) {
        // Pressed pushes the ink further the same way: light goes to white, dark to near black.
        // The std::string makes == compare text, not pointers.
        const QColor ink = std::string(look) == "_R" ? (dark ? QColor(20, 24, 28) : QColor(255, 255, 255))
                                                     : (dark ? kDark : kLight);
        // Copied out because the closure outlives the local table that t refers to.
        const Draw draw = t.draw;
        pictures.push_back({std::string(t.name) + look + (dark ? "_D" : ""), 16, 12,
                            [draw, ink](QPainter& p, QSize s) { draw(p, s, ink); }});
      }
  const struct {
    const char* name;
    Draw draw;
  } status[] = {{"P_Offline", Offline},
                {"P_OfflineDateSt", OfflineDated},
                {"P_RecordStatus", Recording},
                {"P_Clip_Progress", Analysing}};
  for (const auto& t : status)
    for (const int size : {18, 24, 36, 48})
      for (const bool dark : {false, true}) {
        const Draw draw = t.draw;
        const QColor ink = dark ? kDark : kLight;
        const std::string side = std::to_string(size);
        // Gives names such as P_Offline_18x18_N_D; there is no "_R" look here, so four icons make
        // 32 pictures.
        pictures.push_back({std::string(t.name) + "_" + side + "x" + side + "_N" + (dark ? "_D" : ""), size,
                            size, [draw, ink](QPainter& p, QSize s) { draw(p, s, ink); }});
      }
  return pictures;
}

// Keep this below the colours: Pictures() copies them while this is being initialised, and a
// file's variables are initialised in order of definition.
const yului::art::ArtRegistration pictures(Pictures());

}  // namespace

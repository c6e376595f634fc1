// The program's own pictures: the splash and About backgrounds, the welcome
// screen's banner, footer and action icons, and the icon of a sound-only
// clip in the Project panel's four sizes (with its "_D" twin for the other
// icon type).
#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>

#include "yului/art/ArtRegistry.h"

namespace {

// Several painters share these colours, so a change reaches more than one picture: kSteel is the
// ring of the splash mark, the outline of the project icons and the disc of the help icon.
const QColor kInk(32, 44, 58);
const QColor kSteel(68, 98, 124);
const QColor kAmber(236, 156, 48);
const QColor kPaper(238, 242, 246);

// A lens-and-level mark: a ring with a recording dot and three level bars.
void Mark(QPainter& p, QRectF box, QColor ring, QColor dot) {
  // The smaller side sets the scale, but only the ring stays inside the box. The bars stand to its
  // right and end about 1.6 * d from the left edge, so callers must leave that room: 56 pixels
  // from x = 14 reach about x = 104.
  double d = std::min(box.width(), box.height());
  QRectF circle(box.left(), box.top(), d, d);
  p.setPen(QPen(ring, d * 0.08));
  p.setBrush(Qt::NoBrush);
  // The inset of 0.06 is more than half the pen width of 0.08, which keeps the whole stroke inside
  // the circle's square.
  p.drawEllipse(circle.adjusted(d * 0.06, d * 0.06, -d * 0.06, -d * 0.06));
  p.setPen(Qt::NoPen);
  p.setBrush(dot);
  p.drawEllipse(circle.center(), d * 0.16, d * 0.16);
  double barW = d * 0.12;
  for (int i = 0; i < 3; ++i) {
    double h = d * (0.35 + 0.2 * i);
    p.fillRect(QRectF(circle.right() + d * 0.1 + i * barW * 1.6, circle.bottom() - d * 0.1 - h, barW, h),
               ring);
  }
}

// Covers the whole face, so it must come before anything else is drawn.
void Backdrop(QPainter& p, QSize s) {
  QLinearGradient g(0, 0, 0, s.height());
  g.setColorAt(0, QColor(222, 230, 238));
  g.setColorAt(1, QColor(190, 204, 218));
  p.fillRect(QRect(QPoint(0, 0), s), g);
  p.setPen(QPen(kSteel, 2));
  p.setBrush(Qt::NoBrush);
  // A pen 2 wide, centred 1 pixel in, fills exactly the outer two pixels; at 0 half of it would be
  // cut off.
  p.drawRect(QRectF(1, 1, s.width() - 2, s.height() - 2));
}

void Title(QPainter& p, QRectF box, double size) {
  QFont font("DejaVu Sans");
  // A size in pixels keeps the text in proportion to the picture whatever the screen's resolution.
  // The fraction is dropped.
  font.setPixelSize(static_cast<int>(size));
  font.setBold(true);
  p.setFont(font);
  p.setPen(kInk);
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, "Vostrel Kelvra");
}

void Splash(QPainter& p, QSize s) {
  Backdrop(p, s);
  Mark(p, QRectF(14, 26, 56, 56), kSteel, kAmber);
  // The title box has the mark's top and height, so the two are centred on one line, and it starts
  // at 122 to clear the bars.
  Title(p, QRectF(122, 26, s.width() - 130, 56), 30);
  p.setPen(QPen(kAmber, 3));
  p.drawLine(QPointF(120, 100), QPointF(s.width() - 20, 100));
}

void About(QPainter& p, QSize s) {
  Backdrop(p, s);
  Mark(p, QRectF(14, 18, 60, 60), kSteel, kAmber);
  Title(p, QRectF(126, 18, s.width() - 136, 60), 34);
  p.setPen(QPen(kAmber, 3));
  p.drawLine(QPointF(120, 88), QPointF(s.width() - 20, 88));
}

void Banner(QPainter& p, QSize s) {
  QLinearGradient g(0, 0, s.width(), 0);
  g.setColorAt(0, kInk);
  g.setColorAt(1, kSteel);
  p.fillRect(QRect(QPoint(0, 0), s), g);
  // At a height of 72 the mark is 48 wide and its bars end near x = 93, while the text starts at
  // 72 + 32 = 104.
  Mark(p, QRectF(16, 12, s.height() - 24, s.height() - 24), kPaper, kAmber);
  QFont font("DejaVu Sans");
  font.setPixelSize(26);
  font.setBold(true);
  p.setFont(font);
  // Title always writes in kInk, which would vanish on this dark end of the gradient, so the text
  // is drawn here.
  p.setPen(kPaper);
  p.drawText(QRectF(s.height() + 32, 0, s.width(), s.height()), Qt::AlignLeft | Qt::AlignVCenter,
             "Vostrel Kelvra");
}

void Footer(QPainter& p, QSize s) {
  p.fillRect(QRect(QPoint(0, 0), s), kInk);
  // Drawn after the ground, over its top three rows.
  p.fillRect(QRectF(0, 0, s.width(), 3), kAmber);
}

// A sheet of paper with a folded corner, the base of the two project icons.
void Sheet(QPainter& p, QSize s) {
  double w = s.width(), h = s.height();
  QPainterPath sheet;
  sheet.moveTo(w * 0.22, h * 0.08);
  sheet.lineTo(w * 0.62, h * 0.08);
  // This slanted edge is the cut corner; on a 40-pixel icon it runs from (24.8, 3.2) to (32,
  // 10.4).
  sheet.lineTo(w * 0.8, h * 0.26);
  sheet.lineTo(w * 0.8, h * 0.92);
  sheet.lineTo(w * 0.22, h * 0.92);
  sheet.closeSubpath();
  p.setPen(QPen(kSteel, 2));
  p.setBrush(kPaper);
  p.drawPath(sheet);
}

// The sheet goes first because its fill would hide the plus. The strokes cross at 0.51, the middle
// of the sheet's 0.22 to 0.8, and start below the cut corner.
void NewProject(QPainter& p, QSize s) {
  Sheet(p, s);
  double w = s.width(), h = s.height();
  p.setPen(QPen(kAmber, w * 0.09, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(w * 0.51, h * 0.38), QPointF(w * 0.51, h * 0.74));
  p.drawLine(QPointF(w * 0.33, h * 0.56), QPointF(w * 0.69, h * 0.56));
}

void OpenProject(QPainter& p, QSize s) {
  double w = s.width(), h = s.height();
  p.setPen(QPen(kSteel, 2));
  p.setBrush(QColor(210, 186, 120));
  QPainterPath back;
  back.moveTo(w * 0.08, h * 0.24);
  back.lineTo(w * 0.38, h * 0.24);
  back.lineTo(w * 0.46, h * 0.32);
  back.lineTo(w * 0.9, h * 0.32);
  back.lineTo(w * 0.9, h * 0.84);
  back.lineTo(w * 0.08, h * 0.84);
  back.closeSubpath();
  p.drawPath(back);
  // Only the brush changes; the steel pen still outlines the front. It overlaps the back and
  // shares its lower left corner, so it has to be drawn second.
  p.setBrush(kAmber);
  QPainterPath front;
  front.moveTo(w * 0.16, h * 0.44);
  front.lineTo(w * 0.96, h * 0.44);
  front.lineTo(w * 0.86, h * 0.84);
  front.lineTo(w * 0.08, h * 0.84);
  front.closeSubpath();
  p.drawPath(front);
}

void Help(QPainter& p, QSize s) {
  double w = s.width(), h = s.height();
  p.setPen(Qt::NoPen);
  p.setBrush(kSteel);
  p.drawEllipse(QRectF(w * 0.1, h * 0.1, w * 0.8, h * 0.8));
  QFont font("DejaVu Sans");
  // For 40 pixels this is 22.4, cut to 22. Qt needs a pixel size above zero.
  font.setPixelSize(static_cast<int>(h * 0.56));
  font.setBold(true);
  p.setFont(font);
  p.setPen(kPaper);
  p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, "?");
}

// A loudspeaker with two sound waves.
void Sound(QPainter& p, QSize s, QColor colour) {
  double w = s.width(), h = s.height();
  QPainterPath speaker;
  speaker.moveTo(w * 0.1, h * 0.36);
  speaker.lineTo(w * 0.3, h * 0.36);
  speaker.lineTo(w * 0.52, h * 0.14);
  speaker.lineTo(w * 0.52, h * 0.86);
  speaker.lineTo(w * 0.3, h * 0.64);
  speaker.lineTo(w * 0.1, h * 0.64);
  speaker.closeSubpath();
  p.fillPath(speaker, colour);
  // The pen width is fixed, so the waves look finer in the 48-pixel icon than in the 18-pixel one.
  p.setPen(QPen(colour, 1.4));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this runs
  // from -60 to +60 degrees and opens towards the speaker. Both arcs are centred on half the
  // height.
  p.drawArc(QRectF(w * 0.44, h * 0.3, w * 0.26, h * 0.4), -60 * 16, 120 * 16);
  p.drawArc(QRectF(w * 0.44, h * 0.14, w * 0.46, h * 0.72), -60 * 16, 120 * 16);
}

// Built during static initialisation, after the colours above, which are defined earlier in the
// same file. Each entry gives name, width, height and painter. Splash, About and Banner use some
// fixed pixel positions, so changing their sizes here means checking those too.
const yului::art::ArtRegistration pictures({
    {"P_Splash_N", 440, 230, Splash},
    {"kv_about_screen", 640, 420, About},
    {"KV_QSTop", 560, 72, Banner},
    {"KV_QSBottom", 560, 28, Footer},
    {"KV_QSNewPro_N", 40, 40, NewProject},
    {"KV_QSOpenPro_N", 40, 40, OpenProject},
    {"KV_QSHelp_N", 40, 40, Help},
    {"P_Clip_Sound_18x18_N", 18, 18, [](QPainter& p, QSize s) { Sound(p, s, QColor(214, 220, 226)); }},
    {"P_Clip_Sound_18x18_N_D", 18, 18, [](QPainter& p, QSize s) { Sound(p, s, QColor(52, 60, 68)); }},
    {"P_Clip_Sound_24x24_N", 24, 24, [](QPainter& p, QSize s) { Sound(p, s, QColor(214, 220, 226)); }},
    {"P_Clip_Sound_24x24_N_D", 24, 24, [](QPainter& p, QSize s) { Sound(p, s, QColor(52, 60, 68)); }},
    {"P_Clip_Sound_36x36_N", 36, 36, [](QPainter& p, QSize s) { Sound(p, s, QColor(214, 220, 226)); }},
    {"P_Clip_Sound_36x36_N_D", 36, 36, [](QPainter& p, QSize s) { Sound(p, s, QColor(52, 60, 68)); }},
    {"P_Clip_Sound_48x48_N", 48, 48, [](QPainter& p, QSize s) { Sound(p, s, QColor(214, 220, 226)); }},
    {"P_Clip_Sound_48x48_N_D", 48, 48, [](QPainter& p, QSize s) { Sound(p, s, QColor(52, 60, 68)); }},
});

}  // namespace

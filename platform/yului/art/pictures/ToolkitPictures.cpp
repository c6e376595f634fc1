// The toolkit's own pictures: a play button face in its normal and pressed
// looks, with the "_D" set for the other icon type.
#include <QPainterPath>

#include "../ArtRegistry.h"

namespace {

void Play(QPainter& p, QSize size, QColor colour) {
  QPainterPath triangle;
  double w = size.width(), h = size.height();
  triangle.moveTo(w * 0.3, h * 0.2);
  triangle.lineTo(w * 0.78, h * 0.5);
  triangle.lineTo(w * 0.3, h * 0.8);
  triangle.closeSubpath();
  p.fillPath(triangle, colour);
}

const yului::art::ArtRegistration pictures({
    {"YUL_Play_N", 18, 18, [](QPainter& p, QSize s) { Play(p, s, QColor(220, 220, 220)); }},
    {"YUL_Play_R", 18, 18, [](QPainter& p, QSize s) { Play(p, s, QColor(245, 160, 50)); }},
    {"YUL_Play_N_D", 18, 18, [](QPainter& p, QSize s) { Play(p, s, QColor(40, 40, 40)); }},
    {"YUL_Play_R_D", 18, 18, [](QPainter& p, QSize s) { Play(p, s, QColor(200, 110, 20)); }},
});

}  // namespace

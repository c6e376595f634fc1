// The Comment Markers panel's insert and delete buttons: a plus and a
// minus, 16 x 16, "_N" and the pressed "_R", each with its "_D" twin for the
// dark icon set.
#include <QPainter>
#include <string>
#include <vector>

#include "yului/art/ArtRegistry.h"

namespace {

void Sign(QPainter& p, QSize s, QColor ink, bool plus) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  const int arm = s.width() / 2 - 3, bar = 2;
  const int cx = s.width() / 2, cy = s.height() / 2;
  p.drawRect(cx - arm, cy - bar / 2, 2 * arm, bar);
  if (plus) p.drawRect(cx - bar / 2, cy - arm, bar, 2 * arm);
}

std::vector<yului::art::Picture> Pictures() {
  std::vector<yului::art::Picture> pictures;
  for (const bool plus : {true, false})
    for (const char* look : {"_N", "_R"})
      for (const bool dark : {false, true}) {
        const bool pressed = std::string(look) == "_R";
        const QColor ink = pressed ? (dark ? QColor(20, 24, 28) : QColor(255, 255, 255))
                                   : (dark ? QColor(52, 60, 68) : QColor(214, 220, 226));
        pictures.push_back({std::string(plus ? "P_Plus" : "P_Minus") + look + (dark ? "_D" : ""), 16, 16,
                            [ink, plus](QPainter& p, QSize s) { Sign(p, s, ink, plus); }});
      }
  return pictures;
}

const yului::art::ArtRegistration pictures(Pictures());

}  // namespace

// The faces of the Field Monitor's transport and record buttons: play and
// pause, frame steps, marker and alert navigation, in and out points, view
// source, stop, record and remote-control recording. Each comes in the
// normal ("_N") and pressed ("_R") look, and again with "_D" for the other
// icon type, whose light panels want dark faces.
#include <QPainterPath>
#include <functional>
#include <string>
#include <vector>

#include "yului/art/ArtRegistry.h"

namespace {

using Draw = std::function<void(QPainter&, QSize, QColor)>;

const QColor kRecordRed(225, 45, 40);

QPainterPath Triangle(double x, double y, double w, double h, bool right) {
  QPainterPath t;
  if (right) {
    t.moveTo(x, y);
    t.lineTo(x + w, y + h / 2);
    t.lineTo(x, y + h);
  } else {
    t.moveTo(x + w, y);
    t.lineTo(x, y + h / 2);
    t.lineTo(x + w, y + h);
  }
  t.closeSubpath();
  return t;
}

void Play(QPainter& p, QSize s, QColor c) {
  p.fillPath(Triangle(s.width() * 0.28, 1, s.width() * 0.5, s.height() - 2, true), c);
}

void Pause(QPainter& p, QSize s, QColor c) {
  const double h = s.height() - 2;
  p.fillRect(QRectF(s.width() * 0.28, 1, 3, h), c);
  p.fillRect(QRectF(s.width() * 0.72 - 3, 1, 3, h), c);
}

// A frame step: a bar and a triangle pointing away from it.
void Step(QPainter& p, QSize s, QColor c, bool forward) {
  const double h = s.height() - 2, w = s.width();
  if (forward) {
    p.fillPath(Triangle(w * 0.22, 1, w * 0.42, h, true), c);
    p.fillRect(QRectF(w * 0.68, 1, 2, h), c);
  } else {
    p.fillRect(QRectF(w * 0.32 - 2, 1, 2, h), c);
    p.fillPath(Triangle(w * 0.36, 1, w * 0.42, h, false), c);
  }
}

void Stop(QPainter& p, QSize s, QColor c) {
  const double side = std::min(s.width(), s.height()) - 5;
  p.fillRect(QRectF((s.width() - side) / 2, (s.height() - side) / 2, side, side), c);
}

void Record(QPainter& p, QSize s, QColor c) {
  const double d = std::min(s.width(), s.height()) - 4;
  p.setBrush(kRecordRed);
  p.setPen(QPen(c, 1));
  p.drawEllipse(QRectF((s.width() - d) / 2, (s.height() - d) / 2, d, d));
}

// A small arrow under a sign (marker flag or alert triangle), pointing
// back or forward.
void Arrow(QPainter& p, double y, double w, QColor c, bool forward) {
  p.fillPath(Triangle(forward ? w * 0.35 : w * 0.15, y, w * 0.5, 5, forward), c);
}

void MarkerNav(QPainter& p, QSize s, QColor c, bool forward) {
  const double w = s.width();
  QPainterPath flag;
  flag.moveTo(w * 0.3, 1);
  flag.lineTo(w * 0.9, 1);
  flag.lineTo(w * 0.7, 3.5);
  flag.lineTo(w * 0.9, 6);
  flag.lineTo(w * 0.3, 6);
  flag.closeSubpath();
  p.fillRect(QRectF(w * 0.3 - 1, 1, 1.5, 9), c);
  p.fillPath(flag, c);
  Arrow(p, s.height() - 5.5, w, c, forward);
}

void AlertNav(QPainter& p, QSize s, QColor c, bool forward) {
  const double w = s.width();
  QPainterPath sign;
  sign.moveTo(w / 2, 0.5);
  sign.lineTo(w - 1, 9);
  sign.lineTo(1, 9);
  sign.closeSubpath();
  p.fillPath(sign, c);
  p.fillRect(QRectF(w / 2 - 0.75, 3, 1.5, 3.5), QColor(40, 40, 40, 200));
  Arrow(p, s.height() - 5.5, w, c, forward);
}

void CameraFace(QPainter& p, QSize s, QColor c) {
  const double h = s.height();
  p.fillRect(QRectF(1, 2, s.width() * 0.62, h - 4), c);
  p.fillPath(Triangle(s.width() * 0.66, 2, s.width() * 0.3, h - 4, false), c);
}

// An in ("[") or out ("]") bracket in the picture's width.
void Bracket(QPainter& p, double x, double w, double h, QColor c, bool in) {
  p.fillRect(QRectF(in ? x : x + w - 1.5, 0, 1.5, h), c);
  p.fillRect(QRectF(x, 0, w, 1.5), c);
  p.fillRect(QRectF(x, h - 1.5, w, 1.5), c);
}

void Mark(QPainter& p, QSize s, QColor c, bool in) { Bracket(p, 0, s.width(), s.height(), c, in); }

// Go to in (an arrow back to a "[") or out (an arrow on to a "]").
void Jump(QPainter& p, QSize s, QColor c, bool in) {
  const double w = s.width(), h = s.height();
  if (in) {
    Bracket(p, 1, 4, h, c, true);
    p.fillPath(Triangle(6, 1.5, 5, h - 3, false), c);
    p.fillRect(QRectF(10.5, h / 2 - 1, w - 11.5, 2), c);
  } else {
    p.fillRect(QRectF(1, h / 2 - 1, w - 11.5, 2), c);
    p.fillPath(Triangle(w - 11, 1.5, 5, h - 3, true), c);
    Bracket(p, w - 5, 4, h, c, false);
  }
}

void PlayInOut(QPainter& p, QSize s, QColor c) {
  const double w = s.width(), h = s.height();
  Bracket(p, 0, 4, h, c, true);
  p.fillPath(Triangle(w / 2 - 3.5, 1.5, 7, h - 3, true), c);
  Bracket(p, w - 4, 4, h, c, false);
}

// Remote-control recording: a camera with the record dot beside it.
void Remote(QPainter& p, QSize s, QColor c) {
  const double h = s.height();
  p.fillRect(QRectF(1, 3, 10, h - 6), c);
  p.fillPath(Triangle(11.5, 3, 5, h - 6, false), c);
  const double d = h - 5;
  p.setBrush(kRecordRed);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(s.width() - d - 1, 2.5, d, d));
}

struct Face {
  const char* base;
  int width;
  int height;
  Draw draw;
};

// The four looks of each face.
std::vector<yului::art::Picture> Looks(const std::vector<Face>& faces) {
  const struct {
    const char* suffix;
    QColor colour;
  } looks[] = {{"_N", QColor(214, 220, 226)},
               {"_R", QColor(245, 160, 50)},
               {"_N_D", QColor(44, 50, 56)},
               {"_R_D", QColor(200, 110, 20)}};
  std::vector<yului::art::Picture> pictures;
  for (const Face& face : faces)
    for (const auto& look : looks) {
      Draw draw = face.draw;
      QColor colour = look.colour;
      pictures.push_back({std::string(face.base) + look.suffix, face.width, face.height,
                          [draw, colour](QPainter& p, QSize s) {
                            p.setRenderHint(QPainter::Antialiasing);
                            draw(p, s, colour);
                          }});
    }
  return pictures;
}

const std::vector<Face> kFaces = {
    {"P_Play_16x13", 16, 13, Play},
    {"P_Pause_16x13", 16, 13, Pause},
    {"P_PrevAnim_16x13", 16, 13, [](QPainter& p, QSize s, QColor c) { Step(p, s, c, false); }},
    {"P_NextAnim_16x13", 16, 13, [](QPainter& p, QSize s, QColor c) { Step(p, s, c, true); }},
    {"P_StopRecord_16x17", 16, 17, Stop},
    {"P_StartRecord_16x17", 16, 17, Record},
    {"P_GoToPrevComButton_12x16", 12, 16, [](QPainter& p, QSize s, QColor c) { MarkerNav(p, s, c, false); }},
    {"P_GoToNextComButton_12x16", 12, 16, [](QPainter& p, QSize s, QColor c) { MarkerNav(p, s, c, true); }},
    {"P_AlertPrevious_12x16", 12, 16, [](QPainter& p, QSize s, QColor c) { AlertNav(p, s, c, false); }},
    {"P_AlertNext_12x16", 12, 16, [](QPainter& p, QSize s, QColor c) { AlertNav(p, s, c, true); }},
    {"P_Camera_16x11", 16, 11, CameraFace},
    {"P_MarkIn_4x11", 4, 11, [](QPainter& p, QSize s, QColor c) { Mark(p, s, c, true); }},
    {"P_MarkOut_4x11", 4, 11, [](QPainter& p, QSize s, QColor c) { Mark(p, s, c, false); }},
    {"P_JumpIn_16x11", 16, 11, [](QPainter& p, QSize s, QColor c) { Jump(p, s, c, true); }},
    {"P_JumpOut_16x11", 16, 11, [](QPainter& p, QSize s, QColor c) { Jump(p, s, c, false); }},
    {"P_PlayInOut_19x11", 19, 11, PlayInOut},
    {"P_RemoteRecord_Wi", 24, 13, Remote},
};

}  // namespace

// Registered at load time, before the generator draws, like the others.
namespace {
struct Register {
  Register() {
    static const std::vector<yului::art::Picture> pictures = Looks(kFaces);
    for (const yului::art::Picture& picture : pictures) yului::art::ArtRegistration({picture});
  }
} const registered;
}  // namespace

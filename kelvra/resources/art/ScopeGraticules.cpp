// The scales the scope panels draw their traces over: one picture per scale,
// each exactly the size the scope view's descriptor gives, with the plot
// area (where the renderer's picture lands) at the descriptor's place. Lines
// and labels on a transparent ground; the window draws black beneath.
#include <QFont>
#include <QPainterPath>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "yului/art/ArtRegistry.h"

namespace {

const QColor kLine(200, 190, 120, 230);
const QColor kFaint(200, 190, 120, 110);
const QColor kText(220, 210, 150, 255);

struct Plot {
  double x, y, width, height;
  QRectF Rect() const { return QRectF(x, y, width, height); }
};

void Label(QPainter& p, QRectF box, const QString& text, Qt::Alignment align) {
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  p.setFont(font);
  p.setPen(kText);
  p.drawText(box, static_cast<int>(align), text);
}

// Horizontal lines at `levels` (fractions of the plot height from the
// bottom), labelled to the right of the plot when there is room, else
// inside it; a frame and `columns` faint vertical divisions.
void Scale(QPainter& p, const Plot& plot, std::initializer_list<std::pair<double, const char*>> levels,
           int columns) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(kLine, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot.Rect());
  p.setPen(QPen(kFaint, 1, Qt::DotLine));
  for (int c = 1; c < columns; ++c) {
    const double x = plot.x + plot.width * c / columns;
    p.drawLine(QPointF(x, plot.y), QPointF(x, plot.y + plot.height));
  }
  const double right = plot.x + plot.width;
  const bool outside = p.device()->width() - right >= 30;
  for (const auto& [fraction, text] : levels) {
    const double y = plot.y + plot.height * (1.0 - fraction);
    p.setPen(QPen(kLine, 1, fraction == 0 || fraction == 1 ? Qt::SolidLine : Qt::DashLine));
    p.drawLine(QPointF(plot.x, y), QPointF(right, y));
    const QRectF box = outside ? QRectF(right + 4, y - 7, 60, 14) : QRectF(right - 64, y - 14, 60, 14);
    Label(p, box, QString::fromUtf8(text), Qt::AlignLeft | Qt::AlignVCenter);
  }
}

// Names of a parade's sections centred above each third.
void Sections(QPainter& p, const Plot& plot, std::initializer_list<const char*> names) {
  const int n = static_cast<int>(names.size());
  int i = 0;
  for (const char* name : names) {
    const double w = plot.width / n;
    Label(p, QRectF(plot.x + w * i, plot.y + 2, w, 14), QString::fromUtf8(name), Qt::AlignHCenter);
    if (i > 0) {
      p.setPen(QPen(kLine, 1));
      p.drawLine(QPointF(plot.x + w * i, plot.y), QPointF(plot.x + w * i, plot.y + plot.height));
    }
    ++i;
  }
}

// Levels of 8-bit video (16 black, 235 white) over the 0..255 picture.
double Code(double v) { return v / 255.0; }

void WaveformYuvY(QPainter& p, QSize) {
  Scale(p, {7, 12, 496, 337},
        {{Code(0), "0"},
         {Code(16), "16"},
         {Code(64), "64"},
         {Code(128), "128"},
         {Code(192), "192"},
         {Code(235), "235"},
         {Code(255), "255"}},
        10);
}

void WaveformCbCr(QPainter& p, QSize) {
  Scale(p, {7, 11, 496, 338},
        {{Code(0), "0"}, {Code(16), "16"}, {Code(128), "128"}, {Code(240), "240"}, {Code(255), "255"}}, 10);
}

void WaveformYuvParade(QPainter& p, QSize) {
  const Plot plot{60, 12, 494, 336};
  Scale(p, plot, {{Code(0), ""}, {Code(16), ""}, {Code(128), ""}, {Code(235), ""}, {Code(255), ""}}, 1);
  for (const auto& [v, text] :
       {std::pair<double, const char*>{0, "0"}, {16, "16"}, {128, "128"}, {235, "235"}, {255, "255"}})
    Label(p, QRectF(2, plot.y + plot.height * (1.0 - Code(v)) - 7, 54, 14), text,
          Qt::AlignRight | Qt::AlignVCenter);
  Sections(p, plot, {"Y", "Cb", "Cr"});
}

// IRE: black at code 16 is 0 IRE (or 7.5 IRE with setup), white at 235 is
// 100 IRE.
void WaveformIre(QPainter& p, double setup) {
  const Plot plot{7, 12, 496, 337};
  const auto at = [&](double ire) { return Code(16 + (ire - setup) * 219.0 / (100.0 - setup)); };
  Scale(p, plot, {{Code(0), ""}, {Code(255), ""}}, 10);
  for (int ire = 0; ire <= 100; ire += 10) {
    const double y = plot.y + plot.height * (1.0 - at(ire));
    if (y < plot.y || y > plot.y + plot.height) continue;
    p.setPen(QPen(kLine, 1, ire == 0 || ire == 100 ? Qt::SolidLine : Qt::DashLine));
    p.drawLine(QPointF(plot.x, y), QPointF(plot.x + plot.width, y));
    Label(p, QRectF(plot.x + plot.width + 4, y - 7, 48, 14), QString::number(ire),
          Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (setup > 0) {
    const double y = plot.y + plot.height * (1.0 - at(setup));
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(plot.x, y), QPointF(plot.x + plot.width, y));
    Label(p, QRectF(plot.x + plot.width + 4, y - 7, 48, 14), "7.5", Qt::AlignLeft | Qt::AlignVCenter);
  }
}

void RgbLevels(QPainter& p, const Plot& plot, int columns) {
  Scale(p, plot, {{0, "0"}, {0.25, "64"}, {0.5, "128"}, {0.75, "192"}, {1, "255"}}, columns);
}

void WaveformRgbSingle(QPainter& p, QSize) { RgbLevels(p, {5, 12, 488, 370}, 10); }

void WaveformRgbParade(QPainter& p, QSize) {
  const Plot plot{7, 12, 487, 370};
  RgbLevels(p, plot, 1);
  Sections(p, plot, {"R", "G", "B"});
}

// Histograms: counts upwards, levels 0..255 across.
void Histogram(QPainter& p, const Plot& plot, int sections) {
  Scale(p, plot, {{0, ""}, {0.25, "25%"}, {0.5, "50%"}, {0.75, "75%"}, {1, ""}}, 4 * sections);
  for (int s = 0; s < sections; ++s) {
    const double w = plot.width / sections;
    Label(p, QRectF(plot.x + w * s, plot.y + plot.height + 2, 30, 14), "0", Qt::AlignLeft);
    Label(p, QRectF(plot.x + w * (s + 1) - 32, plot.y + plot.height + 2, 30, 14), "255", Qt::AlignRight);
  }
}

void HistogramYuv(QPainter& p, QSize) { Histogram(p, {10, 13, 488, 363}, 1); }
void HistogramRgbSingle(QPainter& p, QSize) { Histogram(p, {11, 12, 488, 368}, 1); }
void HistogramRgbParade(QPainter& p, QSize) {
  const Plot plot{11, 14, 488, 369};
  Histogram(p, plot, 3);
  Sections(p, plot, {"R", "G", "B"});
}

// The vectorscope: a circle, the axes and a target box for each of the six
// 75% colour bars, placed by the colour matrix (601 or 709). The plot area
// shows Cb across and Cr upwards over 16..240.
void Vectorscope(QPainter& p, bool bt709) {
  const Plot plot{35, 35, 450, 449};
  const QPointF centre(plot.x + plot.width / 2, plot.y + plot.height / 2);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kLine, 1.5));
  p.drawEllipse(centre, plot.width / 2, plot.height / 2);
  p.setPen(QPen(kFaint, 1));
  p.drawLine(QPointF(plot.x, centre.y()), QPointF(plot.x + plot.width, centre.y()));
  p.drawLine(QPointF(centre.x(), plot.y), QPointF(centre.x(), plot.y + plot.height));
  for (int deg = 0; deg < 360; deg += 10) {
    const double a = deg * M_PI / 180.0, r = plot.width / 2;
    p.drawLine(centre + QPointF(std::cos(a) * r * 0.96, std::sin(a) * r * 0.96),
               centre + QPointF(std::cos(a) * r, std::sin(a) * r));
  }
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
  const struct {
    double r, g, b;
    const char* name;
  } bars[] = {{1, 0, 0, "R"},  {1, 0, 1, "Mg"}, {0, 0, 1, "B"},
              {0, 1, 1, "Cy"}, {0, 1, 0, "G"},  {1, 1, 0, "Yl"}};
  for (const auto& bar : bars) {
    const double r = 0.75 * bar.r, g = 0.75 * bar.g, b = 0.75 * bar.b;
    const double y = kr * r + kg * g + kb * b;
    const double cb = (b - y) / (2.0 * (1.0 - kb)), cr = (r - y) / (2.0 * (1.0 - kr));
    // Codes 16..240 span the plot: +-0.5 is 112 codes of the 224.
    const QPointF at(centre.x() + cb * plot.width * 224.0 / 224.0,
                     centre.y() - cr * plot.height * 224.0 / 224.0);
    p.setPen(QPen(kLine, 1.2));
    p.drawRect(QRectF(at.x() - 9, at.y() - 9, 18, 18));
    Label(p, QRectF(at.x() + 10, at.y() - 20, 30, 14), bar.name, Qt::AlignLeft);
  }
  Label(p, QRectF(plot.x, plot.y + plot.height + 8, plot.width, 16), bt709 ? "Rec. 709" : "Rec. 601",
        Qt::AlignHCenter);
}

void Vector601(QPainter& p, QSize) { Vectorscope(p, false); }
void Vector709(QPainter& p, QSize) { Vectorscope(p, true); }
void IreY0(QPainter& p, QSize) { WaveformIre(p, 0.0); }
void IreY75(QPainter& p, QSize) { WaveformIre(p, 7.5); }

const yului::art::ArtRegistration graticules({
    {"Scope_Vector_601.png", 520, 520, Vector601},
    {"Scope_Vector_709.png", 520, 520, Vector709},
    {"Scope_Wf_YUV_Y.png", 559, 367, WaveformYuvY},
    {"Scope_Wf_YUV_Cb-Cr.png", 561, 361, WaveformCbCr},
    {"Scope_Wf_YUV_Parade.png", 615, 363, WaveformYuvParade},
    {"Scope_Wf_IRE_Y_0.png", 559, 367, IreY0},
    {"Scope_Wf_IRE_Y_75.png", 559, 367, IreY75},
    {"Scope_Wf_RGB_SingleChannel.png", 541, 398, WaveformRgbSingle},
    {"Scope_Wf_RGB_Parade.png", 541, 434, WaveformRgbParade},
    {"Scope_Hist_YUV_SingleChannel.png", 547, 414, HistogramYuv},
    {"Scope_Hist_RGB_SingleChannel.png", 548, 419, HistogramRgbSingle},
    {"Scope_Hist_RGB_Parade.png", 565, 419, HistogramRgbParade},
});

}  // namespace

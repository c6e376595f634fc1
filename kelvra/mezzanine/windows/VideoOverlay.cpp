/*
 * Holds the guide settings and paints them over a monitor picture. A setter changes one value in
 * v_ through Update, under lock_; Draw takes a copy with GetValues and works from that alone, so
 * the surface calls run without the lock and a setter called during a draw takes effect at the
 * next one. The mask is painted first, so the guide lines lie over its bars. The setters ask for
 * no redraw; that is left to the caller.
 */
#include "mezzanine/windows/VideoOverlay.h"

#include <algorithm>

#include "mezzanine/ui/UISurfaceBase.h"

namespace kelvra::mezzanine {

VideoOverlay::~VideoOverlay() = default;

// The word is read and written back within one lock, so two threads changing different flags
// cannot lose each other's bits.
void VideoOverlay::AddFlags(std::uint32_t flags) {
  Update([&](Values& v) { v.flags |= flags; });
}
void VideoOverlay::RemoveFlags(std::uint32_t flags) {
  Update([&](Values& v) { v.flags &= ~flags; });
}
std::uint32_t VideoOverlay::GetFlags() const {
  std::lock_guard hold(lock_);
  return v_.flags;
}
// The percentage is the distance between the two lines, halved because Draw measures from the
// centre: 33.3 gives 0.1665.
void VideoOverlay::SetThirdsOffset(float percent) {
  Update([&](Values& v) { v.thirdsOffset = percent * 0.5f / 100.0f; });
}
void VideoOverlay::SetMaskAspect(float value) {
  Update([&](Values& v) { v.maskAspect = value; });
}
void VideoOverlay::SetMaskColour(std::uint32_t colour) {
  Update([&](Values& v) { v.maskColour = colour; });
}
void VideoOverlay::SetSafeAreaSize(float percent) {
  Update([&](Values& v) { v.safeAreaHalf = percent * 0.5f / 100.0f; });
}
// Reads exactly four floats: left, top, right and bottom as fractions. They are copied under one
// lock, so Draw cannot pair an old edge with a new one.
void VideoOverlay::SetFrameRect(const float rect[4]) {
  Update([&](Values& v) { std::copy(rect, rect + 4, v.frameRect); });
}
void VideoOverlay::SetLineColour(std::uint32_t colour) {
  Update([&](Values& v) { v.lineColour = colour; });
}
void VideoOverlay::SetVerticalLine(float value) {
  Update([&](Values& v) { v.verticalLine = value; });
}
void VideoOverlay::SetHorizontalLine(float value) {
  Update([&](Values& v) { v.horizontalLine = value; });
}
void VideoOverlay::SetLeftShade(float value) {
  Update([&](Values& v) { v.leftShade = value; });
}
void VideoOverlay::SetRightShade(float value) {
  Update([&](Values& v) { v.rightShade = value; });
}
void VideoOverlay::SetLineWidth(float value) {
  Update([&](Values& v) { v.lineWidth = value; });
}

VideoOverlay::Values VideoOverlay::GetValues() const {
  std::lock_guard hold(lock_);
  return v_;
}

void VideoOverlay::Draw(const float bounds[4], const float pr[4], const float displaySize[2],
                        qd::ui::UISurfaceBase* s) const {
  const Values v = GetValues();
  if (v.flags == 0 || s == nullptr) return;
  const float w = displaySize[0], h = displaySize[1];
  const float px = pr[0] - bounds[0], py = pr[1] - bounds[1];
  const float cx = px + w / 2, cy = py + h / 2;
  const float lw = v.lineWidth;
  const std::uint32_t lc = v.lineColour;
  auto vline = [&](float x, float ya, float yb) { s->DrawVerticalLine(x, ya, yb, lw, lc); };
  auto hline = [&](float xa, float xb, float y) { s->DrawHorizontalLine(xa, xb, y, lw, lc); };

  // A mask wider than the picture gets bars above and below, a narrower one gets them at the
  // sides. In 1920 x 1080, aspect 2.4 leaves 800 rows and two bars of 140; aspect 4:3 leaves 1440
  // columns and two bars of 240. Equal aspects give bars of no height.
  if (v.flags & kMask) {
    const float d = w / h;
    if (v.maskAspect >= d) {
      const float b = (h - w / v.maskAspect) / 2;
      const float top[4] = {pr[0], py, pr[2], py + b}, bottom[4] = {pr[0], py + h - b, pr[2], py + h};
      s->FillRect(top, v.maskColour);
      s->FillRect(bottom, v.maskColour);
    } else {
      const float b = (w - h * v.maskAspect) / 2;
      const float left[4] = {px, pr[1], px + b, pr[3]}, right[4] = {px + w - b, pr[1], px + w, pr[3]};
      s->FillRect(left, v.maskColour);
      s->FillRect(right, v.maskColour);
    }
  }
  // Each line is moved one pixel towards the centre. With px 0, w 1920 and the default 0.1665, the
  // vertical lines stand at 641.32 and 1278.68.
  const float a = v.thirdsOffset;
  const float thirdsX[2] = {cx - a * w + 1, cx + a * w - 1}, thirdsY[2] = {cy - a * h + 1, cy + a * h - 1};
  if (v.flags & kThirdsGrid) {
    for (float x : thirdsX) vline(x, pr[1], pr[1] + h);
    for (float y : thirdsY) hline(pr[0], pr[0] + w, y);
  }
  if (v.flags & kThirdsMarks) {
    for (float x : thirdsX) {
      vline(x, py, py + 0.08f * h);
      // Marks on the far edges run inwards from the edge, so their first end is the larger: with
      // py 0 and h 1000, from 1000 to 920.
      vline(x, py + h, py + h - 0.08f * h);
    }
    for (float y : thirdsY) {
      hline(px, px + 0.08f * w, y);
      hline(px + w, px + w - 0.08f * w, y);
    }
  }
  // The half size reaches out from the centre both ways: 0.45 frames 90% of the width and height.
  // The cross belongs to the same flag and spans 8% of each.
  if (v.flags & kSafeArea) {
    const float sa = v.safeAreaHalf;
    vline(cx - sa * w + 1, cy - sa * h, cy + sa * h);
    vline(cx + sa * w - 1, cy - sa * h, cy + sa * h);
    hline(cx - sa * w, cx + sa * w, cy - sa * h + 1);
    hline(cx - sa * w, cx + sa * w, cy + sa * h - 1);
    vline(cx - 1, cy - 0.04f * h, cy + 0.04f * h);
    hline(cx - 0.04f * w, cx + 0.04f * w, cy - 1);
  }
  if (v.flags & kFrameBrackets) {
    const float X1 = px + v.frameRect[0] * w, X2 = px + v.frameRect[2] * w;
    const float Y1 = py + v.frameRect[1] * h, Y2 = py + v.frameRect[3] * h;
    const float Xc = X1 + (X2 - X1) / 2, Yc = Y1 + (Y2 - Y1) / 2;
    // Arm lengths follow the picture, not the frame rectangle, so a small rectangle keeps
    // full-size brackets. At 1920 x 1080, t is 76.8 and u 43.2.
    const float t = 0.04f * w, u = 0.04f * h;
    // Corners.
    vline(X1, Y1, Y1 + u), hline(X1, X1 + t, Y1);
    vline(X2, Y1, Y1 + u), hline(X2, X2 - t, Y1);
    vline(X1, Y2, Y2 - u), hline(X1, X1 + t, Y2);
    vline(X2, Y2, Y2 - u), hline(X2, X2 - t, Y2);
    // Edge marks.
    vline(X1, Yc - u / 2, Yc + u / 2), hline(X1, X1 + u / 4, Yc);
    vline(X2, Yc - u / 2, Yc + u / 2), hline(X2, X2 - u / 4, Yc);
    hline(Xc - t / 2, Xc + t / 2, Y1), vline(Xc, Y1, Y1 + u / 4);
    hline(Xc - t / 2, Xc + t / 2, Y2), vline(Xc, Y2, Y2 - u / 4);
    // Centre ticks and square.
    hline(Xc - t / 2, Xc - t / 4, Yc), hline(Xc + t / 2, Xc + t / 4, Yc);
    vline(Xc, Yc - u / 2, Yc - u / 4), vline(Xc, Yc + u / 2, Yc + u / 4);
    // The box is t / 2 by u / 2, 38.4 x 21.6 at 1920 x 1080, and the ticks above end at its sides.
    hline(Xc - t / 4, Xc + t / 4, Yc - u / 4), hline(Xc - t / 4, Xc + t / 4, Yc + u / 4);
    vline(Xc - t / 4, Yc - u / 4, Yc + u / 4), vline(Xc + t / 4, Yc - u / 4, Yc + u / 4);
  }
  if (v.flags & kVerticalLine) vline(px + v.verticalLine * w, py, py + h);
  if (v.flags & kHorizontalLine) hline(px, px + w, py + v.horizontalLine * h);
  if (v.flags & kLeftShade) {
    const float r[4] = {pr[0], pr[1], pr[0] + (pr[2] - pr[0]) * v.leftShade, pr[3]};
    s->FillRect(r, 0x40FFFFFF);
  }
  // The value is where the shade begins, not its width: 0.75 shades the last quarter, 1 nothing
  // and 0 the whole picture. The left shade runs the other way, from the left edge up to its
  // value.
  if (v.flags & kRightShade) {
    const float W = pr[2] - pr[0];
    const float r[4] = {pr[2] - (1 - v.rightShade) * W, pr[1], pr[2], pr[3]};
    s->FillRect(r, 0x40FFFFFF);
  }
}

}  // namespace kelvra::mezzanine

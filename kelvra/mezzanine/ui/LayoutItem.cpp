/*
 * Stores each edge of a rectangle as a rule measured against one parent size, then solves those
 * rules for another. SetAnchoring picks the four rules and ComputeRect evaluates them, trimming
 * the result if an aspect is set; the `rect` field keeps the constructor's rectangle and takes no
 * part.
 */
#include "mezzanine/ui/LayoutItem.h"

namespace qd::ui {

LayoutItem::LayoutItem(void* t, int anchoring, const float r[4]) : target(t) {
  for (int k = 0; k < 4; ++k) rect[k] = r[k];
  const float size[2] = {r[2] - r[0], r[3] - r[1]};
  SetAnchoring(anchoring, r, size);
}

void LayoutItem::SetAnchoring(int kind, const float r[4], const float parentSize[2]) {
  // In the constructor this leaves all edges at near 0.
  if (kind < 0 || kind > 10) return;
  const float W = parentSize[0], H = parentSize[1];
  const float x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
  // Far values count inward: x2 = 90 in a parent 100 wide stores 10, giving 190 at width 200.
  auto nearX1 = Edge{kNear, x1}, farX1 = Edge{kFar, W - x1};
  auto nearY1 = Edge{kNear, y1}, farY1 = Edge{kFar, H - y1};
  auto nearX2 = Edge{kNear, x2}, farX2 = Edge{kFar, W - x2};
  auto nearY2 = Edge{kNear, y2}, farY2 = Edge{kFar, H - y2};
  switch (kind) {
    case 0:
      left = nearX1, top = nearY1, right = nearX2, bottom = nearY2;
      break;
    case 1:
      left = farX1, top = nearY1, right = farX2, bottom = nearY2;
      break;
    case 2:
      left = nearX1, top = farY1, right = nearX2, bottom = farY2;
      break;
    case 3:
      left = farX1, top = farY1, right = farX2, bottom = farY2;
      break;
    case 4:
      left = nearX1, top = nearY1, right = farX2, bottom = farY2;
      break;
    case 5:
      left = nearX1, top = nearY1, right = nearX2, bottom = farY2;
      break;
    case 6:
      left = farX1, top = nearY1, right = farX2, bottom = farY2;
      break;
    case 7:
      left = nearX1, top = nearY1, right = farX2, bottom = nearY2;
      break;
    case 8:
      left = nearX1, top = farY1, right = farX2, bottom = farY2;
      break;
    case 9:
      // Fractions scale: y1 = 30 of height 120 stores 0.25, giving 60 at 240.
      left = Edge{kFraction, x1 / W}, top = Edge{kFraction, y1 / H}, right = farX2, bottom = farY2;
      break;
    case 10:
      left = nearX1, top = Edge{kFraction, y1 / H}, right = farX2, bottom = Edge{kFraction, y2 / H};
      break;
  }
}

void LayoutItem::ComputeRect(const float parentSize[2], float out[4]) const {
  auto rule = [](const Edge& e, float size, float opposite) {
    switch (e.mode) {
      case kFar:
        return size - e.value;
      case kFraction:
        return size * e.value;
      case kLength:
        return opposite + e.value;
      default:
        return e.value;
    }
  };
  const float W = parentSize[0], H = parentSize[1];
  out[0] = rule(left, W, 0);
  out[1] = rule(top, H, 0);
  // Left and top must come first, since a kLength right or bottom is added to them.
  out[2] = rule(right, W, out[0]);
  out[3] = rule(bottom, H, out[1]);
  if (aspect != 0) {
    const float w = out[2] - out[0], h = out[3] - out[1];
    // Too wide for the aspect, so width is cut: 200 x 100 at aspect 1 has e = 100, and alignment
    // 0.5 takes 50 from each side; alignment 0 keeps the left edge.
    if (w / h > aspect) {
      const float e = w - h * aspect;
      out[0] += e * alignment;
      out[2] -= e * (1 - alignment);
    } else {
      const float e = h - w / aspect;
      out[1] += e * alignment;
      out[3] -= e * (1 - alignment);
    }
  }
}

}  // namespace qd::ui

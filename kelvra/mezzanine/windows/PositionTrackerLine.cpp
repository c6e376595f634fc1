/*
 * Turns pointer positions over a picture into a line position kept as a fraction, so it still fits
 * when the area changes size. SetArea has to come before the mouse calls. MouseDown decides
 * whether the line is grabbed; MouseMove and MouseUp then move it and report through Changed.
 */
#include "mezzanine/windows/PositionTrackerLine.h"

#include <algorithm>

namespace kelvra::mezzanine {

PositionTrackerLine::PositionTrackerLine(int o, float thickness)
    : halfThickness(thickness / 2), orientation(o) {}

PositionTrackerLine::~PositionTrackerLine() = default;

void PositionTrackerLine::Changed(float) {}

void PositionTrackerLine::SetArea(const float area[4]) {
  areaOrigin[0] = area[0], areaOrigin[1] = area[1];
  areaSize[0] = area[2] - area[0], areaSize[1] = area[3] - area[1];
}

void PositionTrackerLine::MouseDown(float x, float y) {
  const float qx = x - areaOrigin[0], qy = y - areaOrigin[1];
  const float w = areaSize[0], h = areaSize[1];
  if (orientation == kVertical) {
    const float at = position * w;
    // The band is half open: at position 0.5 of a 200-pixel width with halfThickness 4, x from 96
    // up to but not including 104 grabs.
    dragging = qx >= at - halfThickness && qx < at + halfThickness && qy >= 0 && qy < h;
  } else if (orientation == kHorizontal) {
    const float at = position * h;
    dragging = qy >= at - halfThickness && qy < at + halfThickness && qx >= 0 && qx < w;
  }
}

void PositionTrackerLine::Follow(float x, float y) {
  const float size = orientation == kVertical ? areaSize[0] : areaSize[1];
  const float q = orientation == kVertical ? x - areaOrigin[0] : y - areaOrigin[1];
  // An empty area keeps the old position and avoids a division by zero.
  if (size > 0) position = std::clamp(q / size, 0.0f, 1.0f);
}

void PositionTrackerLine::MouseMove(float x, float y) {
  if (!dragging) return;
  Follow(x, y);
  Changed(position);
}

void PositionTrackerLine::MouseUp(float x, float y) {
  if (!dragging) return;
  Follow(x, y);
  Changed(position);
  dragging = false;
}

}  // namespace kelvra::mezzanine

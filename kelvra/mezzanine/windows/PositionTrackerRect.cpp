/*
 * Moves and resizes a rectangle stored as fractions of an area, from pointer positions in window
 * pixels. MouseDown fixes the grab code and the anchor, DragTo turns each pointer step since the
 * anchor into a change of the grabbed edges, and MouseUp applies the last step and clears the
 * state. Changed hears of the result after the limits are applied. The area must be set first,
 * since hit boxes and steps are scaled by it.
 */
#include "mezzanine/windows/PositionTrackerRect.h"

#include <algorithm>

#include "yului/ui/UI_NodeManager.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::mezzanine {

PositionTrackerRect::~PositionTrackerRect() = default;

void PositionTrackerRect::Changed(const float*) {}

void PositionTrackerRect::ShowCursor(int cursor) {
  yului::ui::UI_NodeManager::Get().GetResourceManager().SetCursor(cursor);
}

void PositionTrackerRect::SetArea(const float area[4]) {
  areaOrigin[0] = area[0], areaOrigin[1] = area[1];
  areaSize[0] = area[2] - area[0], areaSize[1] = area[3] - area[1];
}

void PositionTrackerRect::SetRect(const float r[4]) { std::copy(r, r + 4, rect); }

// The box is half open, so with the default half sizes of 0 no point is inside and nothing can be
// grabbed.
bool PositionTrackerRect::InBox(float qx, float qy, float cx, float cy) const {
  return qx >= cx - grabHalfWidth && qx < cx + grabHalfWidth && qy >= cy - grabHalfHeight &&
         qy < cy + grabHalfHeight;
}

int PositionTrackerRect::HitTest(float qx, float qy) const {
  const float L = rect[0] * areaSize[0], T = rect[1] * areaSize[1];
  const float R = rect[2] * areaSize[0], B = rect[3] * areaSize[1];
  const float Cx = (L + R) / 2, Cy = (T + B) / 2;
  const struct {
    float x, y;
    int code;
  } boxes[] = {{L, Cy, kLeft},          {Cx, T, kTop},           {R, Cy, kRight},
               {Cx, B, kBottom},        {L, T, kLeft | kTop},    {R, T, kRight | kTop},
               {L, B, kLeft | kBottom}, {R, B, kRight | kBottom}};
  int code = kNone;
  // The first match wins, so where boxes overlap on a small rectangle an edge's middle is
  // preferred to a corner.
  for (const auto& b : boxes) {
    if (InBox(qx, qy, b.x, b.y)) {
      code = b.code;
      break;
    }
  }
  // Tested last and overriding the others, so a rectangle shrunk to almost nothing can still be
  // moved.
  if (InBox(qx, qy, Cx, Cy)) code = kCentre;
  return code;
}

int PositionTrackerRect::CursorFor(int code) {
  switch (code) {
    case kCentre:
      return 13;
    case kLeft | kTop:
    case kRight | kTop:
    case kLeft | kBottom:
    case kRight | kBottom:
      return 12;
    case kLeft:
    case kRight:
      return 15;
    case kTop:
    case kBottom:
      return 16;
    default:
      return 0;
  }
}

void PositionTrackerRect::MouseDown(float x, float y) {
  const float qx = x - areaOrigin[0], qy = y - areaOrigin[1];
  hitCode = HitTest(qx, qy);
  if (hitCode != kNone) {
    dragging = true;
    anchor[0] = qx, anchor[1] = qy;
  }
}

void PositionTrackerRect::MouseMove(float x, float y) {
  const float qx = x - areaOrigin[0], qy = y - areaOrigin[1];
  if (dragging) {
    // The grab code stays fixed during a drag, even when the pointer leaves its box.
    DragTo(qx, qy);
  } else {
    hitCode = HitTest(qx, qy);
  }
  ShowCursor(CursorFor(hitCode));
}

void PositionTrackerRect::MouseUp(float x, float y) {
  if (!dragging) return;
  DragTo(x - areaOrigin[0], y - areaOrigin[1]);
  dragging = false;
  anchor[0] = anchor[1] = 0;
  hitCode = kNone;
}

void PositionTrackerRect::DoubleClick(float x, float y) {
  const float qx = x - areaOrigin[0], qy = y - areaOrigin[1];
  const float Cx = (rect[0] + rect[2]) / 2 * areaSize[0], Cy = (rect[1] + rect[3]) / 2 * areaSize[1];
  if (!InBox(qx, qy, Cx, Cy)) return;
  // Exact comparison works because maximising and the limits in DragTo store exactly 0 and 1.
  if (rect[0] == 0 && rect[1] == 0 && rect[2] == 1 && rect[3] == 1) {
    std::copy(savedRect, savedRect + 4, rect);
  } else {
    std::copy(rect, rect + 4, savedRect);
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = 1;
  }
  Changed(rect);
  // Ends a drag that a press may have begun, so later moves leave the new rectangle alone.
  dragging = false;
  anchor[0] = anchor[1] = 0;
  hitCode = kNone;
}

void PositionTrackerRect::DragTo(float qx, float qy) {
  // An empty area has no fractions to move by.
  if (!(areaSize[0] > 0) || !(areaSize[1] > 0)) return;
  // The step is relative to the last anchor: 10 pixels in a 200-pixel area move an edge by 0.05.
  const float dx = (qx - anchor[0]) / areaSize[0], dy = (qy - anchor[1]) / areaSize[1];
  anchor[0] = qx, anchor[1] = qy;
  const int c = hitCode;
  const float oldW = rect[2] - rect[0], oldH = rect[3] - rect[1];
  float r[4] = {rect[0], rect[1], rect[2], rect[3]};
  if (c & kLeft) r[0] += dx;
  if (c & kTop) r[1] += dy;
  if (c & kRight) r[2] += dx;
  if (c & kBottom) r[3] += dy;

  // The grabbed side gives way and the opposite one stays. The anchor goes to the stopped edge, so
  // pointer travel beyond the limit is not stored up.
  if (r[2] - r[0] < minWidth) {
    if (c & kLeft) {
      r[0] = r[2] - minWidth;
      anchor[0] = r[0] * areaSize[0];
    } else {
      r[2] = r[0] + minWidth;
      anchor[0] = r[2] * areaSize[0];
    }
  }
  if (r[3] - r[1] < minHeight) {
    if (c & kTop) {
      r[1] = r[3] - minHeight;
      anchor[1] = r[1] * areaSize[1];
    } else {
      r[3] = r[1] + minHeight;
      anchor[1] = r[3] * areaSize[1];
    }
  }

  // Left and right are both set only for the centre grab, which must keep its width: from
  // 0.1..0.4, a step of -0.2 gives 0..0.3, with the anchor at the rectangle's middle. A grabbed
  // left edge just stops at 0.
  if (r[0] < 0) {
    if (c & kRight) {
      r[2] = oldW;
      anchor[0] = oldW * areaSize[0] / 2;
    } else {
      anchor[0] = 0;
    }
    r[0] = 0;
  } else if (r[2] > 1) {
    if (c & kLeft) {
      r[0] = 1 - oldW;
      anchor[0] = (1 - oldW / 2) * areaSize[0];
    } else {
      // With the anchor on the border, the edge moves again only once the pointer is back inside
      // the area.
      anchor[0] = areaSize[0];
    }
    r[2] = 1;
  }
  // The same rule vertically, with oldH keeping the height of a moved rectangle.
  if (r[1] < 0) {
    if (c & kBottom) {
      r[3] = oldH;
      anchor[1] = oldH * areaSize[1] / 2;
    } else {
      anchor[1] = 0;
    }
    r[1] = 0;
  } else if (r[3] > 1) {
    if (c & kTop) {
      r[1] = 1 - oldH;
      anchor[1] = (1 - oldH / 2) * areaSize[1];
    } else {
      anchor[1] = areaSize[1];
    }
    r[3] = 1;
  }
  std::copy(r, r + 4, rect);
  Changed(rect);
}

}  // namespace kelvra::mezzanine

/*
 * Works out where a picture lies in its window and which part of the source it shows. Setting the
 * source, zoom or bounds lays out again at once; the result collects in g_, which GetGeometry
 * copies out whole, so a reader never mixes two layouts. One non-recursive mutex covers this: the
 * public setters and getters take it once, and the Locked functions expect it held.
 */
#include "mezzanine/windows/ViewPort.h"

#include <algorithm>
#include <memory>

namespace kelvra::mezzanine {

ViewPort::ViewPort() {
  const float r[4] = {0, 0, 720, 480};
  items.push_back(std::make_unique<qd::ui::LayoutItem>(this, 4, r));
  items.front()->aspect = sourceAspect_;
}

ViewPort::~ViewPort() = default;

// PlaceItem hands over the fitted rectangle here while LayoutLocked's caller holds lock_, so
// locking again would deadlock.
int ViewPort::Place(void*, void*, const float rect[4]) {
  std::copy(rect, rect + 4, placed_);
  return 0;
}

// The box starts at 0, so at a fixed scale a new source or zoom drops the pan until the next
// SetBounds.
void ViewPort::LayoutBoundsLocked() {
  const float box[4] = {0, 0, g_.bounds[2] - g_.bounds[0], g_.bounds[3] - g_.bounds[1]};
  LayoutLocked(box, false);
}

void ViewPort::SetSource(float width, float height, float aspect) {
  std::lock_guard hold(lock_);
  sourceWidth_ = width, sourceHeight_ = height, sourceAspect_ = aspect;
  const float r[4] = {0, 0, width, height};
  const float size[2] = {width, height};
  items.front()->SetAnchoring(4, r, size);
  std::copy(r, r + 4, items.front()->rect);
  LayoutBoundsLocked();
}

void ViewPort::SetZoom(float zoom) {
  std::lock_guard hold(lock_);
  zoom_ = zoom;
  LayoutBoundsLocked();
}

void ViewPort::SetOverscanFactor(float factor) {
  std::lock_guard hold(lock_);
  overscanFactor_ = factor;
}

void ViewPort::SetBounds(const float rect[4]) {
  std::lock_guard hold(lock_);
  std::copy(rect, rect + 4, g_.bounds);
  if (zoom_ > 0) {
    LayoutLocked(rect, false);  // the origin is the pan position
  } else {
    LayoutBoundsLocked();
  }
}

void ViewPort::Layout(const float box[4], bool force) {
  std::lock_guard hold(lock_);
  LayoutLocked(box, force);
}

void ViewPort::LayoutLocked(const float box[4], bool force) {
  qd::ui::LayoutItem& item = *items.front();
  item.alignment = 0.5f;
  // With force the picture is fitted even at a fixed scale; zoom_ keeps its value.
  if (force || zoom_ <= 0) {
    item.aspect = sourceAspect_;
    std::fill(g_.sourceRect, g_.sourceRect + 4, 0.0f);
    const float size[2] = {g_.bounds[2] - g_.bounds[0], g_.bounds[3] - g_.bounds[1]};
    PlaceItem(item, size, nullptr);
    std::copy(placed_, placed_ + 4, g_.pictureRect);
    g_.displayWidth = placed_[2] - placed_[0];
    g_.displayHeight = placed_[3] - placed_[1];
    if (zoom_ == 0) {
      float* s = g_.sourceRect;
      // The rectangle was zeroed above, so the inset starts from the whole source and does not add
      // up over layouts: 720 x 480 at factor 0.9 gives m = 0.05 and (36, 24, 684, 456).
      if (!(s[2] > s[0]) || !(s[3] > s[1])) s[0] = 0, s[1] = 0, s[2] = sourceWidth_, s[3] = sourceHeight_;
      const float m = (1 - overscanFactor_) / 2;
      s[0] += m * sourceWidth_, s[1] += m * sourceHeight_;
      s[2] -= m * sourceWidth_, s[3] -= m * sourceHeight_;
    }
    return;
  }
  item.aspect = 0;
  const float W = box[2] - box[0], H = box[3] - box[1], px = box[0], py = box[1];
  // The aspect enters the width only, so columns scale by sourceWidth_ / dw and rows by 1 / zoom_.
  // At zoom 2, 720 x 480 becomes 1280 x 960, and a pan of (100, 50) starts at column 56.25, row
  // 25.
  const float dh = sourceHeight_ * zoom_, dw = dh * sourceAspect_;
  float x, y, w, h;
  float* s = g_.sourceRect;
  if (dw > W && dh > H) {
    x = 0, y = 0, w = W, h = H;
    s[0] = sourceWidth_ * px / dw, s[2] = s[0] + sourceWidth_ * W / dw;
    s[1] = py / zoom_, s[3] = s[1] + H / zoom_;
  } else if (dw <= W && dh <= H) {
    x = (W - dw) / 2, y = (H - dh) / 2, w = dw, h = dh;
    std::fill(s, s + 4, 0.0f);
  } else if (dw <= W) {
    x = (W - dw) / 2, y = 0, w = dw, h = H;
    s[0] = 0, s[2] = sourceWidth_;
    s[1] = py / zoom_, s[3] = s[1] + H / zoom_;
  } else {
    x = 0, y = (H - dh) / 2, w = W, h = dh;
    s[1] = 0, s[3] = sourceHeight_;
    s[0] = sourceWidth_ * px / dw, s[2] = s[0] + sourceWidth_ * W / dw;
  }
  g_.pictureRect[0] = x, g_.pictureRect[1] = y, g_.pictureRect[2] = x + w, g_.pictureRect[3] = y + h;
  g_.displayWidth = dw, g_.displayHeight = dh;
}

ViewPort::Geometry ViewPort::GetGeometry() const {
  std::lock_guard hold(lock_);
  return g_;
}

float ViewPort::GetZoom() const {
  std::lock_guard hold(lock_);
  return zoom_;
}

void ViewPort::GetSource(float* width, float* height, float* aspect) const {
  std::lock_guard hold(lock_);
  if (width) *width = sourceWidth_;
  if (height) *height = sourceHeight_;
  if (aspect) *aspect = sourceAspect_;
}

}  // namespace kelvra::mezzanine

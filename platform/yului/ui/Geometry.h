/*
 * Plain float values for placing nodes: points, rectangles and the translation that carries both
 * into an ancestor's coordinates. A rectangle includes its left and top edges but not its right
 * and bottom ones, so neighbours that touch share no point.
 */
#pragma once

#include <algorithm>

namespace yului::ui {

// The toolkit's float point and rectangle (left, top, width, height).
struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float Right() const { return x + width; }
  float Bottom() const { return y + height; }
  bool Empty() const { return width <= 0 || height <= 0; }
  bool Contains(PointF p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  RectF Offset(float dx, float dy) const { return {x + dx, y + dy, width, height}; }
  // May go negative: a width of 10 inset by 6 gives -2, which Empty() also accepts as empty.
  RectF Inset(float dx, float dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  RectF Intersect(const RectF& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(Right(), o.Right()), b = std::min(Bottom(), o.Bottom());
    // Rectangles that only touch give size 0: 0 to 10 and 10 to 20 have l = r = 10.
    return r > l && b > t ? RectF{l, t, r - l, b - t} : RectF{l, t, 0, 0};
  }
  RectF Union(const RectF& o) const {
    // An empty rectangle must not stretch the result towards its position.
    if (Empty()) return o;
    if (o.Empty()) return *this;
    float l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(Right(), o.Right()) - l, std::max(Bottom(), o.Bottom()) - t};
  }
  friend bool operator==(const RectF&, const RectF&) = default;
};

// The mapping from one node's coordinates to an ancestor's: nodes are placed
// by translation only.
struct Matrix {
  float dx = 0;
  float dy = 0;
  PointF Map(PointF p) const { return {p.x + dx, p.y + dy}; }
  RectF Map(const RectF& r) const { return r.Offset(dx, dy); }
};

}  // namespace yului::ui

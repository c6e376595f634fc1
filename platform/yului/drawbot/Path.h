/*
 * Collects an outline in one QPainterPath. Calls append in order, so LineTo and CurveTo continue
 * from the point the previous call left, and Close joins the current subpath back to its start.
 */
#pragma once

#include <QPainterPath>
#include <memory>

#include "yului/ui/Geometry.h"

namespace yului::drawbot {

// A vector outline built from lines, curves and shapes.
class Path {
 public:
  void MoveTo(ui::PointF p) { path_.moveTo(p.x, p.y); }
  void LineTo(ui::PointF p) { path_.lineTo(p.x, p.y); }
  void CurveTo(ui::PointF c1, ui::PointF c2, ui::PointF end) {
    path_.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
  }
  void AddRect(const ui::RectF& r) { path_.addRect(r.x, r.y, r.width, r.height); }
  // The one radius serves both axes, in absolute units.
  void AddRoundedRect(const ui::RectF& r, float radius) {
    path_.addRoundedRect(r.x, r.y, r.width, r.height, radius, radius);
  }
  void AddEllipse(const ui::RectF& r) { path_.addEllipse(r.x, r.y, r.width, r.height); }
  void Close() { path_.closeSubpath(); }
  const QPainterPath& GetQPath() const { return path_; }

 private:
  QPainterPath path_;
};

using PathP = std::shared_ptr<Path>;

}  // namespace yului::drawbot

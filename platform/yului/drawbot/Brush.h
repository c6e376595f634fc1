#pragma once

#include <QBrush>
#include <memory>

namespace yului::drawbot {

// A fill: a solid colour or a gradient.
class Brush {
 public:
  explicit Brush(QBrush brush) : brush_(std::move(brush)) {}
  const QBrush& GetQBrush() const { return brush_; }

 private:
  QBrush brush_;
};

using BrushP = std::shared_ptr<const Brush>;

}  // namespace yului::drawbot

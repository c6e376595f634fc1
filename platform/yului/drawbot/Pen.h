#pragma once

#include <QPen>
#include <memory>

namespace yului::drawbot {

// A stroke: colour and width.
class Pen {
 public:
  explicit Pen(QPen pen) : pen_(std::move(pen)) {}
  const QPen& GetQPen() const { return pen_; }

 private:
  QPen pen_;
};

using PenP = std::shared_ptr<const Pen>;

}  // namespace yului::drawbot

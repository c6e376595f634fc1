#pragma once

#include <cstdint>

#include "capture/bitmap/Bitmap.h"

namespace qd::ctrl {

using qd::bitmap::bitmap_t;

// Where a scope renderer's pictures go (the scope window's end of the scope
// stream). Delivery happens on the thread that feeds the analyzer.
class ScopeOutput {
 public:
  virtual ~ScopeOutput() = default;
  // Whether the destination takes 8-bit intensity pictures (format 28).
  virtual bool AcceptsA8() = 0;
  virtual void Deliver(const bitmap_t& picture) = 0;
};

}  // namespace qd::ctrl

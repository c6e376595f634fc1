#pragma once

#include <memory>
#include <vector>

#include "mezzanine/ui/LayoutItem.h"

namespace qd::ui {

// Places the rectangles of its items inside a parent size; what placing
// means is the derived class's.
class LayoutBase {
 public:
  virtual ~LayoutBase() = default;
  virtual int Place(void* target, void* argument, const float rect[4]) = 0;

  // Place(item's target, argument, item's rectangle for the parent size).
  int PlaceItem(const LayoutItem& item, const float parentSize[2], void* argument);

  std::vector<std::unique_ptr<LayoutItem>> items;
};

}  // namespace qd::ui

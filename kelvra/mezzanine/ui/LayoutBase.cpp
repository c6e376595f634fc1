/*
 * Turns an item's rules into a rectangle and passes it to Place.
 */
#include "mezzanine/ui/LayoutBase.h"

namespace qd::ui {

int LayoutBase::PlaceItem(const LayoutItem& item, const float parentSize[2], void* argument) {
  float r[4];
  item.ComputeRect(parentSize, r);
  return Place(item.target, argument, r);
}

}  // namespace qd::ui

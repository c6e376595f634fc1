/*
 * Converts the event's stored root position into a node's own coordinates; a null node gets the
 * root position unchanged.
 */
#include "yului/ui/MouseEvent.h"

#include "yului/ui/UI_Node.h"

namespace yului::ui {

PointF MouseEvent::GetLocalPoint(const UI_Node* node) const {
  return node ? node->RootToLocal(root_) : root_;
}

}  // namespace yului::ui

/*
 * Drops references; acquire-release ordering lets the deleting thread see what the other holders
 * wrote before.
 */
#include "yulcore/RefCountedObject.h"

namespace yulcore::utility {

RefCountedObject::~RefCountedObject() = default;

void RefCountedObject::Release() const {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (beingDeleted_ || static_) return;
  beingDeleted_ = true;
  delete this;
}

}  // namespace yulcore::utility

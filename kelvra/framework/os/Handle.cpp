/*
 * Waits on and closes the objects behind handles, through WaitObject.
 */
#include "framework/os/Handle.h"

#include <vector>

namespace qd::os {

bool Handle::Wait(std::uint32_t milliseconds) const {
  WaitObject* object = object_.get();
  return WaitObject::Wait(std::span<WaitObject* const>(&object, 1), false, milliseconds) != 0;
}

void Handle::Close() {
  if (object_) object_->Close();
}

int WaitForHandles(std::span<const Handle* const> handles, bool all, std::uint32_t milliseconds) {
  std::vector<WaitObject*> objects;
  objects.reserve(handles.size());
  // A null handle keeps its slot as a null object, so the index returned still matches the
  // caller's list.
  for (const Handle* h : handles) objects.push_back(h ? h->Object() : nullptr);
  return WaitObject::Wait(objects, all, milliseconds);
}

}  // namespace qd::os

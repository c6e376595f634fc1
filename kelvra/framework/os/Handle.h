#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "framework/os/WaitObject.h"

namespace qd::os {

// A waitable platform object. Copies share the object.
class Handle {
 public:
  // True when the object was NOT signalled within the time (time-out or
  // failure), false when it was; for a semaphore a successful wait takes one
  // count. kInfinite waits without limit, 0 only polls.
  bool Wait(std::uint32_t milliseconds) const;

  // Closes the object: later operations on it fail and waits end at once.
  void Close();

  bool IsNull() const { return !object_; }
  WaitObject* Object() const { return object_.get(); }

 protected:
  std::shared_ptr<WaitObject> object_;
};

// Waits for one (all = false) or every (all = true) handle. Returns the index
// of the handle that satisfied the wait (0 when all were needed), or -1 on
// time-out or failure.
int WaitForHandles(std::span<const Handle* const> handles, bool all, std::uint32_t milliseconds);

}  // namespace qd::os

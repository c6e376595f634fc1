/*
 * Clears the maximum's top bit, so 0x80000000 counts as 0 and creates no object; Release then
 * returns false.
 */
#include "framework/os/Semaphore.h"

namespace qd::os {

Semaphore::Semaphore(std::uint32_t maximum, const char* /*name*/) {
  std::int32_t limit = static_cast<std::int32_t>(maximum & 0x7FFFFFFFu);
  if (limit > 0) object_ = WaitObject::MakeSemaphore(limit);
}

bool Semaphore::Release(std::int32_t count) { return object_ && object_->Release(count); }

}  // namespace qd::os

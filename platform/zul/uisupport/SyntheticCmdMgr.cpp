/*
 * Reserves blocks of consecutive command ids by moving one shared counter forward under a mutex.
 */
#include "zul/uisupport/SyntheticCmdMgr.h"

#include <limits>

namespace zul::uisupport {

SyntheticCmdMgr& SyntheticCmdMgr::Get() {
  static SyntheticCmdMgr manager;
  return manager;
}

void SyntheticCmdMgr::InitSyntheticCmdMgr(CommandID first) {
  SyntheticCmdMgr& m = Get();
  std::lock_guard<std::mutex> lock(m.mutex_);
  m.first_ = first;
  m.next_ = first;
}

CommandID SyntheticCmdMgr::ReserveCmdRange(std::uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The sum is taken in 64 bits so it cannot wrap before the comparison; a refused request leaves
  // next_ unchanged.
  if (count == 0 || static_cast<std::int64_t>(next_) + count > std::numeric_limits<CommandID>::max())
    return 0;
  CommandID first = next_;
  next_ += static_cast<CommandID>(count);
  return first;
}

}  // namespace zul::uisupport

#pragma once

#include <cstdint>
#include <mutex>

#include "zul/uisupport/CommandAttachment.h"

namespace zul::uisupport {

// Hands out command ids for items that the program makes at run time (the
// workspace list of the Window menu), from a first id the application sets.
class SyntheticCmdMgr {
 public:
  static SyntheticCmdMgr& Get();
  // The first id handed out (the ids before it are the program's own).
  static void InitSyntheticCmdMgr(CommandID first);
  // The first of `count` new consecutive ids; 0 when the range is used up.
  CommandID ReserveCmdRange(std::uint32_t count);
  CommandID GetFirst() const { return first_; }

 private:
  SyntheticCmdMgr() = default;
  std::mutex mutex_;
  CommandID first_ = 40000;
  CommandID next_ = 40000;
};

}  // namespace zul::uisupport

#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "IngesthubExport.h"

namespace QV {

// An event that stays signalled once set, until it is reset: every waiter
// passes while it is set.
class INGESTHUB_API ManualResetEvent {
 public:
  explicit ManualResetEvent(bool signalled = false) : signalled_(signalled) {}
  void Set();
  void Reset();
  // Waits without a time limit until the event is set.
  void Wait();
  // Waits at most `milliseconds` on the process clock: true when the event
  // was set in time.
  bool WaitFor(std::int64_t milliseconds);
  bool IsSet();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_;
};

}  // namespace QV

#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "IngesthubExport.h"

namespace QV {

// An event that stays signalled once set, until it is reset: every waiter
// passes while it is set. Going away sets it.
class INGESTHUB_API ManualResetEvent {
 public:
  explicit ManualResetEvent(bool signalled = false) : signalled_(signalled) {}
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits without a time limit until the event is set.
  void Wait();
  // Waits at most `milliseconds` on the process clock (-1: no limit; 0:
  // only looks): true when the event was set in time.
  bool Wait(std::int64_t milliseconds);
  bool WaitFor(std::int64_t milliseconds);
  // Wait's answer as a result code: 0 when set, 0x200F0002 when the time ran
  // out.
  std::int32_t WaitResult(std::int64_t milliseconds);
  bool IsSet();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_;
};

}  // namespace QV

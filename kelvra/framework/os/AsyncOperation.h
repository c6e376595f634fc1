#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/os/Event.h"

namespace qd::os {

// One overlapped read or write of a disk file, carried out by the process's
// I/O threads with positioned reads and writes, so several operations of one
// file may be in flight at once. The request's event is set when it ends.
class AsyncOperation {
 public:
  enum class State { kQueued, kRunning, kDone, kAborted };

  // Queues the transfer of `count` bytes at `offset`; `owner` groups the
  // operations of one file for CancelAll. The buffer must stay valid until
  // the operation has ended.
  static std::shared_ptr<AsyncOperation> Start(const void* owner, int fd, bool write, void* buffer,
                                               std::int32_t count, std::int64_t offset, const Event& event);

  // Aborts every operation of `owner` that has not started yet, and waits
  // for those that are running.
  static void CancelAll(const void* owner);

  // True when the operation has ended (done or aborted); with `wait` it
  // first waits for that.
  bool Finished(bool wait);
  State state() const;
  // Bytes transferred, or -1 when the transfer failed.
  std::int32_t bytes() const;

  AsyncOperation() = default;

 private:
  friend class AsyncIoPool;
  void Run();
  void Finish(State state, std::int32_t bytes);

  const void* owner_ = nullptr;
  int fd_ = -1;
  bool write_ = false;
  void* buffer_ = nullptr;
  std::int32_t count_ = 0;
  std::int64_t offset_ = 0;
  Event event_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  State state_ = State::kQueued;
  std::int32_t bytes_ = 0;
};

}  // namespace qd::os

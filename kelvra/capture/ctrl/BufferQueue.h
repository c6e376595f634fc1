#pragma once

#include <cstdint>
#include <deque>

#include "capture/ctrl/BufferManager.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Semaphore.h"

namespace qd::ctrl {

// The blocking queue of buffer uses between threads. Every queued buffer holds
// one use. Closing lets readers drain what is left (or discards it), then
// every read answers -1.
class BufferQueue {
 public:
  using Buffer = BufferManager::Buffer;

  enum State : std::int32_t { kOpen = 0, kClosing = 1, kClosed = 2 };
  static constexpr std::int32_t kClosedResult = -1;
  static constexpr std::int32_t kTimeout = -2;

  BufferQueue();
  ~BufferQueue();
  BufferQueue(const BufferQueue&) = delete;
  BufferQueue& operator=(const BufferQueue&) = delete;

  // 0, or -1 when the queue is not open.
  std::int32_t Push(Buffer* buffer, bool atFront = false);
  // Takes the front (back) buffer into `*out` with one use for the caller;
  // the buffer `*out` held before loses one. Waits up to `timeout` ms (0
  // polls, 0xFFFFFFFF forever). Returns the number of buffers left, -1 when
  // closed, -2 on time-out.
  std::int32_t PopFront(Buffer** out, std::uint32_t timeout);
  std::int32_t PopBack(Buffer** out, std::uint32_t timeout);
  // Like PopFront without waiting and without removing.
  std::int32_t PeekFront(Buffer** out);
  void Close(bool discard);
  void Reopen();

  State GetState();
  std::uint32_t Count();

 private:
  std::int32_t Pop(Buffer** out, std::uint32_t timeout, bool front);
  static void Hand(Buffer** out, Buffer* buffer);

  qd::os::Semaphore semaphore_;
  qd::os::CriticalSection lock_;
  std::deque<Buffer*> buffers_;
  State state_ = kOpen;
};

}  // namespace qd::ctrl

#include "capture/ctrl/BufferQueue.h"

#include "framework/os/WaitObject.h"

namespace qd::ctrl {

namespace {
// Readers woken by a close, at most.
constexpr std::int32_t kCloseWakeups = 10;
}  // namespace

BufferQueue::BufferQueue() : semaphore_(0x7fffffff) {}

BufferQueue::~BufferQueue() {
  for (Buffer* b : buffers_) b->Unuse();
  semaphore_.Close();
}

std::int32_t BufferQueue::Push(Buffer* buffer, bool atFront) {
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (state_ != kOpen) return kClosedResult;
    buffer->Use();
    if (atFront) {
      buffers_.push_front(buffer);
    } else {
      buffers_.push_back(buffer);
    }
  }
  semaphore_.Release(1);
  return 0;
}

void BufferQueue::Hand(Buffer** out, Buffer* buffer) {
  if (buffer != nullptr) buffer->Use();
  Buffer* previous = *out;
  *out = buffer;
  if (previous != nullptr) previous->Unuse();
}

std::int32_t BufferQueue::Pop(Buffer** out, std::uint32_t timeout, bool front) {
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (state_ == kClosed) return kClosedResult;
  }
  if (semaphore_.Wait(timeout)) {
    qd::os::CriticalSectionLock hold(lock_);
    return state_ == kClosed ? kClosedResult : kTimeout;
  }
  Buffer* taken = nullptr;
  std::int32_t left;
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (buffers_.empty()) {
      // Only a close wakes a reader on an empty queue.
      if (state_ == kOpen) return kTimeout;
      state_ = kClosed;
      return kClosedResult;
    }
    if (front) {
      taken = buffers_.front();
      buffers_.pop_front();
    } else {
      taken = buffers_.back();
      buffers_.pop_back();
    }
    if (state_ == kClosing && buffers_.empty()) state_ = kClosed;
    left = static_cast<std::int32_t>(buffers_.size());
  }
  Hand(out, taken);
  taken->Unuse();  // the queue's own use
  return left;
}

std::int32_t BufferQueue::PopFront(Buffer** out, std::uint32_t timeout) { return Pop(out, timeout, true); }

std::int32_t BufferQueue::PopBack(Buffer** out, std::uint32_t timeout) { return Pop(out, timeout, false); }

std::int32_t BufferQueue::PeekFront(Buffer** out) {
  qd::os::CriticalSectionLock hold(lock_);
  if (state_ == kClosed || buffers_.empty()) return kClosedResult;
  Hand(out, buffers_.front());
  return static_cast<std::int32_t>(buffers_.size());
}

void BufferQueue::Close(bool discard) {
  std::deque<Buffer*> dropped;
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (state_ != kOpen) return;
    if (discard) {
      dropped.swap(buffers_);
      for (std::size_t i = 0; i < dropped.size(); ++i) semaphore_.Wait(0);
    }
    state_ = buffers_.empty() ? kClosed : kClosing;
  }
  semaphore_.Release(kCloseWakeups);
  for (Buffer* b : dropped) b->Unuse();
}

void BufferQueue::Reopen() {
  qd::os::CriticalSectionLock hold(lock_);
  if (state_ == kOpen) return;
  // A closing queue still holds the close's extra counts on top of one per
  // queued buffer; a closed one what its readers left of them. Either way they
  // must go, or readers of the reopened queue would wake to nothing.
  for (std::int32_t i = 0; i < kCloseWakeups; ++i) semaphore_.Wait(0);
  state_ = kOpen;
}

BufferQueue::State BufferQueue::GetState() {
  qd::os::CriticalSectionLock hold(lock_);
  return state_;
}

std::uint32_t BufferQueue::Count() {
  qd::os::CriticalSectionLock hold(lock_);
  return static_cast<std::uint32_t>(buffers_.size());
}

}  // namespace qd::ctrl

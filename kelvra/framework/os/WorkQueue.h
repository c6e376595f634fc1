#pragma once

#include <cstdint>
#include <deque>

#include "framework/os/Clock.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Semaphore.h"
#include "framework/os/WaitObject.h"

namespace qd::os {

// A blocking queue of reference-counted items (anything with AddRef and
// Release) for several producers and consumers. The semaphore's count is the
// number of queued items plus the wake-ups that Close left for consumers, so
// a consumer waits on it and then takes an item under the lock.
//
// States: open; closing (closed with items still queued, which consumers
// drain); closed (closed and empty, Pop fails at once). Reopen makes the
// queue open again.
template <class T>
class WorkQueue {
 public:
  enum State : std::uint32_t { kOpen = 0, kClosing = 1, kClosed = 2 };

  // A failed semaphore leaves a null handle: waits on it fail at once, so Pop
  // reports a time-out rather than blocking.
  WorkQueue() : semaphore_(2147483647u) {}

  ~WorkQueue() {
    for (T* item : items_) item->Release();
    semaphore_.Close();
  }

  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Queues `item` (adding a reference) at the back, or at the front. -1 when
  // the queue is not open.
  std::int32_t Push(T* item, bool atFront = false) {
    if (item == nullptr) return -1;
    CriticalSectionLock hold(lock_);
    if (state_ != kOpen) return -1;
    item->AddRef();
    if (atFront) {
      items_.push_front(item);
    } else {
      items_.push_back(item);
    }
    semaphore_.Release(1);
    return 0;
  }

  // Takes the front item into `out` (releasing what `out` held). Returns the
  // number of items left, -1 when the queue is closed (and empty), -2 when
  // nothing came within `milliseconds` (kInfinite waits without limit).
  std::int32_t Pop(T** out, std::uint32_t milliseconds) {
    {
      CriticalSectionLock hold(lock_);
      if (state_ == kClosed) return -1;
      ++waiters_;
    }
    const std::int32_t start = GetMilliseconds();
    for (;;) {
      std::uint32_t wait = milliseconds;
      if (milliseconds != kInfinite) {
        const auto elapsed = static_cast<std::uint32_t>(GetMilliseconds() - start);
        wait = elapsed >= milliseconds ? 0 : milliseconds - elapsed;
      }
      const bool notSignalled = semaphore_.Wait(wait);
      CriticalSectionLock hold(lock_);
      if (notSignalled) {
        --waiters_;
        return -2;
      }
      if (items_.empty()) {
        if (state_ != kOpen) {
          // The count taken was one of Close's wake-ups.
          if (wakeups_ > 0) --wakeups_;
          state_ = kClosed;
          --waiters_;
          return -1;
        }
        // A wake-up left over from before Reopen: wait again.
        if (wakeups_ > 0) --wakeups_;
        continue;
      }
      --waiters_;
      T* item = items_.front();
      items_.pop_front();
      if (out != nullptr) {
        if (*out != nullptr) (*out)->Release();
        *out = item;
      } else {
        item->Release();
      }
      if (state_ != kOpen && items_.empty()) state_ = kClosed;
      return static_cast<std::int32_t>(items_.size());
    }
  }

  // Drops every queued item, with the semaphore counts that stood for them.
  void Clear() {
    CriticalSectionLock hold(lock_);
    DropItems();
  }

  // Closes an open queue: producers are refused from now on. With `discard`
  // the queued items are dropped; otherwise consumers drain them first. Every
  // consumer waiting at this moment is woken.
  void Close(bool discard) {
    CriticalSectionLock hold(lock_);
    if (state_ != kOpen) return;
    if (discard) DropItems();
    state_ = items_.empty() ? kClosed : kClosing;
    if (waiters_ > 0) {
      semaphore_.Release(waiters_);
      wakeups_ += waiters_;
    }
  }

  // Opens a closed queue again, taking back the wake-ups Close left.
  void Reopen() {
    CriticalSectionLock hold(lock_);
    if (state_ == kOpen) return;
    if (state_ == kClosed) {
      for (; wakeups_ > 0 && !semaphore_.Wait(0); --wakeups_) {
      }
      wakeups_ = 0;
    }
    state_ = kOpen;
  }

  State state() {
    CriticalSectionLock hold(lock_);
    return static_cast<State>(state_);
  }

  std::size_t size() {
    CriticalSectionLock hold(lock_);
    return items_.size();
  }

 private:
  void DropItems() {
    while (!items_.empty()) {
      items_.front()->Release();
      items_.pop_front();
      semaphore_.Wait(0);
    }
  }

  Semaphore semaphore_;
  CriticalSection lock_;
  std::deque<T*> items_;
  std::uint32_t state_ = kOpen;
  // Consumers inside Pop, and counts released by Close not yet taken.
  std::int32_t waiters_ = 0;
  std::int32_t wakeups_ = 0;
};

}  // namespace qd::os

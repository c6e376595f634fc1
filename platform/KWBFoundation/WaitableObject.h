#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace KWB {

// A one-shot event a thread waits on until another signals it. Signalled
// stays signalled: a waiter that comes late returns at once.
class WaitableObject {
 public:
  void Signal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    wake_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return signalled_; });
  }
  // False when `timeout` ran out first.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, timeout, [this] { return signalled_; });
  }
  bool IsSignalled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool signalled_ = false;
};

}  // namespace KWB

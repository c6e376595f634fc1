#include "ManualResetEvent.h"

namespace QV {

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  signalled_ = false;
}

void ManualResetEvent::Wait() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return signalled_; });
}

bool ManualResetEvent::IsSet() {
  std::lock_guard<std::mutex> hold(lock_);
  return signalled_;
}

}  // namespace QV

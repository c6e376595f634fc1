#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "framework/os/Handle.h"
#include "framework/os/Thread.h"

namespace qd::os {

// Thread on POSIX threads. The thread is created on Start; until then the
// priority and affinity asked for are only remembered.
class PosixThread : public Thread {
 public:
  explicit PosixThread(Runnable* runnable);
  ~PosixThread() override;

  std::int32_t Start() override;
  bool Wait(std::uint32_t milliseconds) override;
  bool SetPriority(int level) override;
  std::uint32_t SetAffinity(int processor) override;

  // The completion handle, signalled when the work has returned.
  const Handle& handle() const { return done_; }
  int priorityLevel() const { return level_; }

 private:
  class Completion : public Handle {
   public:
    Completion() { object_ = WaitObject::MakeThreadCompletion(); }
    void Signal() { object_->Set(); }
  };

  static void* Body(void* self);
  bool ApplyPriority();
  bool ApplyAffinity();

  Runnable* runnable_;
  Completion done_;
  std::atomic<bool> started_{false};
  std::atomic<int> tid_{0};
  // Set from any thread and read by the thread itself when it starts.
  std::atomic<int> level_{3};
  std::atomic<std::uint32_t> affinity_{0xFFFFFFFFu};
};

}  // namespace qd::os

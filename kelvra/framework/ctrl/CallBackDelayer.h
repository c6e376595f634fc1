#pragma once

#include <functional>
#include <memory>

#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"

namespace qd::ctrl {

// A queue of listener calls recorded by worker threads and run later, in
// order, on the UI thread. Posting schedules a run on the UI-thread queue, so
// whoever drains that queue (the event loop, or a test) delivers the calls.
class CallBackDelayer {
 public:
  // One delayed call. `Run` broadcasts it over its listeners.
  class Call {
   public:
    virtual ~Call() = default;
    virtual void Run() = 0;

   private:
    friend class CallBackDelayer;
    Call* next_ = nullptr;
    qd::os::Event* completion_ = nullptr;
  };

  CallBackDelayer();
  virtual ~CallBackDelayer();
  CallBackDelayer(const CallBackDelayer&) = delete;
  CallBackDelayer& operator=(const CallBackDelayer&) = delete;

  // Appends `call` (owned from now on); `completion`, when given, is set once
  // the call has run or been discarded.
  void Post(Call* call, qd::os::Event* completion = nullptr);
  // Posts a function as a call.
  void PostFunction(std::function<void()> function, qd::os::Event* completion = nullptr);

  // Runs every queued call in order on the calling thread; calls posted
  // meanwhile run in the same pass. Returns the number run.
  std::size_t RunPending();
  // Deletes the queued calls unrun.
  void DiscardPending();
  std::size_t PendingCount();

  // Set whenever a call is posted.
  qd::os::Event& WakeUp() { return wakeUp_; }

 private:
  struct Link;

  qd::os::CriticalSection lock_;
  qd::os::Event wakeUp_;
  Call* head_ = nullptr;
  Call* tail_ = nullptr;
  std::size_t count_ = 0;
  bool scheduled_ = false;
  // Shared with the tasks on the UI queue, which may outlive this object.
  std::shared_ptr<Link> link_;
};

}  // namespace qd::ctrl

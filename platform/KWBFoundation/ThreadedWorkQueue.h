#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBExport.h"
#include "KWBFoundation/ThreadedQueueRequest.h"

namespace KWB {

// One worker thread that runs queued requests in the order they came.
// Counted: made by CreateThreadedWorkQueue with one reference for the caller.
class KWB_API ThreadedWorkQueue {
 public:
  std::int32_t AddRef() { return count_.fetch_add(1) + 1; }
  std::int32_t Release();

  // Starts the worker thread, named `name` (as far as the system keeps thread
  // names). `priority`, `value` and `group` are kept for diagnostics only:
  // the worker runs at normal priority. 0, or -1 when started before or no
  // thread could be made.
  std::int32_t Initialize(int priority, int value, const std::string& name, const std::string& group);

  // Queues `request`, adding a reference the queue drops after the run. 0,
  // or -1 when the queue does not run (not initialised, or stopped).
  std::int32_t QueueRequest(IThreadedQueueRequest* request);

  // While paused the worker starts no further request (one that runs goes
  // on); Resume lets it go on. Stop overrides a pause.
  void Pause();
  void Resume();

  // Refuses new requests and lets the worker run every request still queued;
  // returns once the thread has ended. Called on the worker itself (from a
  // request), it returns at once and the thread ends after the queued
  // requests.
  void Stop();

  bool IsWorkerThread() const;
  // Runs `process` (its Execute) on the worker whenever the queue has had
  // no request for `intervalMs` milliseconds of the process clock, and again
  // every interval while it stays idle. The queue holds a reference; null
  // removes the process.
  void SetIdleProcess(IThreadedQueueRequest* process, std::uint32_t intervalMs);
  // Requests queued and not yet started.
  std::size_t Pending() const;
  const std::string& Name() const { return name_; }

 private:
  friend InterfaceRef<ThreadedWorkQueue> CreateThreadedWorkQueue();
  struct State;

  ThreadedWorkQueue();
  ~ThreadedWorkQueue();

  std::atomic<std::int32_t> count_{0};
  std::string name_;
  std::string group_;
  int priority_ = 0;
  // Shared with the worker thread, which may outlive this object when the
  // last reference goes on the worker itself.
  std::shared_ptr<State> state_;
};

// A new queue, not yet initialised.
KWB_API InterfaceRef<ThreadedWorkQueue> CreateThreadedWorkQueue();

}  // namespace KWB

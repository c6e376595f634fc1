#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace yulcore::threads {

// Runs posted calls on background threads.
//
// The CPU-bound executor hands every call to the process's shared executor
// (base::SharedExecutor: the worker pool, or a base::ManualExecutor that a
// test runs by hand). A sub-executor keeps its own queue and runs at most
// `concurrency` of its calls at once on its parent, in the order they were
// posted; with concurrency 1 it is a serial queue. Delayed calls wait on the
// process clock (base::CurrentClock, a base::ManualClock in tests) and join
// the queue when due.
//
// A call that throws is logged and the executor goes on. Stop ends the
// executor: calls not yet started are dropped, later posts are ignored, and
// Stop returns once the call running on it (if any) has finished, unless it
// is called from that call itself. Destroying the last reference stops it.
class AsyncThreadedExecutor {
 public:
  using Task = std::function<void()>;
  virtual ~AsyncThreadedExecutor() = default;

  // Queues `task`. The priority is accepted for the callers' sake; calls run
  // in the order posted.
  virtual void Post(Task task, std::int32_t priority = 0) = 0;
  // Queues `task` once `delayMilliseconds` have passed on the process clock
  // (0 or less: at once).
  virtual void PostDelayed(Task task, std::int64_t delayMilliseconds) = 0;

  // While paused, queued and due calls wait; the call running goes on.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;

  // Calls queued (due ones) and not yet started.
  virtual std::size_t Pending() = 0;
};

using AsyncThreadedExecutorPtr = std::shared_ptr<AsyncThreadedExecutor>;

// An executor for work that keeps a processor busy, on the shared executor.
AsyncThreadedExecutorPtr CreateCPUBoundExecutor();

// An executor for work that mostly waits (file reads, queued I/O): its
// calls run on a process-wide pool of I/O threads of their own, so that
// blocking calls never hold up the shared executor's workers.
AsyncThreadedExecutorPtr CreateIOBoundExecutor();

// An executor running at most `concurrency` (1 or more) calls at once on
// `parent`; null for a null parent or a concurrency below 1.
AsyncThreadedExecutorPtr CreateSubExecutor(const AsyncThreadedExecutorPtr& parent, std::int32_t concurrency);

}  // namespace yulcore::threads

#pragma once
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace yulcore::threads {

// A thread's event loop as an executor: functions posted from any thread
// run on the loop's thread, in the order they were posted.
class AsyncEventLoopAdaptor {
 public:
  virtual ~AsyncEventLoopAdaptor() = default;
  // Queues a copy of `function`; `flags` is accepted for the callers' sake.
  // After Stop nothing is queued and what was queued does not run.
  virtual void Post(const boost::function<void()>& function, int flags) = 0;
  virtual bool IsLoopThread() const = 0;
  virtual void Stop() = 0;
  virtual bool IsStopped() const = 0;
};

// The calling thread's event loop (the UI queue, base::UiQueue, drained by
// the thread that runs the event loop) adapted as an executor.
boost::shared_ptr<AsyncEventLoopAdaptor> AdaptCurrentEventLoopAsExecutor();

}  // namespace yulcore::threads

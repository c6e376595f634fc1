/*
 * Adapts the UI queue as an executor: Post wraps a function and queues it, and a shared stop flag
 * is read both on posting and again when the wrapper runs.
 */
#include "yulcore/threads/EventLoopExecutor.h"

#include <atomic>
#include <memory>
#include <thread>

#include "base/UiQueue.h"

namespace yulcore::threads {

namespace {

class UiQueueAdaptor : public AsyncEventLoopAdaptor {
 public:
  // Takes the constructing thread as the loop's thread, so create it there.
  UiQueueAdaptor()
      : thread_(std::this_thread::get_id()), stopped_(std::make_shared<std::atomic<bool>>(false)) {}
  ~UiQueueAdaptor() override { stopped_->store(true); }

  void Post(const boost::function<void()>& function, int flags) override {
    (void)flags;
    if (stopped_->load()) return;
    // The wrapper holds the flag, not the adaptor, so it can still run after the adaptor is
    // destroyed and then does nothing.
    std::shared_ptr<std::atomic<bool>> stopped = stopped_;
    base::UiQueue::Get().Post([function, stopped] {
      if (!stopped->load()) function();
    });
  }
  bool IsLoopThread() const override { return std::this_thread::get_id() == thread_; }
  void Stop() override { stopped_->store(true); }
  bool IsStopped() const override { return stopped_->load(); }

 private:
  std::thread::id thread_;
  std::shared_ptr<std::atomic<bool>> stopped_;
};

}  // namespace

boost::shared_ptr<AsyncEventLoopAdaptor> AdaptCurrentEventLoopAsExecutor() {
  return boost::shared_ptr<AsyncEventLoopAdaptor>(new UiQueueAdaptor());
}

}  // namespace yulcore::threads

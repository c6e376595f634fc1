/*
 * Waits on a queue by sending a marker request through it: requests start in order on one worker,
 * so the marker's turn comes after everything queued earlier.
 */
#include "KWBFoundation/ThreadedWorkQueueFlush.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace KWB {

namespace {

struct Signal {
  std::mutex mutex;
  std::condition_variable done;
  bool reached = false;
};

// The marker: reaching it means everything queued before has run.
class FlushMarker : public ThreadedQueueRequest {
 public:
  explicit FlushMarker(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
  void Execute() override {
    std::lock_guard<std::mutex> hold(signal_->mutex);
    signal_->reached = true;
    signal_->done.notify_all();
  }

 private:
  // Shared because Flush can return before the worker has let go of the marker.
  std::shared_ptr<Signal> signal_;
};

}  // namespace

std::int32_t ThreadedWorkQueueFlush::Flush() {
  ThreadedWorkQueue& queue = *queue_;
  if (queue.IsWorkerThread()) return -1;
  auto signal = std::make_shared<Signal>();
  InterfaceRef<IThreadedQueueRequest> marker(new FlushMarker(signal));
  if (queue.QueueRequest(marker.Get()) != 0) return 0;
  std::unique_lock<std::mutex> hold(signal->mutex);
  // The predicate covers a marker that ran before this wait began, whose notification nobody
  // heard.
  signal->done.wait(hold, [&] { return signal->reached; });
  return 0;
}

}  // namespace KWB

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace base {

// The one queue through which work reaches the UI thread. Any thread posts;
// the thread that runs the event loop drains it, and tests drain it
// explicitly.
class UiQueue {
 public:
  using Task = std::function<void()>;

  // The process-wide queue.
  static UiQueue& Get();

  void Post(Task task);

  // Runs the tasks queued so far, in order, on the calling thread, which
  // becomes the UI thread; tasks they post run on the next drain. Returns the
  // number run.
  std::size_t Drain();

  // Waits (real time, at most `timeout`) until a task is queued, then drains.
  std::size_t WaitAndDrain(std::chrono::milliseconds timeout);

  std::size_t Pending();

  // The thread that drained last (the event loop's), if any.
  bool IsUiThread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
  std::thread::id uiThread_;
};

}  // namespace base

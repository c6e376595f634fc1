#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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

  // Queues `task` and calls the wake hook, if one is set.
  void Post(Task task);

  // The event loop's wake-up: called after every Post on the posting thread,
  // outside the queue's lock, so the loop can schedule a drain. Setting a hook
  // while tasks are queued calls it at once. An empty function removes it.
  void SetWakeHook(std::function<void()> hook);

  // Runs the tasks queued so far, in order, on the calling thread, which
  // becomes the UI thread; tasks they post run on the next drain. Tasks are
  // taken one at a time, so a task that runs a nested loop (a modal dialog)
  // whose drain takes the later ones keeps the order. Returns the number run.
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
  std::shared_ptr<const std::function<void()>> wakeHook_;
  std::thread::id uiThread_;
};

}  // namespace base

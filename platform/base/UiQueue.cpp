/*
 * Holds tasks from any thread until a thread drains them, and that thread then counts as the UI
 * thread. Post and SetWakeHook copy the hook's shared pointer under the lock and call it after
 * letting go, so a hook may use the queue itself and replacing it does not destroy one in
 * mid-call.
 */
#include "base/UiQueue.h"

namespace base {

UiQueue& UiQueue::Get() {
  static UiQueue* queue = new UiQueue;
  return *queue;
}

void UiQueue::Post(Task task) {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
    hook = wakeHook_;
  }
  if (hook) (*hook)();
}

void UiQueue::SetWakeHook(std::function<void()> hook) {
  std::shared_ptr<const std::function<void()>> now;
  {
    std::lock_guard lock(mutex_);
    if (hook)
      wakeHook_ = std::make_shared<const std::function<void()>>(std::move(hook));
    else
      wakeHook_.reset();
    if (!tasks_.empty()) now = wakeHook_;
  }
  if (now) (*now)();
}

std::size_t UiQueue::Drain() {
  std::size_t limit;
  {
    std::lock_guard lock(mutex_);
    uiThread_ = std::this_thread::get_id();
    // The count is fixed here, so a task that keeps posting cannot hold this drain for ever.
    limit = tasks_.size();
  }
  std::size_t run = 0;
  for (; run < limit; ++run) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      // A nested drain inside a task may have taken the rest already.
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  return run;
}

std::size_t UiQueue::WaitAndDrain(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, timeout, [&] { return !tasks_.empty(); });
  }
  return Drain();
}

std::size_t UiQueue::Pending() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

bool UiQueue::IsUiThread() const {
  std::lock_guard lock(mutex_);
  return uiThread_ == std::this_thread::get_id();
}

}  // namespace base

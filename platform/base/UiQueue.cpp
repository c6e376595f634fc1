#include "base/UiQueue.h"

namespace base {

UiQueue& UiQueue::Get() {
  static UiQueue* queue = new UiQueue;
  return *queue;
}

void UiQueue::Post(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  posted_.notify_all();
}

std::size_t UiQueue::Drain() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    uiThread_ = std::this_thread::get_id();
    batch.swap(tasks_);
  }
  for (Task& task : batch) task();
  return batch.size();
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

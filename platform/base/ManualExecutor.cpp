/*
 * Queues posted tasks under a mutex and runs them, oldest first, on whichever thread calls RunOne
 * or RunAll.
 */
#include "base/ManualExecutor.h"

namespace base {

void ManualExecutor::Post(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

bool ManualExecutor::RunOne() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Runs with the mutex released, so the task may itself call Post.
  task();
  return true;
}

std::size_t ManualExecutor::RunAll() {
  std::size_t n = 0;
  while (RunOne()) ++n;
  return n;
}

std::size_t ManualExecutor::Pending() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace base

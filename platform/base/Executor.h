#pragma once

#include <cstddef>
#include <functional>

namespace base {

// Runs tasks somewhere else. The program's shared executor runs them on
// worker threads; tests install a ManualExecutor and run them by hand.
class Executor {
 public:
  using Task = std::function<void()>;
  virtual ~Executor() = default;
  virtual void Post(Task task) = 0;
};

// The process-wide executor for background work.
Executor& SharedExecutor();

// Installs `executor` as the shared executor; null restores the worker pool.
// The caller keeps it alive until it is uninstalled.
void SetSharedExecutor(Executor* executor);

}  // namespace base

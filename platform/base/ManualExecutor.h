#pragma once

#include <deque>
#include <mutex>

#include "base/Executor.h"

namespace base {

// Keeps posted tasks until the test runs them.
class ManualExecutor : public Executor {
 public:
  void Post(Task task) override;

  // Runs the oldest task; false when none is queued.
  bool RunOne();
  // Runs tasks until none is queued, including tasks they post. Returns the
  // number run.
  std::size_t RunAll();
  std::size_t Pending();

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
};

// Installs a manual executor as the shared one for the lifetime of a scope.
class ScopedManualExecutor : public ManualExecutor {
 public:
  ScopedManualExecutor() { SetSharedExecutor(this); }
  ~ScopedManualExecutor() override { SetSharedExecutor(nullptr); }
};

}  // namespace base

#include "base/Executor.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/ThreadPoolExecutor.h"

namespace base {

namespace {

std::atomic<Executor*> g_installed{nullptr};

}  // namespace

Executor& SharedExecutor() {
  Executor* installed = g_installed.load(std::memory_order_acquire);
  if (installed) return *installed;
  // Never destroyed: tasks may still be posted while the process exits.
  static Executor* pool = new ThreadPoolExecutor(std::max(2u, std::thread::hardware_concurrency() / 2));
  return *pool;
}

void SetSharedExecutor(Executor* executor) { g_installed.store(executor, std::memory_order_release); }

}  // namespace base

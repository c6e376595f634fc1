#include "base/RunWithin.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/Clock.h"

namespace base {

bool RunWithin(std::function<void()> work, std::uint32_t milliseconds) {
  struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool timedOut = false;
  };
  auto progress = std::make_shared<Progress>();
  std::thread([progress, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> hold(progress->mutex);
    progress->done = true;
    progress->changed.notify_all();
  }).detach();
  // Made before the lock is taken and gone after it is let go: its callback
  // takes the lock, and its end waits for a callback in progress.
  Timeout timeout(std::int64_t{milliseconds} * 1000, [progress] {
    std::lock_guard<std::mutex> hold(progress->mutex);
    progress->timedOut = true;
    progress->changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(progress->mutex);
  progress->changed.wait(hold, [&] { return progress->done || progress->timedOut; });
  return progress->done;
}

}  // namespace base

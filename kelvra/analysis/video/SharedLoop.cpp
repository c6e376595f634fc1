/*
 * Spreads the items of one call over the calling thread and posted helpers, which draw indices
 * from a shared atomic counter. Each lane counts its items privately and adds them to the total
 * under the lock. The caller works too, then waits until every item is done and no helper is
 * inside.
 */
#include "analysis/video/SharedLoop.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/Executor.h"

namespace qd::ctrl {

namespace {

// Helpers enter under the lock and leave before the loop returns; once it is
// closed they leave at once.
struct Loop {
  std::atomic<std::uint32_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  std::uint32_t done = 0;
  std::uint32_t inside = 0;
  std::uint32_t nextLane = 1;
  bool closed = false;
};

}  // namespace

std::vector<bool> RunSharedLoop(std::uint32_t count, std::uint32_t helpers,
                                const std::function<void(std::uint32_t, std::uint32_t, bool)>& body) {
  // Sized before the clamp below, so 8 helpers for 3 items still return 9 entries though only 2
  // are posted.
  std::vector<bool> used(helpers + 1, false);
  if (count == 0) return used;
  if (helpers > count - 1) helpers = count - 1;
  // Shared ownership lets a late helper read `closed` after this call has returned; `take` and
  // `used` are locals, touched only after entry.
  auto loop = std::make_shared<Loop>();
  auto take = [&loop, &body, count](std::uint32_t lane) {
    std::uint32_t taken = 0;
    for (std::uint32_t i = loop->next.fetch_add(1); i < count; i = loop->next.fetch_add(1))
      body(i, lane, taken++ == 0);
    return taken;
  };
  for (std::uint32_t h = 0; h < helpers; ++h) {
    base::SharedExecutor().Post([loop, &take, &used, helpers] {
      std::uint32_t lane;
      {
        std::lock_guard hold(loop->lock);
        if (loop->closed || loop->nextLane > helpers) return;
        lane = loop->nextLane++;
        ++loop->inside;
      }
      const std::uint32_t taken = take(lane);
      std::lock_guard hold(loop->lock);
      // The lock matters here because elements of vector<bool> can share a byte.
      if (taken) used[lane] = true;
      loop->done += taken;
      --loop->inside;
      loop->changed.notify_all();
    });
  }
  const std::uint32_t mine = take(0);
  std::unique_lock hold(loop->lock);
  if (mine) used[0] = true;
  loop->done += mine;
  // The count alone is not enough: a helper that found no item may still be using the locals.
  loop->changed.wait(hold, [&] { return loop->done == count && loop->inside == 0; });
  loop->closed = true;
  return used;
}

}  // namespace qd::ctrl

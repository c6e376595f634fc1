#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "analysis/geometry/Region.h"
#include "framework/os/Event.h"
#include "framework/os/Thread.h"
#include "framework/property/RefCounted.h"

namespace qd::ui {

class UIWindowRunnable;

// A pending redraw: an owned copy of the region, the window (not owned) and
// the delay in milliseconds before it is drawn. A request for the whole
// window takes the window's size as it is drawn.
struct DrawRequest {
  Region region;
  UIWindowRunnable* window;
  double delay;
  bool whole = false;
};

// A pending size (width, height) or move (x, y).
struct SizeRequest {
  float a, b;
  UIWindowRunnable* window;
};

// The one thread that does all Direct3D work of the runnable windows: any
// thread queues attach, detach, release, draw, resize and move requests; the
// thread takes them in passes (at least every 10 ms) and applies them in that
// order. Requests coalesce: one pending draw, resize and move per window, a
// newer region or size replacing the pending one.
class UIRenderThread : public qd::RefCounted, public qd::os::Thread::Runnable {
 public:
  UIRenderThread();

  // Creates and starts the platform thread once.
  void Start();
  // One more reference, for a window.
  UIRenderThread* Acquire();

  void QueueAttach(UIWindowRunnable* window);
  void QueueDetach(UIWindowRunnable* window);
  // A window that is not attached is answered at once (its release event is
  // set).
  void QueueRelease(UIWindowRunnable* window);
  // Requests of windows that are not attached are ignored.
  void QueueDraw(UIWindowRunnable* window, const Region& region, double delay);
  // The whole window, drawn before the redraws other windows have queued,
  // also those of the pass in progress: a window that has just got its first
  // picture shows it without waiting behind windows that only show their
  // next one (a workspace switch makes a monitor and several scopes at once).
  void QueueFirstDraw(UIWindowRunnable* window);
  void QueueResize(UIWindowRunnable* window, float width, float height);
  void QueueMove(UIWindowRunnable* window, float x, float y);

  // Withdraws the window's release request that the thread has not begun to
  // apply: true when one was withdrawn, false when there was none (it is
  // being applied or done, and the window's release event will be set).
  bool CancelRelease(UIWindowRunnable* window);

  // One pass: takes every queued request and applies it. The thread's body
  // runs it after each wait; tests call it on a thread that was not started.
  void ProcessPending();
  // Returns once every request queued before the call has been applied (a
  // thread that was not started applies them on the caller's thread). Not
  // on the render thread.
  void Flush();

  int Run() override;

 protected:
  // Stops the thread after the pass it is in and waits for it.
  ~UIRenderThread() override;

 private:
  // A pending size or move of the window gets the new values; otherwise one
  // is appended.
  void QueueSize(std::vector<SizeRequest>& list, UIWindowRunnable* window, float a, float b);
  // Removes the window's pending draw, resize and move requests, queued or
  // taken (under the lock).
  void DropRequestsLocked(UIWindowRunnable* window);

  qd::os::Thread* thread_ = nullptr;
  qd::os::Event wake_;
  std::mutex lock_;
  std::condition_variable passDone_;
  // Shared lists, in arrival order.
  std::vector<UIWindowRunnable*> attach_, detach_, release_;
  std::vector<DrawRequest> draw_;
  std::vector<SizeRequest> resize_, move_;
  // The lists of the pass in progress; other threads withdraw from them
  // under the lock.
  std::vector<UIWindowRunnable*> takenAttach_, takenDetach_, takenRelease_;
  std::vector<DrawRequest> takenDraw_;
  std::vector<SizeRequest> takenResize_, takenMove_;
  std::set<UIWindowRunnable*> attached_;
  std::uint64_t passesTaken_ = 0, passesDone_ = 0;
  std::atomic<bool> stop_{false};
  bool running_ = false;
};

}  // namespace qd::ui

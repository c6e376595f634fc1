#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/os/Event.h"
#include "mezzanine/ui/UIWindow.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ui {

class UIRenderThread;

// A window whose drawing, resizing and releasing happen on the shared render
// thread rather than on the caller's thread, so that many producer threads
// may ask for redraws while all Direct3D work stays on one thread. While
// detached, Invalidate, OnSize, OnMove and ReleaseSurface do nothing.
class UIWindowRunnable : public UIWindow {
 public:
  // Clock ticks (1/254016000000 s) per millisecond.
  static constexpr std::int64_t kTicksPerMillisecond = yulmediatypes::kTicksPerSecond / 1000;
  // Requests further apart than this (a quarter second, longer than the
  // spacing of any source's frames) mean the picture stood still in between:
  // pacing starts over.
  static constexpr std::int64_t kPacingGapTicks = 250 * kTicksPerMillisecond;

  UIWindowRunnable(float width = 0, float height = 0);
  // Detaches (waiting for the render thread) before anything goes.
  ~UIWindowRunnable() override;

  // Takes over the caller's reference to `thread`; null leaves the window
  // detached. Paced windows are drawn at the average spacing of their last
  // eight requests since the picture last stood still. Returns 0.
  std::int32_t AttachToRenderThread(UIRenderThread* thread, bool paced);
  // Waits until the render thread has let go of the window, then releases
  // the thread. Returns 0. Not on the render thread.
  std::int32_t DetachFromRenderThread();
  // The render thread releases the surface; waits for it at most 4000 ms
  // (a request still pending then is withdrawn). The window stays attached.
  std::int32_t ReleaseSurface() override;
  // Queues a draw of the region, delayed by the pacing of a paced window.
  void Invalidate(const Region& region) override;
  // Queues a draw of the whole window for its first picture, from any
  // thread: straight to the render thread, ahead of other windows' draws and
  // unpaced (UIRenderThread::QueueFirstDraw).
  void InvalidateForFirstPicture();

  // The delay in milliseconds for the next draw request of a paced window.
  double NextPacingDelay();

  UIRenderThread* GetRenderThread() const { return renderThread_.load(); }
  bool IsPaced() const { return paced_; }

  qd::os::Event detachDone;
  qd::os::Event releaseDone;

 protected:
  void OnSize(float width, float height) override;
  void OnMove(float x, float y) override;

 private:
  std::atomic<UIRenderThread*> renderThread_{nullptr};
  bool paced_ = false;
  // Pacing: the intervals between the last eight requests in clock ticks.
  std::mutex pacingLock_;
  std::int64_t intervals_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int ringIndex_ = 0;
  std::int64_t ringSum_ = 0;
  std::int64_t previousRequest_ = 0;
  bool resum_ = true;
};

}  // namespace qd::ui

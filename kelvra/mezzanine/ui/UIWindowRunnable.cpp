#include "mezzanine/ui/UIWindowRunnable.h"

#include <algorithm>
#include <iterator>

#include "capture/ctrl/CtrlClock.h"
#include "framework/os/WaitObject.h"
#include "mezzanine/ui/UIRenderThread.h"

namespace qd::ui {

UIWindowRunnable::UIWindowRunnable(float width, float height) : UIWindow(width, height) {}

UIWindowRunnable::~UIWindowRunnable() {
  DetachFromRenderThread();
  detachDone.Close();
  releaseDone.Close();
}

std::int32_t UIWindowRunnable::AttachToRenderThread(UIRenderThread* thread, bool paced) {
  renderThread_ = thread;
  paced_ = paced;
  if (thread != nullptr) thread->QueueAttach(this);
  return 0;
}

std::int32_t UIWindowRunnable::DetachFromRenderThread() {
  UIRenderThread* thread = renderThread_.load();
  if (thread == nullptr) return 0;
  thread->QueueDetach(this);
  detachDone.Wait(qd::os::kInfinite);
  detachDone.Reset();
  renderThread_ = nullptr;
  thread->Release();
  return 0;
}

std::int32_t UIWindowRunnable::ReleaseSurface() {
  UIRenderThread* thread = renderThread_.load();
  if (thread == nullptr) return 0;
  thread->QueueRelease(this);
  // A release the thread has not begun after 4 s is withdrawn, so the
  // thread never reaches the window for it later; one it is applying right
  // now is short and is waited for.
  if (releaseDone.Wait(4000) && !thread->CancelRelease(this)) releaseDone.Wait(qd::os::kInfinite);
  releaseDone.Reset();
  return 0;
}

void UIWindowRunnable::Invalidate(const Region& region) {
  UIRenderThread* thread = renderThread_.load();
  if (thread == nullptr) return;
  thread->QueueDraw(this, region, paced_ ? NextPacingDelay() : 0.0);
}

void UIWindowRunnable::InvalidateForFirstPicture() {
  if (UIRenderThread* thread = renderThread_.load()) thread->QueueFirstDraw(this);
}

double UIWindowRunnable::NextPacingDelay() {
  std::lock_guard hold(pacingLock_);
  const std::int64_t now = qd::ctrl::GetClockTicks();
  const std::int64_t interval = now - previousRequest_;
  previousRequest_ = now;
  // A request after a pause (a still or paused picture, a stopped source, a
  // clip loaded after another) starts the ring again, as for a new window:
  // a pause is no spacing of frames, and averaged into the ring it would
  // hold the next eight draws by an eighth of it each, every window of the
  // render thread with them.
  if (interval > kPacingGapTicks) {
    std::fill(std::begin(intervals_), std::end(intervals_), -1);
    ringIndex_ = 0;
    ringSum_ = 0;
    resum_ = true;
  }
  ringSum_ = ringSum_ - intervals_[ringIndex_] + interval;
  intervals_[ringIndex_] = interval;
  ringIndex_ = (ringIndex_ + 1) % 8;
  if (intervals_[7] == -1) {
    // The first interval was measured from time 0: it does not count.
    intervals_[0] = 0;
    return 0;
  }
  if (resum_) {
    ringSum_ = 0;
    for (std::int64_t v : intervals_) ringSum_ += v;
    resum_ = false;
  }
  const std::int64_t target = ringSum_ / 8;
  if (interval < target)
    return static_cast<double>(target - interval) / static_cast<double>(kTicksPerMillisecond);
  return 0;
}

void UIWindowRunnable::OnSize(float width, float height) {
  TrackPlace();
  if (UIRenderThread* thread = renderThread_.load()) thread->QueueResize(this, width, height);
}

void UIWindowRunnable::OnMove(float x, float y) {
  TrackPlace();
  if (UIRenderThread* thread = renderThread_.load()) thread->QueueMove(this, x, y);
}

}  // namespace qd::ui

/*
 * Carries window requests from the calling threads to one drawing thread. A queue call adds to a
 * shared list under lock_ and sets wake_; ProcessPending moves the shared lists into the taken
 * lists and works through those in a fixed order. Both sets stay under the same lock, so requests
 * can be withdrawn or put in front while a pass runs. Callers learn of the outcome through the
 * window's detachDone and releaseDone events, or through the pass counters that Flush waits on.
 */
#include "mezzanine/ui/UIRenderThread.h"

#include <algorithm>

#include "framework/os/Sleep.h"
#include "framework/os/WaitObject.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UIWindowRunnable.h"

namespace qd::ui {

namespace {

template <class T>
T PopFront(std::vector<T>& list) {
  // The element leaves the list before the caller drops the lock, so another thread's withdrawal
  // can neither find it nor disturb it.
  T front = std::move(list.front());
  list.erase(list.begin());
  return front;
}

template <class T>
void Append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace

UIRenderThread::UIRenderThread() : qd::RefCounted(1) {}

UIRenderThread::~UIRenderThread() {
  {
    std::lock_guard hold(lock_);
    stop_ = true;
  }
  wake_.Set();
  if (thread_ != nullptr) {
    // The thread waits on wake_ and works on the lists, so it must have ended before the event is
    // closed and the members go.
    thread_->Wait(qd::os::kInfinite);
    thread_->Release();
    thread_ = nullptr;
  }
  wake_.Close();
}

void UIRenderThread::Start() {
  std::lock_guard hold(lock_);
  if (thread_ != nullptr) return;
  thread_ = qd::os::Thread::Create(this, "UIRenderThread");
  if (thread_ == nullptr) return;
  // Set before the thread starts, so that a Flush coming next waits for it instead of running a
  // second pass on the caller's thread.
  running_ = true;
  thread_->Start();
}

UIRenderThread* UIRenderThread::Acquire() {
  std::lock_guard hold(lock_);
  AddRef();
  return this;
}

void UIRenderThread::QueueAttach(UIWindowRunnable* window) {
  {
    std::lock_guard hold(lock_);
    // Entered now rather than when the pass applies the attachment, so that draws and sizes queued
    // straight after it are accepted.
    attached_.insert(window);
    attach_.push_back(window);
  }
  wake_.Set();
}

void UIRenderThread::QueueDetach(UIWindowRunnable* window) {
  {
    std::lock_guard hold(lock_);
    detach_.push_back(window);
  }
  wake_.Set();
}

void UIRenderThread::QueueRelease(UIWindowRunnable* window) {
  {
    std::lock_guard hold(lock_);
    if (attached_.count(window) == 0) {
      window->releaseDone.Set();
      return;
    }
    release_.push_back(window);
  }
  wake_.Set();
}

void UIRenderThread::QueueDraw(UIWindowRunnable* window, const Region& region, double delay) {
  {
    std::lock_guard hold(lock_);
    if (attached_.count(window) == 0) return;
    auto it =
        std::find_if(draw_.begin(), draw_.end(), [&](const DrawRequest& r) { return r.window == window; });
    if (it != draw_.end()) {
      // The request keeps its place in the queue and its first delay.
      it->region = region;
    } else {
      draw_.push_back(DrawRequest{region, window, delay});
    }
  }
  wake_.Set();
}

void UIRenderThread::QueueFirstDraw(UIWindowRunnable* window) {
  {
    std::lock_guard hold(lock_);
    if (attached_.count(window) == 0) return;
    auto ofWindow = [window](const DrawRequest& r) { return r.window == window; };
    // A whole redraw covers whatever part was pending, so the older request goes.
    std::erase_if(draw_, ofWindow);
    DrawRequest first{Region(2), window, 0, true};
    // Into the pass in progress only once the window's attachment has been
    // applied: a window still waiting in the attach list is drawn in the
    // pass that attaches it.
    if (!takenDraw_.empty() && std::find(attach_.begin(), attach_.end(), window) == attach_.end()) {
      std::erase_if(takenDraw_, ofWindow);
      takenDraw_.insert(takenDraw_.begin(), std::move(first));
    } else {
      draw_.insert(draw_.begin(), std::move(first));
    }
  }
  wake_.Set();
}

void UIRenderThread::QueueSize(std::vector<SizeRequest>& list, UIWindowRunnable* window, float a, float b) {
  {
    std::lock_guard hold(lock_);
    if (attached_.count(window) == 0) return;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const SizeRequest& r) { return r.window == window; });
    if (it != list.end()) {
      it->a = a, it->b = b;
    } else {
      list.push_back(SizeRequest{a, b, window});
    }
  }
  wake_.Set();
}

void UIRenderThread::QueueResize(UIWindowRunnable* window, float width, float height) {
  QueueSize(resize_, window, width, height);
}

void UIRenderThread::QueueMove(UIWindowRunnable* window, float x, float y) { QueueSize(move_, window, x, y); }

bool UIRenderThread::CancelRelease(UIWindowRunnable* window) {
  std::lock_guard hold(lock_);
  // A request the pass has already popped is in neither list, so the sum stays the same and the
  // answer is false.
  const std::size_t before = release_.size() + takenRelease_.size();
  std::erase(release_, window);
  std::erase(takenRelease_, window);
  return release_.size() + takenRelease_.size() != before;
}

void UIRenderThread::DropRequestsLocked(UIWindowRunnable* window) {
  auto ofWindow = [window](const auto& r) { return r.window == window; };
  std::erase_if(draw_, ofWindow);
  std::erase_if(takenDraw_, ofWindow);
  std::erase_if(resize_, ofWindow);
  std::erase_if(takenResize_, ofWindow);
  std::erase_if(move_, ofWindow);
  std::erase_if(takenMove_, ofWindow);
}

void UIRenderThread::ProcessPending() {
  {
    std::lock_guard hold(lock_);
    Append(takenAttach_, attach_);
    Append(takenDetach_, detach_);
    Append(takenRelease_, release_);
    Append(takenDraw_, draw_);
    Append(takenResize_, resize_);
    Append(takenMove_, move_);
    // Reset under the lock that emptied the shared lists: a request pushed later sets the event
    // after this, so its wake-up is not lost. One pushed just before may at worst cause an empty
    // pass.
    wake_.Reset();
    ++passesTaken_;
  }
  // Each loop pops under the lock and applies without it, because the applied work may queue
  // requests itself and lock_ is not recursive.
  std::unique_lock hold(lock_);
  while (!takenAttach_.empty()) {
    UIWindowRunnable* w = PopFront(takenAttach_);
    hold.unlock();
    if (w->manager) w->manager->SurfaceChanged(w);
    hold.lock();
  }
  while (!takenDetach_.empty()) {
    UIWindowRunnable* w = PopFront(takenDetach_);
    // Nothing of the window may run once its owner is told: what it still
    // had queued goes, and later requests are refused.
    DropRequestsLocked(w);
    attached_.erase(w);
    // A release still waiting is answered together with the detach: its entry is gone now, so the
    // release loop would not set the event.
    const bool releasing = std::erase(release_, w) + std::erase(takenRelease_, w) != 0;
    hold.unlock();
    w->Unregister();
    if (releasing) w->releaseDone.Set();
    w->detachDone.Set();
    hold.lock();
  }
  while (!takenRelease_.empty()) {
    UIWindowRunnable* w = PopFront(takenRelease_);
    hold.unlock();
    w->Unregister();
    w->CloseAttachment();
    if (w->manager) w->manager->SurfaceChanged(w);
    hold.lock();
    // Requests that came in while the release ran go too, before the waiting owner is told. The
    // window stays in attached_, so it can queue new ones afterwards.
    DropRequestsLocked(w);
    hold.unlock();
    w->releaseDone.Set();
    hold.lock();
  }
  while (!takenDraw_.empty()) {
    DrawRequest r = PopFront(takenDraw_);
    hold.unlock();
    if (r.window != nullptr) {
      if (r.whole) r.region.SetRect(0, 0, r.window->width, r.window->height);
      // The sleep holds up the requests behind this one too, but not the threads queuing more, as
      // the lock is free. A delay of 2000 or more is not waited for.
      if (r.delay > 0 && r.delay < 2000) qd::os::Sleep(static_cast<std::uint32_t>(r.delay));
      r.window->Draw(r.region);
    }
    hold.lock();
  }
  while (!takenResize_.empty()) {
    const SizeRequest r = PopFront(takenResize_);
    hold.unlock();
    if (r.window != nullptr) {
      const bool wasEmpty = r.window->width == 0 || r.window->height == 0;
      r.window->UISurfaceBase::SetSize(r.a, r.b);
      // A window's first paint comes in the pass that gives it its size and
      // is drawn before it (at no size at all): it is drawn again.
      if (wasEmpty && r.a > 0 && r.b > 0) {
        Region whole(2);
        whole.SetRect(0, 0, r.a, r.b);
        // This goes to the shared list and is drawn in the next pass, when the new size is in
        // place.
        QueueDraw(r.window, whole, 0);
      }
    }
    hold.lock();
  }
  while (!takenMove_.empty()) {
    const SizeRequest r = PopFront(takenMove_);
    hold.unlock();
    if (r.window != nullptr) r.window->Hook();
    hold.lock();
  }
  ++passesDone_;
  hold.unlock();
  passDone_.notify_all();
}

void UIRenderThread::Flush() {
  std::unique_lock hold(lock_);
  if (!running_) {
    hold.unlock();
    ProcessPending();
    return;
  }
  // A request queued earlier is either in a pass already taken or in the next one. With 5 passes
  // taken and 4 done the target is 6, so both the running pass and the one after it are waited
  // for.
  const std::uint64_t target = passesTaken_ + 1;
  hold.unlock();
  wake_.Set();
  hold.lock();
  passDone_.wait(hold, [&] { return passesDone_ >= target || !running_; });
}

int UIRenderThread::Run() {
  while (!stop_) {
    wake_.Wait(10);
    ProcessPending();
  }
  {
    std::lock_guard hold(lock_);
    // Waiters in Flush also test running_, so clearing it and notifying them keeps them from
    // waiting for a pass that will not come.
    running_ = false;
  }
  passDone_.notify_all();
  return 0;
}

}  // namespace qd::ui

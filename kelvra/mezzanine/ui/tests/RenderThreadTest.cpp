// The runnable windows and the render thread on the manual process clock:
// requests coalesce, paced windows are delayed, releases give up and
// detaches leave nothing of the window behind. The thread is not started:
// the tests run its passes themselves.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "capture/ctrl/CtrlClock.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/ui/UIWindowRunnable.h"
#include "mezzanine/ui/tests/DisplayTestSupport.h"
#include "yului/testing/UiTestApplication.h"

namespace {

using namespace displaytest;
using qd::ui::UIRenderThread;
using Rect = std::array<float, 4>;

// A runnable window without a native window that logs what it paints.
class LogWindow : public qd::ui::UIWindowRunnable {
 public:
  // No native window is made: the surface registers itself.
  LogWindow(float w, float h) : UIWindowRunnable(w, h) { Register(); }
  // The thread is not started: the test's passes answer the detach.
  ~LogWindow() override {
    auto detach = std::async(std::launch::async, [this] { DetachFromRenderThread(); });
    while (detach.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      if (UIRenderThread* t = GetRenderThread()) t->ProcessPending();
  }
  void Paint(qd::ui::UISurfaceBase*, const float rect[4]) override {
    std::lock_guard hold(mutex);
    painted.push_back({rect[0], rect[1], rect[2], rect[3]});
    if (order != nullptr) order->push_back(this);
  }
  std::vector<Rect> Painted() {
    std::lock_guard hold(mutex);
    return painted;
  }
  bool Registered() {
    for (qd::ui::UISurfaceBase* s = manager->surfaces; s; s = s->next)
      if (s == this) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<Rect> painted;
  // Where the windows of a test log the order they are painted in (the
  // render thread paints one window at a time).
  std::vector<LogWindow*>* order = nullptr;
};

class CountingAttachment : public qd::ui::UIWindow::Attachment {
 public:
  explicit CountingAttachment(int* closed) : closed_(closed) {}
  void Close() override { ++*closed_; }

 private:
  int* closed_;
};

qd::ui::Region RegionOf(float x1, float y1, float x2, float y2) {
  qd::ui::Region r(2);
  r.SetRect(x1, y1, x2, y2);
  return r;
}

struct RenderThreadTest : ::testing::Test {
  RenderThreadTest() { yului::harness::EnsureTestApplication(); }
  base::ManualClock clock;
  base::ScopedClock scoped{clock};
  Display display;
  UIRenderThread* thread = new UIRenderThread();

  ~RenderThreadTest() override { thread->Release(); }
  // The window attached to the (unstarted) thread; it holds a reference.
  void Attach(qd::ui::UIWindowRunnable& w, bool paced = false) {
    w.AttachToRenderThread(thread->Acquire(), paced);
    thread->ProcessPending();
  }
  // Runs a pass on a thread of its own (it may sleep on the clock).
  std::future<void> PassInBackground() {
    return std::async(std::launch::async, [this] { thread->ProcessPending(); });
  }
  static bool Done(std::future<void>& f) {
    return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
};

TEST_F(RenderThreadTest, TwoInvalidatesGiveOneDrawOfTheSecondRegionWithTheFirstDelay) {
  LogWindow w(100, 50);
  Attach(w);
  thread->QueueDraw(&w, RegionOf(0, 0, 10, 10), 5);
  thread->QueueDraw(&w, RegionOf(20, 20, 30, 30), 0);
  auto pass = PassInBackground();
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  EXPECT_EQ(clock.NextTimerDue(), clock.Microseconds() + 5000);
  EXPECT_TRUE(w.Painted().empty());
  clock.Advance(5000);
  ASSERT_TRUE(Done(pass));
  EXPECT_EQ(w.Painted(), (std::vector<Rect>{{20, 20, 30, 30}}));
}

TEST_F(RenderThreadTest, OnlyDelaysBetweenZeroAndTwoSecondsAreSleptAndTheyAddUp) {
  LogWindow a(100, 50), b(100, 50);
  Attach(a);
  Attach(b);
  for (double delay : {0.0, -3.0, 2000.0, 2500.0}) {
    SCOPED_TRACE(delay);
    thread->QueueDraw(&a, RegionOf(0, 0, 1, 1), delay);
    auto pass = PassInBackground();
    ASSERT_TRUE(Done(pass)) << "slept";
    EXPECT_EQ(clock.PendingTimers(), 0u);
  }
  // 3.7 and 1999.9 ms are slept as 3 and 1999 ms, one after the other.
  thread->QueueDraw(&a, RegionOf(0, 0, 1, 1), 3.7);
  thread->QueueDraw(&b, RegionOf(0, 0, 1, 1), 1999.9);
  auto pass = PassInBackground();
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  EXPECT_EQ(clock.NextTimerDue(), clock.Microseconds() + 3000);
  clock.Advance(3000);
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  EXPECT_EQ(clock.NextTimerDue(), clock.Microseconds() + 1999000);
  EXPECT_EQ(a.Painted().size(), 5u);
  EXPECT_TRUE(b.Painted().empty());
  clock.Advance(1999000);
  ASSERT_TRUE(Done(pass));
  EXPECT_EQ(b.Painted().size(), 1u);
}

TEST_F(RenderThreadTest, AFirstPictureIsDrawnWholeAheadOfOtherWindowsAlsoInThePassInProgress) {
  std::vector<LogWindow*> order;
  LogWindow a(100, 50), b(100, 50), c(64, 32), d(16, 8);
  for (LogWindow* w : {&a, &b, &c, &d}) {
    Attach(*w);
    w->order = &order;
  }
  // A pass in progress: it sleeps on a's delay with b still to draw.
  thread->QueueDraw(&a, RegionOf(0, 0, 1, 1), 5);
  thread->QueueDraw(&b, RegionOf(0, 0, 1, 1), 0);
  thread->QueueDraw(&c, RegionOf(0, 0, 2, 2), 0);
  auto pass = PassInBackground();
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  // c's picture comes: its queued draw gives way to the whole window, drawn
  // next without pacing; d's waits for the next pass, ahead of b's newer one.
  c.InvalidateForFirstPicture();
  thread->QueueDraw(&b, RegionOf(0, 0, 3, 3), 0);
  clock.Advance(5000);
  ASSERT_TRUE(Done(pass));
  EXPECT_EQ(order, (std::vector<LogWindow*>{&a, &c, &b}));
  EXPECT_EQ(c.Painted(), (std::vector<Rect>{{0, 0, 64, 32}}));
  order.clear();
  d.InvalidateForFirstPicture();
  thread->ProcessPending();
  EXPECT_EQ(order, (std::vector<LogWindow*>{&d, &b}));
  EXPECT_EQ(d.Painted(), (std::vector<Rect>{{0, 0, 16, 8}}));
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST_F(RenderThreadTest, RectanglesAreClampedAndSnappedOutwardsAndEmptyWindowsDrawNothing) {
  LogWindow w(100, 50), empty(0, 50);
  Attach(w);
  Attach(empty);
  w.Invalidate(RegionOf(0.5f, 0.5f, 10.2f, 10.2f));
  thread->ProcessPending();
  w.Invalidate(RegionOf(-5, -5, 300, 300));
  thread->ProcessPending();
  EXPECT_EQ(w.Painted(), (std::vector<Rect>{{0, 0, 11, 11}, {0, 0, 100, 50}}));
  empty.Invalidate(RegionOf(0, 0, 10, 10));
  thread->ProcessPending();
  EXPECT_TRUE(empty.Painted().empty());
}

TEST_F(RenderThreadTest, PacedRequestsFollowTheAverageOfTheLastEight) {
  LogWindow w(100, 50);
  // The first seven requests are not delayed; the eighth completes the ring
  // (its first interval counts as 0); then a request that comes early waits
  // for the average spacing.
  const struct {
    std::int64_t advanceMs;
    double delayMs;
  } steps[] = {{10, 0},        {10, 0},           {10, 0}, {10, 0},
               {10, 0},        {10, 0},           {10, 0}, {10, 0},
               {5, 9.375 - 5}, {1, 66.0 / 8 - 1}, {40, 0}, {2, (66.0 - 10 + 40 - 10 + 2) / 8 - 2}};
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    clock.Advance(s.advanceMs * 1000);
    EXPECT_NEAR(w.NextPacingDelay(), s.delayMs, 1e-9);
  }
}

// The monitor's window as the player feeds it: a clip at 25 frames a second,
// 16 s on the previous clip's last picture, the next clip's first picture
// (a seek) and, 1.24 s later, that clip playing. Neither still stretch counts
// as spacing of frames: pacing starts over after each, so the first frames
// of the play are drawn at once (averaged in, the pauses held them, and
// every window of the render thread with them, for up to two seconds). A
// late frame within a quarter second is still smoothed.
TEST_F(RenderThreadTest, APauseOfThePictureStartsThePacingAgain) {
  LogWindow w(100, 50);
  std::vector<std::pair<std::int64_t, double>> steps;  // ms since the last request, delay in ms
  for (int i = 0; i < 12; ++i) steps.push_back({40, 0});
  steps.push_back({16000, 0});  // the next clip is loaded
  steps.push_back({19, 0});     // its first picture
  steps.push_back({1240, 0});   // it plays
  for (int i = 0; i < 12; ++i) steps.push_back({40, 0});
  // A frame 220 ms late (under the quarter second) is averaged in, and the
  // one after it, which comes early, waits for the new average.
  steps.push_back({220, 0});
  steps.push_back({10, (6 * 40 + 220 + 10) / 8.0 - 10});
  int i = 0;
  for (const auto& [advanceMs, delayMs] : steps) {
    SCOPED_TRACE(i++);
    clock.Advance(advanceMs * 1000);
    EXPECT_NEAR(w.NextPacingDelay(), delayMs, 1e-9);
  }
}

TEST_F(RenderThreadTest, AReleaseThatGivesUpIsWithdrawnSoTheThreadNeverReachesTheWindow) {
  LogWindow w(100, 50);
  Attach(w);
  int closed = 0;
  w.SetAttachment(new CountingAttachment(&closed));
  auto release = std::async(std::launch::async, [&] { return w.ReleaseSurface(); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(4000 * 1000);
  ASSERT_EQ(release.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(release.get(), 0);
  thread->ProcessPending();
  EXPECT_TRUE(w.Registered());
  EXPECT_EQ(closed, 0);
  // The window is still attached: a release that is answered goes through.
  auto second = std::async(std::launch::async, [&] { return w.ReleaseSurface(); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  thread->ProcessPending();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(w.Registered());
  EXPECT_EQ(closed, 1);
}

TEST_F(RenderThreadTest, DetachAndReleaseDropTheWindowsPendingRequestsBeforeSignalling) {
  LogWindow w(100, 50), other(100, 50);
  Attach(w);
  Attach(other);
  // Taken in the same pass as the release: the release goes first, the draw
  // and the resize of the released window are dropped; the other window's
  // draw still happens.
  int closed = 0;
  w.SetAttachment(new CountingAttachment(&closed));
  w.Invalidate(RegionOf(0, 0, 5, 5));
  thread->QueueResize(&w, 10, 10);
  other.Invalidate(RegionOf(0, 0, 5, 5));
  auto release = std::async(std::launch::async, [&] { return w.ReleaseSurface(); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  thread->ProcessPending();
  ASSERT_EQ(release.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(w.Painted().empty());
  EXPECT_EQ(w.width, 100);
  EXPECT_EQ(other.Painted().size(), 1u);

  // Taken in the same pass as the detach: nothing of the window runs after
  // it is told, and later requests are refused.
  w.Invalidate(RegionOf(0, 0, 5, 5));
  thread->QueueMove(&w, 3, 4);
  thread->QueueDetach(&w);
  thread->ProcessPending();
  EXPECT_FALSE(w.detachDone.Wait(0));  // signalled
  w.detachDone.Reset();
  EXPECT_TRUE(w.Painted().empty());
  EXPECT_FALSE(w.Registered());
  w.Invalidate(RegionOf(0, 0, 5, 5));
  thread->ProcessPending();
  EXPECT_TRUE(w.Painted().empty());
  auto detach = std::async(std::launch::async, [&] { return w.DetachFromRenderThread(); });
  while (detach.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) thread->ProcessPending();
  EXPECT_EQ(w.GetRenderThread(), nullptr);
  // Detached: a release returns at once.
  EXPECT_EQ(w.ReleaseSurface(), 0);
}

}  // namespace

// A stream hands the video window frames while a drawing thread draws it
// pass after pass. The window's frame lock is held for whole passes; a
// delivery that comes during a pass must get the lock when that pass ends,
// not after the drawing thread has taken it again for pass after pass (the
// stream would stall for as long as the drawing thread kept winning).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mezzanine/testkit/WindowTestSupport.h"
#include "mezzanine/ui/UITexture.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"

namespace {

using kelvra::mezzanine::VideoTextureProvider;
using kelvra::mezzanine::VideoWindow;
using namespace windowtest;

// Yields until `done`. Gives up (false) only when `done` never comes, so a
// hand-over that never happens fails the test instead of hanging it.
template <class Done>
bool SpinUntil(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

// A monitor window that notes, inside each drawing pass (frame lock held),
// whether the delivery under way is still shut out, and that can be stopped
// in the middle of a pass.
class WatchedWindow : public VideoWindow {
 public:
  WatchedWindow() : VideoWindow(true) {}
  ~WatchedWindow() override { DetachFromRenderThread(); }

  // The ring frame of the delivery under way; -1 between deliveries.
  std::atomic<int> awaited{-1};
  // Passes that took the frame lock while that delivery was shut out.
  std::atomic<int> passesAhead{0};
  // While `hold` is set, the next pass stops with the frame lock held and
  // says so in `held`.
  std::atomic<bool> hold{false}, held{false};

  void Present(qd::ctrl::VideoSample* sample) override {
    auto* container = dynamic_cast<VideoTextureProvider::VideoSampleContainer*>(sample);
    awaited = container != nullptr ? container->GetFrameIndex() : -1;
    VideoWindow::Present(sample);
  }

  void Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) override {
    VideoWindow::Paint(surface, rect);
    if (inPass_) return;
    inPass_ = true;
    // The delivery shows its frame under the frame lock too: while the frame
    // shown is not yet its frame, this pass took the lock ahead of it.
    const int frame = awaited;
    if (frame >= 0 && heldTexture->displayIndex != frame) ++passesAhead;
    if (hold) {
      held = true;
      while (hold) std::this_thread::yield();
      held = false;
    }
  }

  void EndPass() override {
    inPass_ = false;
    VideoWindow::EndPass();
  }

 private:
  bool inPass_ = false;  // the drawing thread's
};

// Each round stops the drawing thread in a pass, lets a delivery start
// waiting for the frame lock, then lets the drawing thread go on drawing
// back to back. The delivery must wait for that one pass only; a drawing
// thread that takes the lock again before the woken delivery gets it shows
// up as passes ahead of it (almost every round when it does not give way).
TEST(FrameLockTest, ADeliveryWaitsAtMostThePassInProgressWhileTheWindowDrawsBackToBack) {
  Screen screen;
  WatchedWindow window;
  const float W = 320, H = 240;
  screen.Open(window, 0, 0, W, H);
  // This test's thread takes the render thread's place, so it can draw
  // without pause and be stopped inside a pass.
  window.DetachFromRenderThread();
  window.Register();  // detaching took the surface out of its manager's chain
  window.UISurfaceBase::SetSize(W, H);
  const float bounds[4] = {0, 0, W, H};
  window.SetBounds(bounds);
  window.SetSource(160, 120, 4.0f / 3);

  FrameStream stream(160, 120, qd::bitmap::fmt::YUY2, 2, 4.0f / 3);
  stream.AddDestination(&window);
  std::vector<std::uint8_t> frame(160 * 2 * 120, 128);
  stream.Show(frame.data(), 0);
  ASSERT_TRUE(window.HasFrame());

  qd::ui::Region region(2);
  region.SetRect(0, 0, W, H);
  std::atomic<bool> stop{false};
  std::thread drawing([&] {
    while (!stop) window.Draw(region);
  });

  constexpr int kRounds = 40;
  int worst = 0, roundsOverOne = 0, rounds = 0;
  bool stuck = false;
  for (int round = 1; round <= kRounds && !stuck; ++round) {
    window.hold = true;
    if (!SpinUntil([&] { return window.held.load(); })) {
      stuck = true;
      window.hold = false;
      break;
    }
    stream.Decode(frame.data(), round);
    std::thread delivery([&] { stream.Present(round); });
    stuck = !SpinUntil([&] { return window.DeliveriesWaitingForTesting() > 0; });
    window.hold = false;
    delivery.join();
    window.awaited = -1;
    // The pass it came in, and every pass that took the lock before it.
    const int waitedFor = 1 + window.passesAhead.exchange(0);
    worst = std::max(worst, waitedFor);
    roundsOverOne += waitedFor > 1;
    ++rounds;
  }
  stop = true;
  drawing.join();
  stream.RemoveDestination(&window);

  ASSERT_FALSE(stuck) << "the drawing thread or the delivery never came";
  EXPECT_EQ(rounds, kRounds);
  EXPECT_EQ(worst, 1) << "a delivery waited for " << worst << " drawing passes; " << roundsOverOne << " of "
                      << rounds << " deliveries waited for more than the pass in progress";
}

}  // namespace

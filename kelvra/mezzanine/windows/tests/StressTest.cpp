// A 60 fps stream delivers into three windows while the UI thread resizes,
// zooms, adjusts, detaches and destroys them, and the render thread draws.
// Run under ThreadSanitizer it shows the frame path, the effect's values and
// the window's life cycle free of races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mezzanine/testkit/WindowTestSupport.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"

namespace {

using kelvra::mezzanine::ShaderEffect;
using kelvra::mezzanine::VideoWindow;
using namespace windowtest;

TEST(StressTest, AStreamDeliversWhileTheUiResizesDetachesAndDestroysWindows) {
  Screen screen;
  std::unique_ptr<Counted<VideoWindow>> windows[3];
  FrameStream stream(720, 480, qd::bitmap::fmt::YUY2, 2, 4.0f / 3);
  for (int i = 0; i < 3; ++i) {
    windows[i] = std::make_unique<Counted<VideoWindow>>(true);
    screen.Open(*windows[i], 20.0f + 200 * i, 20, 180, 120);
    windows[i]->GetOverlay()->AddFlags(0x1FF);
    stream.AddDestination(windows[i].get());
  }
  std::vector<std::uint8_t> frame(720 * 2 * 480);
  std::atomic<int> shown{0};
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    std::int64_t t = 0;
    while (!stop) {
      frame[0] = static_cast<std::uint8_t>(t);
      stream.Show(frame.data(), t++);
      ++shown;
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
  });
  auto frames = [&](int n) {
    const int until = shown + n;
    while (shown < until) {
      screen.pump.Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };

  for (int step = 0; step < 12; ++step) {
    for (int i = 0; i < 3; ++i) {
      if (!windows[i]) continue;
      const float bounds[4] = {0, 0, 140.0f + 10 * step + 5 * i, 100.0f + 7 * step};
      windows[i]->SetBounds(bounds);
      windows[i]->SetZoom(step % 3 == 0 ? -1.0f : step % 3 == 1 ? 0.0f : 1.5f);
      ShaderEffect* e = windows[i]->GetShaderEffect();
      e->SetGain(20.0f + step);
      e->SetHueAngle(10.0f * step);
      if (step % 2)
        e->AddFlags(ShaderEffect::kZebra1);
      else
        e->RemoveFlags(ShaderEffect::kZebra1);
      windows[i]->GetOverlay()->SetHorizontalLine(0.05f * step);
    }
    ShaderEffect::SetZebraLevel(ShaderEffect::kZebra1 | ShaderEffect::kZebra2, 5.0f * step, step % 2 == 0);
    if (step == 4) windows[0]->DetachFromRenderThread();  // frames still arrive; nothing is drawn
    if (step == 7) {
      // As an owner takes a window down: off the stream, off the render
      // thread, then gone.
      stream.RemoveDestination(windows[1].get());
      windows[1]->DetachFromRenderThread();
      windows[1].reset();
    }
    frames(2);
  }
  stop = true;
  producer.join();
  for (auto& w : windows)
    if (w) stream.RemoveDestination(w.get());
  EXPECT_GT(windows[2]->paints.load(), 0);
  for (auto& w : windows) {
    if (w) w->DetachFromRenderThread();
    w.reset();
  }
}

}  // namespace

// One render-thread frame of the monitor window: the frame's upload (YUY2
// to "YA14" texels), the picture through the effect flags 1 | 2 | 4 | 32,
// five guides (4:3 mask, thirds, safe area, brackets, analysed line) and the
// present into the native window's picture; for a 1920 x 1080 and a
// 720 x 480 source on one core. Then the same with a stream delivering
// frames while the render thread draws flat out: the longest time the stream
// thread waited in Present (the window's frame lock is held for a pass).
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "capture/ctrl/VideoStream.h"
#include "d3d9/TestHooks.h"
#include "framework/os/window/MonitorTable.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/WindowTestSupport.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UITexture.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"
#include "testing/TempFiles.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/testing/Xvfb.h"

namespace {

using kelvra::mezzanine::ShaderEffect;
using kelvra::mezzanine::VideoOverlay;
using kelvra::mezzanine::VideoWindow;
using windowtest::FrameStream;

std::vector<std::uint8_t> Frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * 2 * h);
  std::uint32_t x = 1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t i = 0; i < w * 2; ++i) {
      x = x * 1664525u + 1013904223u;
      f[static_cast<std::size_t>(y) * w * 2 + i] =
          static_cast<std::uint8_t>(i % 2 ? 96 + (x >> 26) : 16 + (i / 2 + y) % 230);
    }
  return f;
}

// A monitor window of the source's size showing one delivered frame, taken
// off the render thread so the benchmark thread draws it as that thread would.
struct Monitor {
  std::uint32_t w, h;
  std::unique_ptr<VideoWindow> window;
  std::unique_ptr<FrameStream> stream;
  std::vector<std::uint8_t> frame;
  qd::ui::Region region{2};

  Monitor(std::uint32_t width, std::uint32_t height, float aspect, float windowWidth, float windowHeight)
      : w(width), h(height) {
    window = std::make_unique<VideoWindow>(true);
    window->Create(nullptr, 0, 0, windowWidth, windowHeight, false);
    window->Show();
    yului::harness::WaitReal(200, [] { return false; });
    window->DetachFromRenderThread();
    window->Register();  // detaching took the surface out of the manager's chain
    window->UISurfaceBase::SetSize(windowWidth, windowHeight);
    const float bounds[4] = {0, 0, windowWidth, windowHeight};
    window->SetBounds(bounds);
    window->SetSource(static_cast<float>(w), static_cast<float>(h), aspect);
    window->GetShaderEffect()->AddFlags(ShaderEffect::kZebra1 | ShaderEffect::kZebra2);
    window->GetOverlay()->AddFlags(VideoOverlay::kMask | VideoOverlay::kThirdsGrid | VideoOverlay::kSafeArea |
                                   VideoOverlay::kFrameBrackets | VideoOverlay::kHorizontalLine);
    window->GetOverlay()->SetHorizontalLine(0.5f);
    stream = std::make_unique<FrameStream>(w, h, qd::bitmap::fmt::YUY2, 2, aspect);
    stream->AddDestination(window.get());
    frame = Frame(w, h);
    stream->Decode(frame.data(), 0);
    stream->Present(0);
    region.SetRect(0, 0, windowWidth, windowHeight);
  }
  ~Monitor() {
    stream->RemoveDestination(window.get());
    window.reset();
  }
  // What the render thread does for a new frame.
  void DrawFrame() {
    window->GetTextureProvider()->GetTexture()->MarkFrameDirty();
    window->Draw(region);
  }
};

struct Environment {
  Environment() {
    // A 1920 x 1080 offscreen screen, so the full-size window fits on it.
    const std::string config = kelvra::testkit::TempPath("screen.json");
    std::ofstream(config)
        << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
        << R"( "dpi": 96, "dpr": 1}]})";
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
      setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    yului::harness::EnsureTestApplication();
    qd::os::MonitorTable::Refresh();
    kelvra::mezzanine::Crossbar::GetInstance();
    d3d9::SetStripeThreads(1);
  }
};

Environment& Env() {
  static Environment env;
  return env;
}

void BM_RenderThreadFrame(benchmark::State& state) {
  Env();
  const bool hd = state.range(0) != 0;
  // The window is as large as the picture at Fit.
  Monitor m(hd ? 1920 : 720, hd ? 1080 : 480, hd ? 16.0f / 9 : 4.0f / 3, hd ? 1920 : 640, hd ? 1080 : 480);
  m.DrawFrame();
  for (auto _ : state) m.DrawFrame();
  const QImage front = m.window->GetFrontImage();
  state.counters["window_w"] = front.width();
  state.counters["window_h"] = front.height();
}
BENCHMARK(BM_RenderThreadFrame)->ArgName("hd")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 60 fps stream (as fast as 60 frames a second allow) while the render
// thread draws without pause.
void BM_StreamWaitInPresent(benchmark::State& state) {
  Env();
  Monitor m(1920, 1080, 16.0f / 9, 1920, 1080);
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread render([&] {
      while (!stop) m.DrawFrame();
    });
    double longest = 0, total = 0;
    const int frames = 60;
    for (int i = 0; i < frames; ++i) {
      m.stream->Decode(m.frame.data(), i + 1);
      const auto t0 = std::chrono::steady_clock::now();
      m.stream->Present(i + 1);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      longest = std::max(longest, ms);
      total += ms;
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    stop = true;
    render.join();
    state.counters["longest_present_ms"] = longest;
    state.counters["mean_present_ms"] = total / frames;
  }
}
BENCHMARK(BM_StreamWaitInPresent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kelvra::mezzanine::Crossbar::DestroyInstance();
  qd::ui::ShutdownSurfaceManagers();
  return 0;
}

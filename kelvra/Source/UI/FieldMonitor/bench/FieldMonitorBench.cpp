// The Field Monitor live, in real time: a 1920 x 1080 source delivering
// frames at 50 (and 25) frames a second into the monitor's video window with
// zebra 1 and 2, thirds grid, safe area, 2.39 letterbox and analyzer line
// set through the preferences, on Qt's offscreen platform, for 10 seconds.
// Counters: frames drawn a second, frames delivered a second, the render
// thread's 95th percentile and longest time for a frame, the longest time
// the UI thread spent in one turn of its event loop, and the delivered
// frames shown and missed (replaced before they were drawn).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "base/UiQueue.h"
#include "capture/ctrl/VideoStream.h"
#include "d3d9/TestHooks.h"
#include "framework/os/window/MonitorTable.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/WindowTestSupport.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "picture/PixelFormat.h"
#include "testing/TempFiles.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/UI_Window.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvra::mezzanine::VideoWindow;
using windowtest::FrameStream;

// The monitor window, timing each drawing pass of the render thread.
class TimedWindow : public VideoWindow {
 public:
  TimedWindow() : VideoWindow(true) {}
  ~TimedWindow() override { DetachFromRenderThread(); }
  // A frame that arrives before the one before it was drawn is a frame the
  // monitor never showed.
  void Present(qd::ctrl::VideoSample* sample) override {
    if (fresh.exchange(true)) ++missed;
    VideoWindow::Present(sample);
  }
  void Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) override {
    if (fresh.exchange(false)) ++shown;
    const auto t0 = Clock::now();
    const double c0 = ThreadCpuMs();
    VideoWindow::Paint(surface, rect);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = ThreadCpuMs() - c0;
    std::lock_guard hold(lock);
    passes.push_back(ms);
    cpuPasses.push_back(cpu);
  }
  // The render thread's own processor time (stripe threads not counted): a
  // pass whose wall time is far above it waited for threads or the processor.
  static double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  std::mutex lock;
  std::vector<double> passes, cpuPasses;
  std::atomic<bool> fresh{false};
  std::atomic<int> shown{0}, missed{0};
};

std::vector<std::uint8_t> Frame(std::uint32_t w, std::uint32_t h, int n) {
  std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * 2 * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t i = 0; i < w * 2; ++i)
      f[static_cast<std::size_t>(y) * w * 2 + i] =
          static_cast<std::uint8_t>(i % 2 ? 128 : 16 + (i / 2 + y + static_cast<std::uint32_t>(n) * 7) % 230);
  return f;
}

void Environment() {
  static bool made = [] {
    const std::string config = kelvra::testkit::TempPath("screen.json");
    std::ofstream(config)
        << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
        << R"( "dpi": 96, "dpr": 1}]})";
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
      setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    yului::harness::EnsureTestApplication();
    qd::os::MonitorTable::Refresh();
    kelvra::mezzanine::Crossbar::GetInstance();
    return true;
  }();
  (void)made;
}

void BM_FieldMonitorLive(benchmark::State& state) {
  Environment();
  const int fps = static_cast<int>(state.range(0));
  fieldmonitortest::Preferences prefs;
  fieldmonitortest::RecordingLink link;
  TimedWindow* timed = nullptr;
  link.makeWindow = [&timed] { return timed = new TimedWindow; };
  qd::property::IPropertySet* application = prefs.Application();
  for (const char* key :
       {"Zebra1Enabled", "Zebra2Enabled", "GridEnabled", "GridMode", "SafeAreaEnabled", "LetterboxEnabled"})
    fieldmonitortest::Write(application, key, 1u);
  fieldmonitortest::Write(application, "LetterboxAR", 2u);
  fieldmonitortest::Write(prefs.Analyzer(), "AnalyzerLine", 0.6f);

  const float W = 960, H = 540;
  boost::intrusive_ptr<yului::ui::UI_Window> host(new yului::ui::UI_Window(u"monitor"));
  host->UI_SetLocalRectF({0, 0, W + 8, H + 8});
  boost::intrusive_ptr<yului::ui::FieldMonitor_SubWindowView> view(new yului::ui::FieldMonitor_SubWindowView);
  host->ChildPushBack(view);
  view->UI_SetLocalRectF({0, 0, W, H});
  host->ShowWindow();
  view->AttachVideoWindow();
  view->SetVideoBounds(0, 0, W, H);

  FrameStream stream(1920, 1080, qd::bitmap::fmt::YUY2, 2, 16.0f / 9);
  stream.AddDestination(link.window);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Frame(1920, 1080, i));

  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread source([&] {
      const auto period = std::chrono::microseconds(1000000 / fps);
      auto next = Clock::now();
      for (int n = 0; !stop; ++n) {
        stream.Show(frames[static_cast<std::size_t>(n) % frames.size()].data(), n + 1);
        ++delivered;
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    double longestTurn = 0;
    const auto start = Clock::now();
    {
      std::lock_guard hold(timed->lock);
      timed->passes.clear();
      timed->cpuPasses.clear();
    }
    timed->shown = 0;
    timed->missed = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
      const auto t0 = Clock::now();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      base::UiQueue::Get().Drain();
      longestTurn =
          std::max(longestTurn, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    source.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> passes, cpuPasses;
    {
      std::lock_guard hold(timed->lock);
      passes = timed->passes;
      cpuPasses = timed->cpuPasses;
    }
    std::sort(passes.begin(), passes.end());
    std::sort(cpuPasses.begin(), cpuPasses.end());
    state.counters["drawn_fps"] = static_cast<double>(passes.size()) / seconds;
    state.counters["delivered_fps"] = delivered / seconds;
    state.counters["render_p95_ms"] = passes.empty() ? 0 : passes[passes.size() * 95 / 100];
    state.counters["render_max_ms"] = passes.empty() ? 0 : passes.back();
    state.counters["render_cpu_p95_ms"] = cpuPasses.empty() ? 0 : cpuPasses[cpuPasses.size() * 95 / 100];
    state.counters["render_median_ms"] = passes.empty() ? 0 : passes[passes.size() / 2];
    state.counters["ui_longest_turn_ms"] = longestTurn;
    state.counters["frames_shown"] = timed->shown.load();
    state.counters["frames_missed"] = timed->missed.load();
  }
  stream.RemoveDestination(link.window);
  view.reset();
  host->CloseWindow();
}
BENCHMARK(BM_FieldMonitorLive)
    ->ArgName("fps")
    ->Arg(50)
    ->Arg(25)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

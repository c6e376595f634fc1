// Three scope panels and the Field Monitor live, in real time: a 1920 x 1080
// source delivers frames at 25 (and 50) frames a second into the monitor's
// video window and, through the stream's analyzer, the analyses to the
// Waveform Monitor (IRE Y), Vectorscope and Histogram views, whose renderers
// hand their pictures to their scope windows; all four windows draw on the
// one render thread, on Qt's offscreen platform, for 10 seconds.
// Counters: frames delivered a second; pictures each scope window took a
// second; scope pictures that missed their frame (all three scopes, over
// the run); frames the monitor drew a second; presents a second of the
// window that presented least (of the four busiest); the render thread's
// 95th percentile time for a monitor frame.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "Source/UI/Scopes/ScopeLink.h"
#include "Source/UI/Scopes/Scope_SubWindowView.h"
#include "analysis/scopes/ScopeOutput.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/UiQueue.h"
#include "capture/ctrl/VideoStream.h"
#include "d3d9/TestHooks.h"
#include "framework/os/window/MonitorTable.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/windows/ScopeWindow.h"
#include "picture/PixelFormat.h"
#include "testing/TempFiles.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/UI_Window.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvra::mezzanine::VideoWindow;

// The monitor window, timing each drawing pass of the render thread.
class TimedWindow : public VideoWindow {
 public:
  TimedWindow() : VideoWindow(true) {}
  ~TimedWindow() override { DetachFromRenderThread(); }
  void Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) override {
    const auto t0 = Clock::now();
    VideoWindow::Paint(surface, rect);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::lock_guard hold(lock);
    passes.push_back(ms);
  }
  std::mutex lock;
  std::vector<double> passes;
};

// A scope window's output, counting the pictures it takes.
class CountingOutput : public qd::ctrl::ScopeOutput {
 public:
  explicit CountingOutput(qd::ctrl::ScopeOutput* inner) : inner_(inner) {}
  bool AcceptsA8() override { return inner_->AcceptsA8(); }
  void Deliver(const qd::bitmap::bitmap_t& picture) override {
    inner_->Deliver(picture);
    ++pictures;
  }
  qd::ctrl::VideoSampleProvider* GetSampleProvider() override { return inner_->GetSampleProvider(); }
  void FormatChanged(const qd::bitmap::bitmap_t& format) override { inner_->FormatChanged(format); }
  void BeginFrame(qd::bitmap::bitmap_t& picture) override { inner_->BeginFrame(picture); }
  void EndFrame(qd::ctrl::VideoSample* sample) override { inner_->EndFrame(sample); }
  void Present(qd::ctrl::VideoSample* sample) override {
    inner_->Present(sample);
    ++pictures;
  }
  std::atomic<int> pictures{0};

 private:
  qd::ctrl::ScopeOutput* inner_;
};

// The crossbar as the scope views see it: their renderers join the
// stream's analyzer, as the crossbar adds them to its sources' analyzers.
// Like the crossbar's sources, the link keeps the analyzer while it lives,
// so a view that goes last still takes its renderer out of a live analyzer.
class StreamLink : public kelvra::ui::ScopeLink {
 public:
  explicit StreamLink(qd::ctrl::VideoStreamAnalyzer* analyzer) : analyzer_(analyzer) {
    analyzer_->AddRef();
    SetForTesting(this);
  }
  ~StreamLink() override {
    SetForTesting(nullptr);
    analyzer_->Release();
  }
  void AddScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput* window) override {
    renderers.push_back(renderer);
    outputs.push_back(std::make_unique<CountingOutput>(window));
    renderer->Prepare();
    renderer->AddRef();
    renderer->SetOutput(outputs.back().get());
    analyzer_->AddRenderer(renderer);
  }
  void RemoveScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput*) override {
    analyzer_->RemoveRenderer(renderer);
    renderer->SetOutput(nullptr);
    renderer->Stop();
    renderer->Unprepare();
    renderer->Release();
  }
  std::uint32_t GetDisplayFourCC() override { return qd::bitmap::fmt::YUY2; }
  bool GetVideoFormat(float format[3]) override {
    format[0] = 1920, format[1] = 1080, format[2] = 16.0f / 9;
    return true;
  }
  void RefreshPausedFrame() override {}
  void AddUIListener(kelvra::mezzanine::Crossbar::CrossbarUIListener*) override {}
  void RemoveUIListener(kelvra::mezzanine::Crossbar::CrossbarUIListener*) override {}
  void LogUsageEvent(const char*, const char*, const char*) override {}
  qd::property::IPropertySet* TakePanelSettings(Kind) override { return nullptr; }
  void GivePanelSettingsBack(Kind, qd::property::IPropertySet*) override {}
  void PanelOpened(Kind, yulworkspace::workspace::TabPanel*) override {}
  void PanelClosed(Kind, yulworkspace::workspace::TabPanel*) override {}

  std::vector<std::unique_ptr<CountingOutput>> outputs;
  std::vector<qd::ctrl::VideoScopeRenderBase*> renderers;

 private:
  qd::ctrl::VideoStreamAnalyzer* analyzer_;
};

// A stream that copies whole YUY2 frames into its destinations' pictures.
class FrameStream : public qd::ctrl::VideoStream {
 public:
  FrameStream(std::uint32_t w, std::uint32_t h, float aspect) : VideoStream(false) {
    format_.width = w;
    format_.height = h;
    format_.fourcc = qd::bitmap::fmt::YUY2;
    format_.bytesPerPixel = 2;
    format_.displayAspect = aspect;
    format_.SetStride(16);
  }
  ~FrameStream() override { Stop(); }
  BandFiller* CreateBandFiller(const void*) override { return new Filler(format_.width * 2); }
  void Show(const std::uint8_t* frame, std::int64_t time) {
    SetFormat(format_, false);
    BeginFrame(time, 1);
    FillBand(frame, 0, format_.height);
    EndFrame();
    PresentUntil(time, kPresentAll);
  }

 private:
  class Filler : public BandFiller {
   public:
    explicit Filler(std::size_t rowBytes) : rowBytes_(rowBytes) {}
    void Begin(qd::bitmap::bitmap_t& t) override { target_ = &t; }
    void FillRows(const void* source, std::uint32_t first, std::uint32_t rows) override {
      for (std::uint32_t y = first; y < first + rows; ++y)
        std::memcpy(target_->planes[0] + static_cast<std::ptrdiff_t>(y) * target_->rowBytes[0],
                    static_cast<const std::uint8_t*>(source) + y * rowBytes_, rowBytes_);
    }
    void End() override {}

   private:
    std::size_t rowBytes_;
    qd::bitmap::bitmap_t* target_ = nullptr;
  };
  qd::bitmap::bitmap_t format_;
};

// Moving luma ramps with chroma, so every scope has a trace to draw.
std::vector<std::uint8_t> Frame(std::uint32_t w, std::uint32_t h, int n) {
  std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * 2 * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t i = 0; i < w * 2; ++i)
      f[static_cast<std::size_t>(y) * w * 2 + i] =
          static_cast<std::uint8_t>(i % 2 ? 64 + (i / 4 + y + static_cast<std::uint32_t>(n) * 5) % 128
                                          : 16 + (i / 2 + y + static_cast<std::uint32_t>(n) * 7) % 220);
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
    // The scales are PNG pictures.
    qd::imageio::RegisterImageIOClasses();
    qd::os::MonitorTable::Refresh();
    kelvra::mezzanine::Crossbar::GetInstance();
    return true;
  }();
  (void)made;
}

// Presents a second of each native window, by the d3d9 log.
std::vector<double> PresentRates(double seconds) {
  std::map<std::string, int> byTarget;
  for (const std::string& call : d3d9::testing::Calls()) {
    if (call.rfind("Present ", 0) != 0) continue;
    ++byTarget[call.substr(8, call.find(' ', 8) - 8)];
  }
  std::vector<double> rates;
  for (const auto& [target, count] : byTarget) rates.push_back(count / seconds);
  std::sort(rates.rbegin(), rates.rend());
  return rates;
}

void BM_ThreeScopesAndTheFieldMonitorLive(benchmark::State& state) {
  Environment();
  const int fps = static_cast<int>(state.range(0));
  fieldmonitortest::Preferences prefs;
  fieldmonitortest::RecordingLink monitorLink;
  TimedWindow* timed = nullptr;
  monitorLink.makeWindow = [&timed] { return timed = new TimedWindow; };
  qd::ctrl::VideoStreamAnalyzer* analyzer = new qd::ctrl::VideoStreamAnalyzer(nullptr);
  analyzer->SetThrottled(false);  // every frame reaches the scopes
  StreamLink scopeLink(analyzer);

  // The monitor on the left half, the scopes on the right.
  boost::intrusive_ptr<yului::ui::UI_Window> host(new yului::ui::UI_Window(u"panels"));
  host->UI_SetLocalRectF({0, 0, 1900, 1060});
  boost::intrusive_ptr<yului::ui::FieldMonitor_SubWindowView> monitor(
      new yului::ui::FieldMonitor_SubWindowView);
  host->ChildPushBack(monitor);
  monitor->UI_SetLocalRectF({0, 0, 960, 540});
  std::vector<boost::intrusive_ptr<kelvra::ui::Scope_SubWindowView>> scopes;
  const std::uint32_t types[3] = {5, 0, 11};  // IRE Y waveform, vectorscope, luma histogram
  for (int i = 0; i < 3; ++i) {
    scopes.emplace_back(new kelvra::ui::Scope_SubWindowView(nullptr));
    host->ChildPushBack(scopes.back());
    scopes.back()->UI_SetLocalRectF({970.0f, 350.0f * static_cast<float>(i), 560, 340});
  }
  host->ShowWindow();
  monitor->AttachVideoWindow();
  monitor->SetVideoBounds(0, 0, 960, 540);
  for (int i = 0; i < 3; ++i) {
    scopes[static_cast<std::size_t>(i)]->CreateScopeWindow();
    scopes[static_cast<std::size_t>(i)]->SetScopeType(types[i]);
  }

  FrameStream stream(1920, 1080, 16.0f / 9);
  stream.SetAnalyzer(analyzer, true);
  stream.AddDestination(monitorLink.window);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Frame(1920, 1080, i));

  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    for (auto& out : scopeLink.outputs) out->pictures = 0;
    std::uint32_t lateBefore = 0;
    for (qd::ctrl::VideoScopeRenderBase* renderer : scopeLink.renderers)
      lateBefore += renderer->LatePictures();
    {
      std::lock_guard hold(timed->lock);
      timed->passes.clear();
    }
    d3d9::testing::ClearCalls();
    d3d9::testing::GetHooks().record = true;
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
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      base::UiQueue::Get().Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    source.join();
    d3d9::testing::GetHooks().record = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> passes;
    {
      std::lock_guard hold(timed->lock);
      passes = timed->passes;
    }
    std::sort(passes.begin(), passes.end());
    state.counters["delivered_fps"] = delivered / seconds;
    const char* names[3] = {"waveform_fps", "vectorscope_fps", "histogram_fps"};
    for (std::size_t i = 0; i < 3 && i < scopeLink.outputs.size(); ++i)
      state.counters[names[i]] = scopeLink.outputs[i]->pictures / seconds;
    state.counters["monitor_drawn_fps"] = static_cast<double>(passes.size()) / seconds;
    // Scope pictures not ready within the renderers' wait, which went out
    // with the next frame's analysis instead.
    std::uint32_t late = 0;
    for (qd::ctrl::VideoScopeRenderBase* renderer : scopeLink.renderers) late += renderer->LatePictures();
    state.counters["late_scope_pictures"] = late - lateBefore;
    state.counters["monitor_p95_ms"] = passes.empty() ? 0 : passes[passes.size() * 95 / 100];
    const std::vector<double> presents = PresentRates(seconds);
    state.counters["windows_presenting"] = static_cast<double>(presents.size());
    state.counters["fourth_window_present_fps"] = presents.size() >= 4 ? presents[3] : 0;
  }
  d3d9::testing::ClearCalls();
  stream.RemoveDestination(monitorLink.window);
  stream.SetAnalyzer(nullptr, false);
  // The host holds the views too: they go, and take their renderers out of
  // the analyzer, only with the host.
  scopes.clear();
  monitor.reset();
  host->CloseWindow();
  host.reset();
  analyzer->Release();
}
BENCHMARK(BM_ThreeScopesAndTheFieldMonitorLive)
    ->ArgName("fps")
    ->Arg(25)
    ->Arg(50)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

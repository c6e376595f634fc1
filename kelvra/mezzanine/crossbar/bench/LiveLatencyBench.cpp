// Camera to screen: how long a camera's frame takes from its arrival at the
// device stream to its first presentation in the monitor window, over ten
// seconds of a live replay camera through the crossbar as the program runs it
// (device manager, device, producer, stream thread, controller, the main
// video window and its render thread on the processor device).
//
// Arrival is taken where the device hands the frame to its producer, keyed by
// the camera's own time stamp. The camera shows each frame's number in the
// picture (a DV tape made by ffmpeg, the synthetic camera's counter), and a
// present target put in front of the window's reads it back from the
// presented pixels: the judge shares nothing with the display path. Printed
// are the median and 95th percentile in milliseconds and in frame intervals
// (target: at most 1.5 intervals at the 95th percentile), with the machine's
// load beside them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/UiQueue.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/Producer.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceManager.h"
#include "d3d9/PresentTarget.h"
#include "framework/os/window/MonitorTable.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/windows/VideoWindow.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/UiTestApplication.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvra::mezzanine::Crossbar;
using qd::ctrl::BufferManager;

constexpr int kBits = 16;
constexpr double kSeconds = 10.0;
using yulmediatypes::kTicksPerSecond;

// Arrival of each frame at the device's producer, by the camera's stamp.
class ArrivalTap : public BufferManager::Consumer {
 public:
  explicit ArrivalTap(BufferManager::Consumer* next) : next_(next) {}
  std::int32_t Deliver(BufferManager::Buffer* buffer) override {
    if (buffer != nullptr) {
      const std::int64_t stamp =
          buffer->deviceTime != qd::ctrl::kTime_Invalid ? buffer->deviceTime : buffer->time;
      std::lock_guard hold(lock_);
      arrivals_[stamp] = Clock::now();
    }
    return next_->Deliver(buffer);
  }
  std::int32_t Start() override { return next_->Start(); }
  void Stop() override { next_->Stop(); }
  BufferManager::Consumer* Next() const { return next_; }
  std::map<std::int64_t, Clock::time_point> Arrivals() {
    std::lock_guard hold(lock_);
    return arrivals_;
  }

 private:
  BufferManager::Consumer* next_;
  std::mutex lock_;
  std::map<std::int64_t, Clock::time_point> arrivals_;
};

// The frame number a picture shows in its middle row: 16 bands, light for 1
// and dark for 0, between the black around the picture. -1 when the row is
// not such a strip.
int ReadNumber(const std::uint8_t* row, std::uint32_t width) {
  auto green = [&](std::uint32_t x) { return row[4 * x + 1]; };
  std::uint32_t left = 0, right = width;
  while (left < width && green(left) < 40) ++left;
  while (right > left && green(right - 1) < 40) --right;
  if (right - left < 4 * kBits) return -1;
  int number = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    const std::uint32_t x = left + (2 * bit + 1) * (right - left) / (2 * kBits);
    const int g = green(x);
    if (g > 150) {
      number |= 1 << bit;
    } else if (g < 45 || g > 110) {
      return -1;
    }
  }
  return number;
}

// In front of the window's own present target: the time of each present and
// the frame number it shows.
class PresentTap : public d3d9::PresentTarget {
 public:
  explicit PresentTap(std::shared_ptr<d3d9::PresentTarget> next) : next_(std::move(next)) {}
  bool ClientSize(std::uint32_t* width, std::uint32_t* height) override {
    return next_->ClientSize(width, height);
  }
  void Present(const d3d9::PresentedRect& rect) override {
    const Clock::time_point now = Clock::now();
    std::uint32_t width = 0, height = 0;
    if (rect.pixels != nullptr && next_->ClientSize(&width, &height)) {
      const std::int32_t middle = static_cast<std::int32_t>(height / 2) - rect.y;
      if (middle >= 0 && middle < static_cast<std::int32_t>(rect.height)) {
        const int number =
            ReadNumber(rect.pixels + static_cast<std::ptrdiff_t>(middle) * rect.pitch, rect.width);
        std::lock_guard hold(lock_);
        if (number >= 0 && number != last_) shown_.emplace_back(number, now);
        last_ = number;
      }
    }
    next_->Present(rect);
  }
  std::vector<std::pair<int, Clock::time_point>> Shown() {
    std::lock_guard hold(lock_);
    return shown_;
  }

 private:
  std::shared_ptr<d3d9::PresentTarget> next_;
  std::mutex lock_;
  int last_ = -1;
  std::vector<std::pair<int, Clock::time_point>> shown_;
};

void Pump() {
  if (Crossbar* crossbar = Crossbar::Peek(); crossbar != nullptr && crossbar->GetDelayer() != nullptr)
    crossbar->GetDelayer()->RunPending();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  base::UiQueue::Get().Drain();
}

bool PumpUntil(const std::function<bool()>& done, double seconds) {
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    Pump();
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct Camera {
  const char* name;
  const char* plugin;
  int fps;
  std::int64_t modulo;  // the numbers a picture can show: the tape's length
};

const fs::path& Folder() {
  // The test kit's folder of this process, removed when the benchmark ends.
  static const fs::path folder = fs::path(kelvra::testkit::TempDir());
  return folder;
}

// Ten seconds of PAL DV whose pictures show their frame number.
std::string Tape() {
  const std::string tape = (Folder() / "numbered.dv").string();
  if (fs::exists(tape)) return tape;
  const std::string bands = "if(mod(floor(N/pow(2,floor(X*" + std::to_string(kBits) + "/W))),2),200,80)";
  kelvra::testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=size=720x576:rate=25,geq=lum='" + bands +
      "':cb=128:cr=128\" -t 10 -target pal-dv -an -f dv '" + tape + "'");
  return tape;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void CameraToScreen(benchmark::State& state, Camera camera) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) return state.SkipWithError("ffmpeg is not installed");
  const fs::path home = Folder() / camera.name;
  fs::create_directories(home / "plugins/MK9/Kelvra");
  fs::copy_file(fs::path(KELVRA_CAPTURE_PLUGIN_DIR) / camera.plugin,
                home / "plugins/MK9/Kelvra" / camera.plugin, fs::copy_options::overwrite_existing);
  const std::string settings = (home / "CapturePlugins.txt").string();
  std::ofstream(settings) << (std::string(camera.plugin) == "DVReplay.plugin"
                                  ? "dv.file = " + Tape() + "\n"
                                  : "synthetic.counter = 1\nsynthetic.ratecode = " +
                                        std::to_string(camera.fps == 50 ? 5 : 2) + "\n");
  ::setenv("KELVRA_PLUGINS_DIR", (home / "plugins").c_str(), 1);
  ::setenv("KELVRA_CAPTURE_SETTINGS", settings.c_str(), 1);
  trovan::device::SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");

  qd::imageio::RegisterImageIOClasses();
  Crossbar* crossbar = Crossbar::GetInstance();
  if (crossbar->Startup(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return state.SkipWithError("the crossbar did not start");
  for (std::int32_t kind : {2, 3, 4, 1, 5}) crossbar->AddDeviceKind(kind);
  crossbar->SelectInput(Crossbar::kInputDevice);
  crossbar->LoadDevicePlugins();
  crossbar->SelectLastEnabledDevice();
  kelvra::mezzanine::VideoWindow* window = crossbar->GetMainWindow();
  window->Show();
  std::shared_ptr<d3d9::PresentTarget> own;
  trovan::device::Device* device = nullptr;
  const bool live = PumpUntil(
      [&] {
        own = d3d9::FindPresentTarget(window->GetNativeHandle());
        qd::ctrl::Producer* producer = crossbar->GetDeviceControl()->GetProducer();
        device = producer != nullptr ? static_cast<trovan::device::Device*>(producer->GetDevice()) : nullptr;
        return own != nullptr && device != nullptr && device->GetSink() != nullptr && window->HasFrame();
      },
      10);
  if (!live) {
    crossbar->Shutdown(nullptr);
    Crossbar::DestroyInstance();
    return state.SkipWithError("the camera never reached the window");
  }

  // The picture fills the window, as the Field Monitor's layout gives it its
  // panel's area.
  std::uint32_t clientWidth = 0, clientHeight = 0;
  own->ClientSize(&clientWidth, &clientHeight);
  const float bounds[4] = {0, 0, static_cast<float>(clientWidth), static_cast<float>(clientHeight)};
  window->SetBounds(bounds);

  std::vector<double> latencies;
  for (auto _ : state) {
    auto arrivals = std::make_unique<ArrivalTap>(device->GetSink());
    auto presents = std::make_shared<PresentTap>(own);
    device->SetSink(arrivals.get());
    d3d9::RegisterPresentTarget(window->GetNativeHandle(), presents);
    PumpUntil([] { return false; }, kSeconds);
    d3d9::RegisterPresentTarget(window->GetNativeHandle(), own);
    device->SetSink(arrivals->Next());

    // Each frame's first presentation, against its arrival: the latest
    // arrival before it whose number the picture shows.
    const std::int64_t ticks = kTicksPerSecond / camera.fps;
    const auto arrived = arrivals->Arrivals();
    std::map<std::int64_t, bool> seen;
    for (const auto& [number, shownAt] : presents->Shown()) {
      for (auto it = arrived.rbegin(); it != arrived.rend(); ++it) {
        if (it->second > shownAt) continue;
        if ((it->first / ticks) % camera.modulo != number) continue;
        if (!seen[it->first]) {
          seen[it->first] = true;
          latencies.push_back(std::chrono::duration<double, std::milli>(shownAt - it->second).count());
        }
        break;
      }
    }
    state.counters["frames_arrived"] = static_cast<double>(arrived.size());
  }
  const double interval = 1000.0 / camera.fps;
  const double median = Percentile(latencies, 0.5), p95 = Percentile(latencies, 0.95);
  state.counters["frames_shown"] = static_cast<double>(latencies.size());
  state.counters["median_ms"] = median;
  state.counters["p95_ms"] = p95;
  state.counters["p95_intervals"] = p95 / interval;
  std::printf(
      "%s at %d fps: median %.1f ms (%.2f intervals), 95th percentile %.1f ms (%.2f intervals; "
      "target 1.5) over %zu frames; load %s\n",
      camera.name, camera.fps, median, median / interval, p95, p95 / interval, latencies.size(),
      Load().c_str());
  crossbar->Shutdown(nullptr);
  Pump();
  Crossbar::DestroyInstance();
}

BENCHMARK_CAPTURE(CameraToScreen, dv_25, Camera{"dv", "DVReplay.plugin", 25, 250})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CameraToScreen, raw_25, Camera{"raw", "SyntheticSource.plugin", 25, 1 << kBits})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CameraToScreen, raw_50, Camera{"raw", "SyntheticSource.plugin", 50, 1 << kBits})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A 1920 x 1080 offscreen screen unless the caller chose a platform.
  const fs::path config = Folder() / "screen.json";
  std::ofstream(config) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                        << R"( "dpi": 96, "dpr": 1}]})";
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
  yului::harness::EnsureTestApplication();
  qd::os::MonitorTable::Refresh();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qd::ui::ShutdownSurfaceManagers();
  fs::remove_all(Folder());
  return 0;
}

#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/UiQueue.h"
#include "capture/device/DeviceManager.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/testing/UiTestApplication.h"

namespace crossbartest {

using kelvra::mezzanine::Crossbar;

// What the crossbar tells its UI listeners, kept in order. The frame thread's
// notices come from another thread: everything is under one lock.
class UiRecorder : public Crossbar::CrossbarUIListener {
 public:
  struct Input {
    std::int32_t input;
    std::u16string name;
    bool operator==(const Input&) const = default;
  };

  void OnInputChanged(Crossbar*, std::int32_t input, std::u16string name) override {
    std::lock_guard hold(lock);
    inputs.push_back({input, name});
    events.push_back("input " + std::to_string(input) + " " + Utf8(name));
  }
  void OnCurrentClipChanged(Crossbar*, std::u16string path) override { Event("current " + Utf8(path)); }
  void OnPlayingClipChanged(Crossbar*, std::u16string path) override { Event("playing " + Utf8(path)); }
  void OnClipDurationChanged(Crossbar*, std::int64_t duration) override {
    Event("duration " + std::to_string(duration));
  }
  void OnFileAnalysisStarted(void* context) override { Analysis("started", context); }
  void OnFileAnalysisFinished(void* context) override { Analysis("finished", context); }
  void OnFileAnalysisStopped(void* context) override { Analysis("stopped", context); }

  // Every report above, and the lost inputs and device statuses, as text in
  // order; taken and cleared.
  std::vector<std::string> TakeEvents() {
    std::lock_guard hold(lock);
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
  }
  void OnVideoFormatChanged(Crossbar*, float width, float height, float) override {
    std::lock_guard hold(lock);
    formats.push_back({width, height});
  }
  void OnDeviceStarted(Crossbar*) override {
    std::lock_guard hold(lock);
    ++started;
  }
  void OnDeviceArrived(Crossbar*) override {
    std::lock_guard hold(lock);
    ++arrived;
  }
  void OnVideoInputLost(Crossbar*) override {
    std::lock_guard hold(lock);
    ++lost;
    events.push_back("lost");
  }
  void OnUnsupportedDevice(Crossbar*, std::int32_t id, std::int32_t kind) override {
    std::lock_guard hold(lock);
    unsupported.push_back({id, kind});
  }
  void OnDeviceStatus(Crossbar*, std::int32_t status) override {
    std::lock_guard hold(lock);
    statuses.push_back(status);
    events.push_back("status " + std::to_string(status));
  }

  std::mutex lock;
  std::vector<Input> inputs;
  std::vector<std::vector<float>> formats;
  int started = 0, arrived = 0, lost = 0;
  std::vector<std::vector<std::int32_t>> unsupported;
  std::vector<std::int32_t> statuses;
  std::vector<std::string> events;
  // The context the analysis reports are compared with.
  void* analysisContext = nullptr;

 private:
  static std::string Utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }
  void Event(std::string text) {
    std::lock_guard hold(lock);
    events.push_back(std::move(text));
  }
  void Analysis(const char* what, void* context) {
    Event(std::string(what) + (context == analysisContext ? " clip" : " other"));
  }
};

// A folder of stand-in cameras as the program installs them, and the
// settings file that says what they replay.
class CameraFolder {
 public:
  CameraFolder() : root_(kelvra::testkit::TempPath("cameras")) {
    namespace fs = std::filesystem;
    fs::create_directories(root_ + "/plugins/MK9/Kelvra");
    setenv("KELVRA_PLUGINS_DIR", (root_ + "/plugins").c_str(), 1);
    setenv("KELVRA_CAPTURE_SETTINGS", SettingsPath().c_str(), 1);
    trovan::device::SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
  }
  void Install(const std::string& name) const {
    std::filesystem::copy_file(std::string(KELVRA_CAPTURE_PLUGIN_DIR) + "/" + name + ".plugin",
                               root_ + "/plugins/MK9/Kelvra/" + name + ".plugin",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void WriteSettings(const std::string& text) const { kelvra::testkit::WriteFile(SettingsPath(), text); }
  std::string SettingsPath() const { return root_ + "/CapturePlugins.txt"; }
  // A PAL DV tape of `seconds` made by ffmpeg, shared by the test cases.
  static std::string Tape() {
    return kelvra::testkit::SharedFile("crossbar-tape.dv", [](const std::string& path) {
      return kelvra::testkit::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
          "sine=frequency=1000:sample_rate=48000 -ac 2 -t 1 -target pal-dv -f dv '" +
          path + "'");
    });
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

// Qt offscreen on the process clock (cameras run in real time), the crossbar
// made and taken down with the test.
class CrossbarFixture : public ::testing::Test {
 protected:
  CrossbarFixture() { yului::harness::EnsureTestApplication(); }
  ~CrossbarFixture() override {
    if (Crossbar* crossbar = Crossbar::Peek()) {
      crossbar->Shutdown(nullptr);
      Drain();
      Crossbar::DestroyInstance();
    }
    Drain();
    qd::ui::ShutdownSurfaceManagers();
  }

  Crossbar* Start() {
    // The program registers the still-image codecs before the crossbar starts.
    qd::imageio::RegisterImageIOClasses();
    Crossbar* crossbar = Crossbar::GetInstance();
    EXPECT_EQ(crossbar->Startup(nullptr, nullptr, nullptr, nullptr, nullptr, &ui, nullptr), 0);
    return crossbar;
  }

  // Runs the crossbar's delayed calls and the UI until `done` (real time:
  // the cameras deliver on their own threads), at most `ms`.
  bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (Crossbar* crossbar = Crossbar::Peek(); crossbar != nullptr && crossbar->GetDelayer() != nullptr)
        crossbar->GetDelayer()->RunPending();
      Drain();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Qt's events and the UI queue until both are empty.
  static void Drain() {
    base::UiQueue& queue = base::UiQueue::Get();
    for (int step = 0; step < 10000; ++step) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (queue.Drain() == 0 && queue.Pending() == 0) return;
    }
  }

  UiRecorder ui;
};

}  // namespace crossbartest

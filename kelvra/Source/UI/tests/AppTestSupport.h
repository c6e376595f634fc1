#pragma once
// What the application object's tests share: folders of their own, and the
// program's services with every call recorded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/ProductionAppServices.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui::testsupport {

// A path in a folder of this test case alone. The temporary folder is the
// process's: ctest runs each case in a process of its own, but the program
// run whole runs every case in one, and no case may read what an earlier
// one left there.
inline std::string CasePath(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder = info ? std::string(info->test_suite_name()) + "." + info->name() : "case";
  return testkit::TempPath(folder + "/" + name);
}

// PAL DV video with a 1 kHz tone in an AVI, `seconds` long, made once by
// ffmpeg under `name` and shared by every case that asks for it; "" when
// ffmpeg could not make it.
inline std::string FfmpegDvAvi(const std::string& name, const std::string& seconds) {
  return testkit::SharedFile(name, [&](const std::string& path) {
    return testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000 -ac 2 -t " +
        seconds + " -target pal-dv -c:v dvvideo -c:a pcm_s16le -f avi '" + path + "'");
  });
}

// The preferences and documents folders of this test case alone (test cases
// of one program run side by side).
struct AppHome {
  std::string prefs = CasePath("prefs");
  std::string docs = CasePath("docs");
  std::string package = CasePath("package");
  AppHome() {
    for (const std::string& dir : {prefs, docs, package}) std::filesystem::create_directories(dir);
    setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
    setenv("KELVRA_DOCS_DIR", docs.c_str(), 1);
  }
  std::string PreferencesFile() const { return prefs + "/AppPropsKelv.xml"; }
};

// The running program's services, each call recorded by name. `before`
// runs a check when a call of that name arrives, so a test can look at the
// application's state at that point of the start-up or shut-down.
class RecordingServices : public ProductionAppServices {
 public:
  explicit RecordingServices(std::string packageDir) : packageDir_(std::move(packageDir)) {
    SetObserver([this](std::string_view call) {
      calls.emplace_back(call);
      if (auto it = before.find(std::string(call)); it != before.end()) it->second();
    });
  }

  std::vector<std::string> calls;
  std::map<std::string, std::function<void()>> before;
  bool frameworkFails = false;
  bool screenSaverActive = true;
  bool scriptParser = true;

  std::u16string PackageDir() override {
    ProductionAppServices::PackageDir();
    return yulcore::ToUTF16(packageDir_);
  }
  bool FrameworkInitApplication(const std::function<bool()>& frameworkInit) override {
    const bool ok = ProductionAppServices::FrameworkInitApplication(frameworkInit);
    return ok && !frameworkFails;
  }
  bool ScreenSaverOff() override {
    ProductionAppServices::ScreenSaverOff();
    return screenSaverActive;
  }
  bool ScriptParserCreate(qd::ctrl::CallBackDelayer* delayer) override {
    ProductionAppServices::ScriptParserCreate(delayer);
    return scriptParser;
  }

 private:
  std::string packageDir_;
};

// The services the menus, commands and events ask, answering as a test
// sets them (the project operations too, which the running program's
// services hand to the application); every call is still recorded by name,
// and the arguments that matter are kept.
class FakeServices : public RecordingServices {
 public:
  using RecordingServices::RecordingServices;

  App* app = nullptr;
  // Project operations: their results; a success opens a project.
  bool newProjectResult = true, openDialogResult = true, openResult = true;
  std::vector<std::u16string> opened;
  bool NewProjectWithDialog() override {
    return Project(AppServices::NewProjectWithDialog(), newProjectResult);
  }
  bool OpenProjectWithDialog() override {
    return Project(AppServices::OpenProjectWithDialog(), openDialogResult);
  }
  bool OpenProject(const std::u16string& path) override {
    opened.push_back(path);
    AppServices::OpenProject(path);
    // The open project closes first.
    if (app) app->SetProjectOpen(openResult);
    return openResult;
  }
  // The Project panel and its selection.
  bool clipListPanel = false, selectionHasMedia = false, mediaPresent = false, timestamped = false;
  int selectedClips = 0;
  std::uint32_t clipAddCounter = 0;
  bool HasClipListPanel() override { return clipListPanel; }
  // The camera date and time dialog's own tests run it.
  void RunCameraOffsetDialog(std::string& offset) override { AppServices::RunCameraOffsetDialog(offset); }
  int CountSelectedClips(bool) override { return selectedClips; }
  bool SelectionHasMedia(bool testMedia) override { return testMedia ? mediaPresent : selectionHasMedia; }
  bool SelectionHasTimestampedPlaceholder() override { return timestamped; }
  std::uint32_t GetClipAddCounter() override { return clipAddCounter; }
  std::vector<bool> shotListExports;
  void ExportShotList(bool selectedOnly) override {
    AppServices::ExportShotList(selectedOnly);
    shotListExports.push_back(selectedOnly);
  }
  void ExportSubproject() override { AppServices::ExportSubproject(); }
  void SaveClipsOnDeactivate() override { AppServices::SaveClipsOnDeactivate(); }
  int SubprojectSavesInProgress() override { return subprojectSaves; }
  int subprojectSaves = 0;
  std::vector<std::u16string> scripts;
  void ImportScriptFile(const std::u16string& path) override {
    RecordingServices::ImportScriptFile(path);
    scripts.push_back(path);
  }
  // Recording: the recorder's stop requests as (the application's
  // recording trigger, immediately).
  std::vector<std::pair<std::uint32_t, bool>> stops;
  void StopRecorder(bool immediately) override {
    RecordingServices::StopRecorder(immediately);
    stops.emplace_back(app != nullptr ? app->recordingStopReason : 0u, immediately);
  }
  // The crossbar.
  bool liveActive = false, playerActive = false;
  std::int32_t selectedInput = 0;
  std::u16string deviceName;
  std::vector<bool> mutes;
  std::vector<std::pair<std::string, std::uint32_t>> analysisRequests;
  bool IsLiveSourceActive() override { return liveActive; }
  bool IsPlayerSourceActive() override { return playerActive; }
  bool HasActiveSource() override { return liveActive || playerActive; }
  std::int32_t GetSelectedInput() override { return selectedInput; }
  bool GetSelectedDeviceName(std::u16string& name) override {
    name = deviceName;
    return !deviceName.empty();
  }
  void SetAudioMute(bool mute) override {
    RecordingServices::SetAudioMute(mute);
    mutes.push_back(mute);
  }
  // The crossbar's audio peak analysis: the time it reached and the entry
  // at a time.
  std::int64_t analysedAudioTime = 0;
  std::function<std::uint32_t(bool live, std::int64_t time)> peakEntryAt;
  std::int64_t GetAnalysedAudioTime(bool) override { return analysedAudioTime; }
  std::uint32_t GetAudioPeakEntryAt(bool live, std::int64_t time) override {
    return peakEntryAt ? peakEntryAt(live, time) : 0;
  }
  void AddAudioAnalysisRequest(std::uint32_t bits) override {
    RecordingServices::AddAudioAnalysisRequest(bits);
    analysisRequests.emplace_back("add", bits);
  }
  void RemoveAudioAnalysisRequest(std::uint32_t bits) override {
    RecordingServices::RemoveAudioAnalysisRequest(bits);
    analysisRequests.emplace_back("remove", bits);
  }
  // Clips found by path or by analysis context.
  std::map<std::u16string, CClipInfoPtr> clipsByPath;
  CClipInfoPtr FindClipByPath(const std::u16string& path) override {
    auto it = clipsByPath.find(path);
    return it == clipsByPath.end() ? nullptr : it->second;
  }
  // Free disk space.
  std::uint64_t freeBytes = std::uint64_t{1} << 40;
  std::uint64_t FreeDiskSpace(const std::u16string&, bool* ok) override {
    if (ok) *ok = true;
    return freeBytes;
  }

 private:
  bool Project(bool, bool result) {
    if (result && app) app->SetProjectOpen(true);
    return result;
  }
};

// The names of the recorded calls from `first` on (all when empty).
inline std::vector<std::string> CallsFrom(const std::vector<std::string>& calls, const std::string& first) {
  auto it = first.empty() ? calls.begin() : std::find(calls.begin(), calls.end(), first);
  return {it, calls.end()};
}

// The status-line texts the application shows, in order.
struct StatusTexts : UserNotificationsUIListener {
  std::vector<std::u16string> shown;
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    shown.push_back(current->Text());
  }
  bool Seen(const std::u16string& text) const {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::u16string& s) { return s.find(text) != std::u16string::npos; });
  }
  // Lets the status line deliver until `text` (a part of it) is shown. Its
  // thread runs beside the test: each step of the clock gives it a moment of
  // real time to catch up.
  bool WaitFor(yului::harness::UiPump& pump, const std::u16string& text) {
    for (int step = 0; step < 3000 && !Seen(text); ++step) {
      pump.Advance(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Seen(text);
  }
};

// What the recording listeners hear.
struct RecordingEvents : RecordingUIListener {
  int started = 0, stopped = 0;
  std::vector<std::int32_t> failures;
  void RecordingStarted(App*, std::uint32_t) override { ++started; }
  void RecordingStopped(App*) override { ++stopped; }
  void RecordingFailed(App*, std::int32_t result) override { failures.push_back(result); }
  void FramesDropped(App*, std::uint32_t total) override { dropped = total; }
  std::uint32_t dropped = 0;  // the last count the record controls were told
};

// Qt's events, the UI queue and the application's idle pass, on the real
// clock (a camera plug-in paces itself by it), until `done` holds; false
// when `ms` passed first.
inline bool RunAppUntil(App& app, const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    base::UiQueue::Get().Drain();
    app.RunIdlePass();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Twenty seconds of PAL DV with a 1 kHz tone, made once by ffmpeg and shared
// by the cases that record from the DV replay camera.
inline std::string PalDvTape() {
  return testkit::SharedFile("app-recording-tape.dv", [](const std::string& path) {
    return testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000 -ac 2 -t 20 -target pal-dv -f dv '" +
        path + "'");
  });
}

#ifdef KELVRA_PROGRAM
// The interpretation rules the program installs, in the plug-ins folder
// `plugins`: the pixel aspects of frame sizes whose files name none.
inline void InstallInterpretationRules(const std::string& plugins) {
  const std::string rules = "en_US/Interpretation Rules.txt";
  const std::string installed = std::filesystem::path(KELVRA_PROGRAM).parent_path().string() + "/plugins/";
  std::filesystem::create_directories(plugins + "/en_US");
  std::filesystem::copy_file(installed + rules, plugins + "/" + rules,
                             std::filesystem::copy_options::overwrite_existing);
}

// The shell lines of a walk that start the program in its X server on
// `project`, its folders under `dir` (its output in dir/program.out), and
// wait for its main window: $program is its process, $window the window.
inline std::string ProgramStartLines(const std::string& dir, const std::string& plugins,
                                     const std::string& project) {
  using testkit::Quote;
  return "set -u\nenv KELVRA_RUNTIME_DIR=" + Quote(dir + "/runtime") +
         " KELVRA_PREFS_DIR=" + Quote(dir + "/prefs") + " KELVRA_DOCS_DIR=" + Quote(dir + "/docs") +
         " KELVRA_PLUGINS_DIR=" + Quote(plugins) + " QT_QPA_PLATFORM=xcb " + Quote(KELVRA_PROGRAM) + " " +
         Quote(project) + " > " + Quote(dir + "/program.out") +
         " 2>&1 &\n"
         "program=$!\n" +
         testkit::WaitForWindowLine("window", "^Vostrel Kelvra - ", 120) +
         "echo \"window=$window\"\n"
         "sleep 3\n";
}

// The program's AVI and QuickTime importers, as installed, in the plug-ins
// folder `plugins`: the application opens the takes it records through them.
inline void InstallImporters(const std::string& plugins) {
  const std::string installed = std::filesystem::path(KELVRA_PROGRAM).parent_path().string() + "/plugins";
  std::filesystem::create_directories(plugins);
  for (const char* importer : {"avireader.cvm", "movreader.cvm"})
    if (std::filesystem::exists(installed + "/" + importer))
      std::filesystem::copy_file(installed + "/" + importer, plugins + "/" + importer,
                                 std::filesystem::copy_options::overwrite_existing);
  InstallInterpretationRules(plugins);
}

// The camera plug-in `plugin` (a file installed beside the program, or none
// when empty) as the only one the program finds, with `settings` as its
// settings file; the program's importers come with it.
inline void InstallCamera(const AppHome& home, const std::string& plugin, const std::string& settings) {
  const std::string plugins = home.prefs + "/plugins";
  std::filesystem::create_directories(plugins + "/MK9/Kelvra");
  const std::string installed = std::filesystem::path(KELVRA_PROGRAM).parent_path().string() + "/plugins";
  if (!plugin.empty())
    std::filesystem::copy_file(installed + "/MK9/Kelvra/" + plugin, plugins + "/MK9/Kelvra/" + plugin);
  InstallImporters(plugins);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  const std::string file = home.prefs + "/CapturePlugins.txt";
  testkit::WriteFile(file, settings);
  setenv("KELVRA_CAPTURE_SETTINGS", file.c_str(), 1);
}
#endif

}  // namespace kelvra::ui::testsupport

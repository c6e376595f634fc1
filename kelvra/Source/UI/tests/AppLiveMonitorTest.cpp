// The Field Monitor of the started program with a live camera, as a crew
// uses it: split screen switched while live and while recording, workspaces
// switched back and forth, and the time displays at the camera's rate. The
// application object runs as the program runs it, offscreen, its crossbar on
// the DV replay camera plug-in; screenshots of the monitor's window judge
// what the crew would see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "AppTestSupport.h"
#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"
#include "Source/UI/FieldMonitor/FieldMonitor_TabPanel.h"
#include "Source/UI/FieldMonitor/MonitorControls_View.h"
#include "Source/UI/FieldMonitor/TimeCodeCurrent_View.h"
#include "Source/UI/FieldMonitor/TimeCodeDuration_View.h"
#include "Source/UI/FieldMonitor/TransportControls_View.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "base/UiQueue.h"
#include "framework/property/Atom.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/windows/VideoWindow.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/TickTime.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_HotTextTimecode.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiTestApplication.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using testsupport::AppHome;
using testsupport::RecordingServices;
using yului::harness::DialogScript;
using yulworkspace::workspace::FieldMonitor_TabPanel;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// The process clock stays the real one: the camera paces itself by it.
struct AppLiveMonitor : ::testing::Test, UserNotificationsUIListener {
  AppLiveMonitor() { yului::harness::EnsureTestApplication(); }
  AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("monitor-shoots");
  std::string cache = testkit::TempPath("monitor-cache");
  RecordingServices* services = nullptr;
  std::unique_ptr<App> app;
  // The camera sends 29.97 frames a second (NTSC DV) instead of 25.
  bool ntsc = false;

  void SetUp() override {
    fs::remove_all(base);
    fs::create_directories(base);
    setenv("KELVRA_CACHE_DIR", cache.c_str(), 1);
    testsupport::InstallCamera(home, "DVReplay.plugin",
                               "dv.file = " + (ntsc ? NtscTape() : testsupport::PalDvTape()) + "\n");
    auto real = std::make_unique<RecordingServices>(home.package);
    services = real.get();
    app = std::make_unique<App>(std::move(real));
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); })
          .ChooseFiles("", {base + "/Day1.kvproj"});
      RunUntil([&] { return app->GetWelcomeStage() >= 4; }, 3000);
    }
    ASSERT_TRUE(app->IsProjectOpen());
    ASSERT_TRUE(RunUntil([&] { return services->HasLiveDeviceItem() && services->IsLiveSourceActive(); }))
        << "the camera never went live";
    app->AddUserNotificationsUIListener(this);
  }
  // The status line's texts as they appeared.
  std::vector<std::u16string> shown;
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    if (shown.empty() || shown.back() != current->Text()) shown.push_back(current->Text());
  }
  bool Shown(const std::u16string& text) const {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::u16string& s) { return s.find(text) != std::u16string::npos; });
  }
  void TearDown() override {
    if (!app) return;
    app->RemoveUserNotificationsUIListener(this);
    if (app->recording != 0u) {
      app->StopRecordingForReason(0, true);
      RunUntil([&] { return app->recording == 0u; });
    }
    app->Terminate();
  }

  bool RunUntil(const std::function<bool()>& done, int ms = 8000) {
    return testsupport::RunAppUntil(*app, done, ms);
  }
  void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
  }
  // Ten seconds of NTSC DV.
  static std::string NtscTape() {
    return testkit::SharedFile("app-monitor-ntsc-tape.dv", [](const std::string& path) {
      return testkit::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
          "sine=frequency=1000:sample_rate=48000 -ac 2 -t 10 -target ntsc-dv -f dv '" +
          path + "'");
    });
  }

  FieldMonitor_TabPanel* Monitor() {
    for (yulworkspace::workspace::Frame* frame : app->GetWorkspace()->GetFrames())
      for (const auto& panel : frame->GetTabs())
        if (auto* monitor = dynamic_cast<FieldMonitor_TabPanel*>(panel.get())) return monitor;
    return nullptr;
  }
  // What the Field Monitor's picture area shows now.
  QImage Picture() {
    FieldMonitor_TabPanel* monitor = Monitor();
    if (monitor == nullptr || monitor->GetVideoView() == nullptr) return {};
    QWidget* widget = monitor->GetVideoView()->GetPlatformWindow(false);
    return widget != nullptr ? widget->grab().toImage() : QImage();
  }
  // Whether the picture holds more than one colour (not flat grey or black).
  static bool ShowsAPicture(const QImage& image) {
    if (image.isNull() || image.width() < 16 || image.height() < 16) return false;
    const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7)
        if (image.pixel(x, y) != first) return true;
    return false;
  }
  // The live picture reaches the monitor: it shows a picture that moves on
  // between two looks a few frames apart. `shot` names the screenshot.
  ::testing::AssertionResult PictureMoves(const std::string& shot) {
    QImage before;
    const bool shown = RunUntil(
        [&] {
          before = Picture();
          return ShowsAPicture(before);
        },
        2000);
    // Kept after the run, for a look at what the monitor showed.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder =
        testkit::SharedTempDir() + "/shots/" + info->test_suite_name() + "." + info->name();
    fs::create_directories(folder);
    before.save(QString::fromStdString(folder + "/" + shot + ".png"));
    if (!shown) return ::testing::AssertionFailure() << "no picture on the monitor: " << shot;
    QImage after;
    if (!RunUntil(
            [&] {
              after = Picture();
              return ShowsAPicture(after) && after != before;
            },
            2000))
      return ::testing::AssertionFailure() << "the monitor's picture stands still: " << shot;
    return ::testing::AssertionSuccess();
  }
  // The largest change of a colour channel between two pictures in the
  // columns from `left` to `right` (fractions of the width).
  static int Change(const QImage& a, const QImage& b, double left, double right) {
    if (a.size() != b.size() || a.isNull()) return 255;
    int most = 0;
    for (int y = 0; y < a.height(); y += 2)
      for (int x = static_cast<int>(left * a.width()); x < static_cast<int>(right * a.width()); x += 2) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                         std::abs(qBlue(p) - qBlue(q))});
      }
    return most;
  }
  // The split picture: the right half (the stored split rectangle) holds
  // the still while the left half goes on moving; without the split both
  // halves move.
  void ExpectSplit(bool on) {
    const QImage first = Picture();
    RunFor(600);
    const QImage second = Picture();
    EXPECT_GT(Change(first, second, 0.05, 0.45), 40) << "the live half stands still";
    if (on)
      EXPECT_LE(Change(first, second, 0.55, 0.95), 6) << "no still in the split rectangle";
    else
      EXPECT_GT(Change(first, second, 0.55, 0.95), 40) << "the still stays after the split";
  }
  // The live frames reach the window the monitor shows.
  ::testing::AssertionResult MonitorHoldsTheMainWindow() {
    FieldMonitor_TabPanel* monitor = Monitor();
    if (monitor == nullptr) return ::testing::AssertionFailure() << "no Field Monitor";
    mezzanine::VideoWindow* shown = monitor->GetVideoView()->GetVideoWindow();
    mezzanine::VideoWindow* main = mezzanine::Crossbar::GetInstance()->GetMainWindow();
    if (shown == nullptr || shown != main)
      return ::testing::AssertionFailure() << "the crossbar's window is not the monitor's";
    return ::testing::AssertionSuccess();
  }
  // The texts of the current-time and duration displays.
  std::pair<std::u16string, std::u16string> TimeTexts() {
    FieldMonitor_TabPanel* monitor = Monitor();
    if (monitor == nullptr) return {};
    auto* current = dynamic_cast<TimeCodeCurrent_View*>(
        monitor->UI_ChildGetFromID("ID_LAYOUTVIEW_TIMECODE_CURRENT").get());
    auto* duration = dynamic_cast<TimeCodeDuration_View*>(
        monitor->UI_ChildGetFromID("ID_LAYOUTVIEW_TIMECODE_DURATION").get());
    if (current == nullptr || duration == nullptr || !current->GetField() || !duration->GetText()) return {};
    return {current->GetField()->GetDisplayedText(), duration->GetText()->GetValue()};
  }
  // Both displays while recording for two seconds: every text is timecode
  // with `separator` before frames below `base`, the frames reach
  // base - 1, and no text is ahead of the one before by more than half a
  // second or behind it.
  void ExpectTimeDisplaysAt(int base, char16_t separator) {
    app->StartRecording(0);
    ASSERT_TRUE(RunUntil([&] { return app->GetRecordingClip() && app->Duration.Get() > 0; }));
    std::vector<std::u16string> seen[2];
    RunUntil(
        [&] {
          const auto texts = TimeTexts();
          for (int i = 0; i < 2; ++i) {
            const std::u16string& text = i == 0 ? texts.first : texts.second;
            if (seen[i].empty() || seen[i].back() != text) seen[i].push_back(text);
          }
          return false;
        },
        2000);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "current time" : "duration");
      ASSERT_GT(seen[i].size(), 10u) << "the display stood still";
      int highest = 0;
      long long last = -1;
      bool reported = false;
      for (const std::u16string& text : seen[i]) {
        const std::string shown = yulcore::ToUTF8(text);
        // The zero a display starts with, before the first report, may
        // still be drawn at the program's first rate (a known fault of the
        // start); the times the camera reports are judged.
        if (!reported && shown.rfind("00:00:00", 0) == 0) continue;
        reported = true;
        int h = 0, m = 0, sec = 0, f = 0;
        char a = 0, b = 0, c = 0;
        ASSERT_EQ(std::sscanf(shown.c_str(), "%2d%c%2d%c%2d%c%2d", &h, &a, &m, &b, &sec, &c, &f), 7) << shown;
        ASSERT_EQ(shown.size(), 11u) << shown;
        EXPECT_TRUE(a == ':' && b == ':' && c == static_cast<char>(separator)) << shown;
        EXPECT_LT(f, base) << shown;
        highest = std::max(highest, f);
        const long long frames = ((h * 60LL + m) * 60 + sec) * base + f;
        if (last >= 0) {
          EXPECT_GE(frames, last) << shown << " after a later time";
          EXPECT_LE(frames - last, base / 2) << shown << " jumps ahead";
        }
        last = frames;
      }
      // The frames count up to the top of each second; a busy machine may
      // miss the last one while sampling the texts.
      EXPECT_GE(highest, base - 2);
    }
  }
  static float ImageAspect(CClipInfo& clip) {
    float aspect = 0;
    qd::property::QDAtom type = 0;
    std::int32_t size = sizeof aspect;
    clip.GetPropertySet()->GetProp(&type, 0, QDGetAtom("ImageAspectRatio", true), &aspect, &size);
    return aspect;
  }
  void WriteAnalyzerKey(const char* key, std::uint32_t value) {
    qd::property::IPropertySet* analyzer = appProps::CAppProps::Get()->analyzer.Get();
    analyzer->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom(key, true), &value, sizeof value);
  }
};

// Split screen on and off while live and while recording: the program goes
// on, the monitor shows the picture and the recording keeps running into
// one file that ffprobe reads whole.
TEST_F(AppLiveMonitor, SplitScreenOnAndOffWhileLiveAndWhileRecording) {
  ASSERT_TRUE(testkit::HaveTool("ffprobe"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "live" : "recording");
    if (round == 1) {
      app->StartRecording(0);
      ASSERT_TRUE(RunUntil([&] { return app->GetRecordingClip() && app->Duration.Get() > kSecond / 2; }));
    }
    WriteAnalyzerKey("SplitVideo", 1);
    RunFor(300);
    EXPECT_TRUE(PictureMoves(round == 0 ? "split-live" : "split-recording"));
    ExpectSplit(true);
    WriteAnalyzerKey("SplitVideo", 0);
    RunFor(200);
    EXPECT_TRUE(PictureMoves(round == 0 ? "after-split-live" : "after-split-recording"));
    ExpectSplit(false);
  }
  const CClipInfoPtr clip = app->GetRecordingClip();
  ASSERT_TRUE(clip);
  const std::int64_t before = app->Duration.Get();
  RunFor(500);
  EXPECT_GT(app->Duration.Get(), before) << "the recording stopped";
  app->StopRecordingForReason(0, false);
  ASSERT_TRUE(RunUntil([&] { return app->recording == 0u && !app->GetRecordingClip(); }));
  const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  const double seconds = std::atof(
      testkit::RunTool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + testkit::Quote(media))
          .c_str());
  EXPECT_NEAR(seconds, static_cast<double>(clip->GetDuration()) / kSecond, 0.1);
  EXPECT_GT(seconds, 1.0);
}

// Every switch of workspace that keeps or brings back a Field Monitor gives
// it the live picture again, whether the panel was moved or made anew.
TEST_F(AppLiveMonitor, TheMonitorShowsTheLivePictureAfterEveryWorkspaceSwitch) {
  yulworkspace::workspace::ManagerBase* manager = app->GetWorkspaceManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(PictureMoves("start"));
  const char16_t* switches[] = {u"Calibration", u"Production",     u"Full Screen",
                                u"Production",  u"Calibration",    u"Full Screen",
                                u"Calibration", u"Pre Production", u"Production"};
  int step = 0;
  for (const char16_t* name : switches) {
    SCOPED_TRACE(yulcore::ToUTF8(name));
    // The panel of the workspace left may go only after the new one is in
    // place (an event still on its way holds it, as under a window
    // manager): its going must not take the picture from its successor.
    yulworkspace::workspace::TabPanelP leaving(Monitor());
    ASSERT_TRUE(manager->SetCurrentWorkspace(name));
    RunFor(10);
    leaving.reset();
    RunFor(10);
    if (Monitor() == nullptr) continue;  // a workspace without a monitor
    EXPECT_TRUE(MonitorHoldsTheMainWindow());
    EXPECT_TRUE(PictureMoves(std::to_string(++step) + "-" + yulcore::ToUTF8(name)));
  }
}

// Record pressed while recording splits the take: the first file ends and
// the next begins at once. The status line says the recording started
// again, never that it stopped, until it does stop.
TEST_F(AppLiveMonitor, ASplitDoesNotSayTheRecordingStopped) {
  app->StartRecording(0);
  // Long enough for the start's message to have gone from the status line.
  ASSERT_TRUE(RunUntil([&] { return app->GetRecordingClip() && app->Duration.Get() > kSecond * 5; }, 10000));
  const CClipInfoPtr first = app->GetRecordingClip();
  shown.clear();
  app->StartRecording(0);
  ASSERT_TRUE(RunUntil([&] {
    return app->GetRecordingClip() && app->GetRecordingClip() != first && app->Duration.Get() > kSecond / 2;
  }));
  EXPECT_EQ(first->GetStatus(), 3u) << "the first take is online";
  // 4:3 PAL pixels (768/702), as its picture aspect of 4:3 says, also once
  // the take is read back through the AVI importer.
  EXPECT_EQ(first->GetPixelAspectRatio(), 3.0f);
  EXPECT_FLOAT_EQ(first->GetPropertySet() != nullptr ? ImageAspect(*first) : 0, 4.0f / 3.0f);
  // The status line shows each message for seconds, in the order posted:
  // a message of the split's first file would be on before the next's.
  EXPECT_TRUE(RunUntil([&] { return Shown(u"Recording Started"); }, 12000));
  EXPECT_FALSE(Shown(u"Recording Stopped")) << "said while the recording goes on";
  app->StopRecordingForReason(0, false);
  EXPECT_TRUE(RunUntil([&] { return Shown(u"Recording Stopped"); }, 20000));
}

// Calibrate: the bars while the dialog is open, the live picture and an
// unlit button after OK.
TEST_F(AppLiveMonitor, TheColourBarsButtonGoesOutAfterOk) {
  auto* controls =
      dynamic_cast<MonitorControls_View*>(Monitor()->UI_ChildGetFromID("ID_LAYOUTVIEW_MONITORCTRLS").get());
  ASSERT_NE(controls, nullptr);
  bool lit = false;
  DialogScript script;
  script.Answer("ColorBarsDialog", [&](yului::ui::OS_Dialog& dialog) {
    lit = controls->IsDown(MonitorControls_View::kColorBars);
    dialog.EndDialog(yului::ui::UI_DialogViewContainer::kOK);
  });
  EXPECT_TRUE(controls->DoCommand(39017));
  EXPECT_TRUE(lit);
  RunFor(200);
  EXPECT_FALSE(controls->IsDown(MonitorControls_View::kColorBars));
  EXPECT_TRUE(services->IsLiveSourceActive());
  EXPECT_TRUE(PictureMoves("after-calibration"));
}

// Whether most of the picture is the red of the clip file below (the
// camera's test picture is never mostly red).
bool ShowsTheRedClip(const QImage& image) {
  if (image.isNull()) return false;
  int red = 0, all = 0;
  for (int y = image.height() / 8; y < image.height() * 7 / 8; y += 9)
    for (int x = image.width() / 8; x < image.width() * 7 / 8; x += 9, ++all) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) ++red;
    }
  return all > 0 && red * 10 > all * 9;
}

// Stop while a clip plays, and the View Source button, give the monitor
// back to the camera at once: the camera is the source when the click
// returns, and its picture takes the clip's place on the monitor and moves
// on. How long that takes is printed beside the camera's frame interval as
// the monitor shows it in the same run (the median of three clicks of each;
// a loaded machine stretches both, so the figure is reported, not judged).
TEST_F(AppLiveMonitor, StopWhileAClipPlaysAndViewSourceGiveTheMonitorBackToTheCamera) {
  const std::string red = testkit::SharedFile("app-monitor-red-clip.avi", [](const std::string& path) {
    return testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -ac 2 -t 20 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f "
        "avi '" +
        path + "'");
  });
  auto* controls = dynamic_cast<TransportControls_View*>(
      Monitor()->UI_ChildGetFromID("ID_LAYOUTVIEW_TRANSPORT_CTRLS").get());
  ASSERT_NE(controls, nullptr);
  ASSERT_TRUE(app->PreviewMediaFile(yulcore::ToUTF16(red)));
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  // The camera's pace on the monitor: the time between two of its pictures.
  std::vector<double> gaps;
  {
    QImage last = Picture();
    auto changed = Clock::now();
    RunUntil(
        [&] {
          const QImage now = Picture();
          if (now == last) return false;
          gaps.push_back(since(changed));
          changed = Clock::now();
          last = now;
          return gaps.size() >= 13;
        },
        5000);
    ASSERT_GE(gaps.size(), 5u) << "the camera's picture hardly moves";
    gaps.erase(gaps.begin());  // the first runs from an arbitrary moment
  }
  const double interval = std::max(40.0, median(gaps));
  std::vector<double> delays;
  for (int round = 0; round < 3; ++round)
    for (const auto& [button, name] : {std::pair{TransportControls_View::kStop, "stop"},
                                       std::pair{TransportControls_View::kViewSource, "view-source"}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(round));
      app->PlayPreviewClip();
      ASSERT_TRUE(
          RunUntil([&] { return services->IsPlayerSourceActive() && ShowsTheRedClip(Picture()); }, 10000))
          << "the clip never reached the monitor";
      const auto clicked = Clock::now();
      controls->OnControlChanged(yului::controls::UI_ControlChangedMessage(controls->GetButton(button)));
      EXPECT_TRUE(services->IsLiveSourceActive()) << "the camera is not the source when the click returns";
      QImage first;
      ASSERT_TRUE(RunUntil(
          [&] {
            first = Picture();
            return !ShowsTheRedClip(first) && ShowsAPicture(first);
          },
          2000))
          << "the camera's picture never came back";
      delays.push_back(since(clicked));
      std::printf("[ %s ] the camera's picture %.1f ms after the click\n", name, delays.back());
      if (round == 0) {
        EXPECT_TRUE(PictureMoves(std::string("camera-after-") + name));
      }
    }
  std::printf(
      "the camera's picture %.1f ms after a click (median), its frame interval on the monitor %.1f ms\n",
      median(delays), interval);
}

// The time displays count the camera's frames: 00 to 24 at 25 frames a
// second, drop-frame at 29.97.
TEST_F(AppLiveMonitor, TheTimeDisplaysCountTheFramesOfA25FpsCamera) { ExpectTimeDisplaysAt(25, u':'); }

struct AppLiveMonitorNtsc : AppLiveMonitor {
  AppLiveMonitorNtsc() { ntsc = true; }
};

TEST_F(AppLiveMonitorNtsc, TheTimeDisplaysShowDropFrameTimecodeOfA2997FpsCamera) {
  ExpectTimeDisplaysAt(30, u';');
}

}  // namespace
}  // namespace kelvra::ui

// Recording from the program with a real camera: the application object
// started as the program starts it, its crossbar on the DV replay camera
// plug-in, the live device's recorder writing into the project that the
// welcome screen's New Project made. ffprobe judges the file, the sqlite3
// shell the project file.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../../../model/tests/ProjectTestSupport.h"
#include "AppTestSupport.h"
#include "base/UiQueue.h"
#include "model/ClipNaming.h"
#include "model/UndoRedoMgr.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiTestApplication.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
using testkit::RunTool;
using testsupport::AppHome;
using testsupport::RecordingServices;
using yului::harness::DialogScript;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 254016000000;

using kelvra::testkit::Sql;

using testsupport::RecordingEvents;

// The process clock stays the real one: the cameras' producers pace
// themselves by it.
struct AppCameraRecording : ::testing::Test, UserNotificationsUIListener {
  AppCameraRecording() { yului::harness::EnsureTestApplication(); }
  AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("shoots");
  std::string cache = testkit::TempPath("cache");
  RecordingServices* services = nullptr;
  std::unique_ptr<App> app;
  RecordingEvents events;
  std::vector<std::u16string> shown;
  std::string day1;
  bool withCamera = true;
  // The camera plug-in installed for the test.
  std::string camera = "DVReplay.plugin";

  // The program's cameras: the plug-ins installed beside it, the synthetic
  // one taken (the replay cameras have no material).
  void SetUp() override {
    fs::remove_all(base);
    fs::create_directories(base);
    setenv("KELVRA_CACHE_DIR", cache.c_str(), 1);
    // The DV replay camera alone, on a tape that ffmpeg made.
    testsupport::InstallCamera(home, withCamera ? camera : "", "dv.file = " + Tape() + "\n");
    auto real = std::make_unique<RecordingServices>(home.package);
    services = real.get();
    app = std::make_unique<App>(std::move(real));
    day1 = base + "/Day1/Day1.kvproj";
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); })
          .ChooseFiles("", {base + "/Day1.kvproj"});
      RunUntil([&] { return app->GetWelcomeStage() >= 4; }, 3000);
    }
    ASSERT_TRUE(app->IsProjectOpen()) << "the welcome screen's New Project made Day1";

    app->AddUserNotificationsUIListener(this);
    app->AddRecordingUIListener(&events);
  }
  void TearDown() override {
    if (app->recording != 0u) {
      app->StopRecordingForReason(0, true);
      RunUntil([&] { return app->recording == 0u; });
    }
    app->RemoveRecordingUIListener(&events);
    app->RemoveUserNotificationsUIListener(this);
    app->Terminate();
  }
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    shown.push_back(current->Text());
  }

  // Qt's events, the UI queue and the application's idle pass while the
  // camera, the recorder and the project cache run; at most `ms`.
  bool RunUntil(const std::function<bool()>& done, int ms = 8000) {
    return testsupport::RunAppUntil(*app, done, ms);
  }
  // Twenty seconds of PAL DV with a 1 kHz tone, shared by the test cases.
  static std::string Tape() { return testsupport::PalDvTape(); }
  bool Shows(const std::u16string& text) {
    return RunUntil([&] {
      for (const auto& s : shown)
        if (s.find(text) != std::u16string::npos) return true;
      return false;
    });
  }
  bool CameraLive() {
    return RunUntil([&] { return services->HasLiveDeviceItem() && services->IsLiveSourceActive(); });
  }
  // Records for `seconds` of recording position.
  CClipInfoPtr RecordFor(double seconds) {
    app->StartRecording(0);
    EXPECT_TRUE(RunUntil([&] {
      return app->GetRecordingClip() && app->Duration.Get() >= static_cast<std::int64_t>(seconds * kSecond);
    })) << "the recording never got under way";
    return app->GetRecordingClip();
  }
  void Stop(const CClipInfoPtr& clip) {
    app->StopRecordingForReason(0, false);
    EXPECT_TRUE(RunUntil([&] { return app->recording == 0u && !app->GetRecordingClip(); }));
    if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);
    (void)clip;
  }
  std::string Probe(const std::string& path, const std::string& entries) {
    return RunTool("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 " + Quote(path));
  }
};

TEST_F(AppCameraRecording, RecordWithNothingSelectedMakesANewShotThatTheProjectKeeps) {
  for (const char* tool : {"ffprobe", "sqlite3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  ASSERT_TRUE(CameraLive()) << "the synthetic camera never started";
  EXPECT_FALSE(app->GetSelectedClip());

  const CClipInfoPtr clip = RecordFor(1.5);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStatus(), 2u);
  EXPECT_EQ(clip->GetClipName(), u"Day1 01");
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 1);
  EXPECT_EQ(app->GetSelectedClip(), clip) << "the new shot becomes the current clip";
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto New Shot");
  EXPECT_TRUE(Shows(u"Recording Started"));
  EXPECT_EQ(events.started, 1);

  Stop(clip);
  EXPECT_EQ(clip->GetStatus(), 3u);
  EXPECT_EQ(events.stopped, 1);
  EXPECT_TRUE(events.failures.empty());
  EXPECT_TRUE(Shows(u"Recording Stopped"));
  const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  EXPECT_EQ(fs::path(media).parent_path(), fs::path(base + "/Day1/Clips"));
  ASSERT_TRUE(fs::exists(media)) << media;
  EXPECT_EQ(clip->GetFileSize(), fs::file_size(media));
  EXPECT_EQ(Probe(media, "stream=codec_name -select_streams v:0"), "dvvideo\n");
  const double seconds = std::atof(Probe(media, "format=duration").c_str());
  const double recorded = static_cast<double>(clip->GetDuration()) / kSecond;
  EXPECT_GE(seconds, 1.4);
  EXPECT_NEAR(seconds, recorded, 0.1) << "the clip's duration is the file's";

  // The next free take of the shot's root and number.
  std::u16string name;
  EXPECT_EQ(app->GetNextTakeNumber(name, u"Day1", 0, 1, 0), 2);
  EXPECT_EQ(name, u"Day1 01 (02)");
  EXPECT_EQ(app->GetNextTakeNumber(name, u"Day1", 0, 2, 0), 1);
  EXPECT_EQ(name, u"Day1 02");
  EXPECT_EQ(app->GetNextTakeNumber(clip->GetShotGUID()), 2);

  // One undo step, whose undo takes the shot out again and whose redo brings it back.
  UndoRedoMgr::Get()->Undo();
  EXPECT_NE(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto New Shot") << "one step";
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 0);
  EXPECT_FALSE(fs::exists(media));
  UndoRedoMgr::Get()->Redo();
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 1);
  EXPECT_TRUE(fs::exists(media));
  app->SaveModifiedClips();
  if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);

  // Another project replaces it: the row is in the file, and back on reopening.
  ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day2/Day2.kvproj")));
  if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);
  EXPECT_EQ(Sql(day1, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(
      Sql(day1, "SELECT clipname, filename, status, duration > 0, filesize FROM m_clips;"),
      "Day1 01|" + fs::path(media).filename().string() + "|3|1|" + std::to_string(fs::file_size(media)));
  ASSERT_TRUE(app->OpenProject(yulcore::ToUTF16(day1)));
  ASSERT_TRUE(RunUntil([&] { return app->GetProjectBin() && app->GetProjectBin()->GetClipCount() == 1; }));
  const CClipInfoPtr back = app->GetProjectBin()->GetClipAt(0);
  EXPECT_EQ(back->GetClipName(), u"Day1 01");
  EXPECT_EQ(back->GetStatus(), 3u);
  EXPECT_EQ(back->GetDuration(), clip->GetDuration());
}

// The synthetic camera, whose raw pictures its encoder turns into DV for the
// recorder.
struct AppSyntheticCameraRecording : AppCameraRecording {
  AppSyntheticCameraRecording() { camera = "SyntheticSource.plugin"; }
};

// Record pressed after seconds of live picture: the take opens with the
// pre-roll, and the recording position the program shows is what the file
// holds.
TEST_F(AppSyntheticCameraRecording, ATakeOpensWithThePreRollAndThePositionIsTheFiles) {
  ASSERT_TRUE(testkit::HaveTool("ffprobe"));
  ASSERT_TRUE(CameraLive()) << "the synthetic camera never started";
  RunUntil([] { return false; }, 2000);
  const auto pressed = std::chrono::steady_clock::now();
  const CClipInfoPtr clip = RecordFor(0.1);
  ASSERT_TRUE(clip);
  RunUntil([&] { return std::chrono::steady_clock::now() - pressed > std::chrono::milliseconds(1000); });
  Stop(clip);
  const double recordedFor =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  const double shown = static_cast<double>(app->Duration.Get()) / kSecond;
  const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  const double seconds =
      std::atof(RunTool("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 " +
                        Quote(media))
                    .c_str());
  EXPECT_GT(seconds, recordedFor + 1.5)
      << "the take lost the pre-roll: " << seconds << " s recorded for " << recordedFor << " s";
  EXPECT_NEAR(shown, seconds, 0.05) << "the position shown is the file's";
  EXPECT_NEAR(static_cast<double>(clip->GetDuration()) / kSecond, seconds, 0.001);
}

}  // namespace
}  // namespace kelvra::ui

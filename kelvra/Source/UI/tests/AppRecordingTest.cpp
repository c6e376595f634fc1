// Recording from the program: the application object started as the program
// starts it with a project open, the recorder's reports raised as the
// recorder raises them; the sqlite3 shell judges the project file.
#include <gtest/gtest.h>

#include <QImage>
#include <QMainWindow>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "Source/UI/FieldMonitor/FieldMonitor_TabPanel.h"
#include "Source/UI/FieldMonitor/RecordControls_View.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "Source/UI/UserNotifications_View.h"
#include "capture/recorder/Recorder.h"
#include "com/Result.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
using testkit::RunTool;
using testsupport::AppHome;
using yului::harness::DialogScript;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

using kelvra::testkit::Sql;

using testsupport::RecordingEvents;

// The recorder's side stands in: the services say a camera is open and
// note the recorder's start and stop; the test raises the recorder's reports
// as the recorder would, through the application's delayer.
struct RecorderServices : testsupport::FakeServices {
  using FakeServices::FakeServices;
  bool camera = true;
  std::vector<std::pair<std::u16string, std::u16string>> starts;
  bool HasLiveDeviceItem() override { return camera; }
  void StartRecorder(const std::u16string& folder, const std::u16string& pattern,
                     std::int32_t format) override {
    FakeServices::StartRecorder(folder, pattern, format);
    starts.emplace_back(folder, pattern);
  }
};

struct AppRecording : ::testing::Test, UserNotificationsUIListener {
  yului::harness::UiPump pump;
  AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("shoots");
  std::string cache = testkit::TempPath("cache");
  RecorderServices* services = nullptr;
  std::unique_ptr<App> app;
  RecordingEvents events;
  std::vector<std::u16string> shown;
  std::string day1;
  qd::ctrl::Recorder* const recorder = nullptr;

  void SetUp() override {
    fs::remove_all(base);
    fs::create_directories(base);
    setenv("KELVRA_CACHE_DIR", cache.c_str(), 1);
    // No camera plug-ins: the services stand in for the live device.
    testsupport::InstallImporters(home.prefs + "/plugins");
    setenv("KELVRA_PLUGINS_DIR", (home.prefs + "/plugins").c_str(), 1);
    auto fake = std::make_unique<RecorderServices>(home.package);
    services = fake.get();
    app = std::make_unique<App>(std::move(fake));
    services->app = app.get();
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    app->BaseFolder = yulcore::ToUTF16(base);
    day1 = base + "/Day1/Day1.kvproj";
    ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(day1)));
    app->AddUserNotificationsUIListener(this);
    app->AddRecordingUIListener(&events);
  }
  void TearDown() override {
    app->RemoveRecordingUIListener(&events);
    app->RemoveUserNotificationsUIListener(this);
    app->recording = 0u;
    app->Terminate();
  }
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    shown.push_back(current->Text());
  }
  bool Shows(const std::u16string& text) {
    auto seen = [&] {
      for (const auto& s : shown)
        if (s.find(text) != std::u16string::npos) return true;
      return false;
    };
    for (int step = 0; step < 3000 && !seen(); ++step) {
      pump.Advance(20);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen();
  }
  // The clock moves while the worker is busy, as the program's does, so a
  // save that finds a clip's file held tries again on it instead of waiting
  // for good.
  void Settle() {
    if (ProjectCache* projectCache = ProjectCache::Get())
      projecttest::WaitForWorker(*projectCache, [this] { pump.Advance(1); });
    app->RunPending();
  }
  // A second of PAL DV in AVI as the recorder writes it, made by ffmpeg.
  static std::string Clip() { return testsupport::FfmpegDvAvi("app-recording-dv25.avi", "1"); }
  // The recorder's reports: a file named after the pattern starts (the
  // writer makes it), progresses and finishes.
  std::u16string FileStarted(std::uint32_t queuedFrames = 0) {
    const auto& [folder, pattern] = services->starts.back();
    const std::u16string path = folder + u"/" + pattern + u".avi";
    fs::copy_file(Clip(), yulcore::ToUTF8(path), fs::copy_options::overwrite_existing);
    qd::mediaio::WriterCallback::infos_t infos;
    infos.width = 720;
    infos.height = 576;
    infos.aspectRatio = 4.0f / 3;
    infos.frameDuration = kSecond / 25;
    infos.formatName = u"DV";
    infos.audioChannels = 2;
    infos.audioBits = 16;
    infos.audioRate = 48000;
    app->OnFileStarted(recorder, queuedFrames, path, 0, infos);
    app->RunPending();
    return path;
  }
  void Progress(std::int64_t position, std::uint32_t queued = 0) {
    app->OnTimecode(recorder, position, queued, yulmediatypes::kTime_Invalid, 0, kSecond / 25);
    app->RunPending();
  }
  void Dropped(std::uint32_t frames) {
    app->OnFramesDropped(recorder, frames);
    app->RunPending();
  }
  bool EverShown(const std::u16string& text) const {
    return std::any_of(shown.begin(), shown.end(), [&](const std::u16string& s) { return s == text; });
  }
  void FileFinished(const std::u16string& path, std::int32_t result, std::int64_t duration) {
    app->OnFileFinished(recorder, path, result, duration, yulmediatypes::kTime_Invalid,
                        yulmediatypes::kTime_Invalid, false);
    app->RunPending();
  }
};

TEST_F(AppRecording, RecordWithNothingSelectedMakesANewShotUnderOneUndoStepThatTheProjectKeeps) {
  for (const char* tool : {"sqlite3", "ffmpeg"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  EXPECT_FALSE(app->GetSelectedClip());
  app->StartRecording(0);
  const CClipInfoPtr clip = app->GetPreparedClip();
  ASSERT_TRUE(clip);
  ASSERT_EQ(services->starts.size(), 1u);
  EXPECT_EQ(services->starts[0].first, yulcore::ToUTF16(base + "/Day1/Clips"));
  EXPECT_EQ(services->starts[0].second, u"Day1 01");
  app->StartRecording(0);
  EXPECT_EQ(services->starts.size(), 1u) << "a second start while one is pending is ignored";
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 0) << "nothing joins the project before the file starts";

  const std::u16string path = FileStarted();
  EXPECT_EQ(app->GetRecordingClip(), clip);
  EXPECT_EQ(clip->GetStatus(), 2u);
  EXPECT_EQ(clip->GetMediaFilePath(), path);
  EXPECT_EQ(clip->GetImageWidth(), 720u);
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 1);
  EXPECT_EQ(app->GetSelectedClip(), clip) << "the new shot becomes the current clip";
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto New Shot");
  EXPECT_EQ(events.started, 1);
  EXPECT_TRUE(Shows(u"Recording Started"));

  Progress(2 * kSecond);
  EXPECT_EQ(app->Duration.Get(), 2 * kSecond);
  app->StopRecordingForReason(0, false);
  EXPECT_EQ(services->stops, (std::vector<std::pair<std::uint32_t, bool>>{{0u, false}}));
  FileFinished(path, 0, 2 * kSecond);
  EXPECT_EQ(clip->GetStatus(), 3u);
  EXPECT_EQ(clip->GetDuration(), 2 * kSecond);
  EXPECT_EQ(clip->GetFileSize(), fs::file_size(Clip()));
  EXPECT_EQ(app->recording.Get(), 0u);
  EXPECT_FALSE(app->GetRecordingClip());
  EXPECT_EQ(events.stopped, 1);
  EXPECT_TRUE(Shows(u"Recording Stopped"));

  // The names of the shot's next take, and the shot's next take number.
  std::u16string name;
  EXPECT_EQ(app->GetNextTakeNumber(name, u"Day1", 0, 1, 0), 2);
  EXPECT_EQ(name, u"Day1 01 (02)");
  EXPECT_EQ(app->GetNextTakeNumber(name, u"Day1", 0, 2, 0), 1);
  EXPECT_EQ(name, u"Day1 02");
  EXPECT_EQ(app->GetNextTakeNumber(clip->GetShotGUID()), 2);

  // One undo step: undo takes the shot and its file out, redo brings both back.
  const std::string media = yulcore::ToUTF8(path);
  UndoRedoMgr::Get()->Undo();
  EXPECT_NE(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto New Shot") << "one step";
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 0);
  EXPECT_FALSE(fs::exists(media));
  UndoRedoMgr::Get()->Redo();
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 1);
  EXPECT_TRUE(fs::exists(media));
  app->SaveModifiedClips();
  Settle();

  // Another project replaces it: the row is in the file, and back on reopening.
  // By then the take's length is its file's (the one second the importer
  // reads in it), no longer what the stand-in recorder said.
  ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day2/Day2.kvproj")));
  Settle();
  EXPECT_EQ(Sql(day1, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(Sql(day1, "SELECT clipname, filename, status, duration, filesize FROM m_clips;"),
            "Day1 01|Day1 01.avi|3|" + std::to_string(kSecond) + "|" + std::to_string(fs::file_size(Clip())));
  ASSERT_TRUE(app->OpenProject(yulcore::ToUTF16(day1)));
  for (int round = 0; round < 4; ++round) Settle();
  ASSERT_EQ(app->GetProjectBin()->GetClipCount(), 1);
  const CClipInfoPtr back = app->GetProjectBin()->GetClipAt(0);
  EXPECT_EQ(back->GetClipName(), u"Day1 01");
  EXPECT_EQ(back->GetStatus(), 3u);
  EXPECT_EQ(back->GetDuration(), kSecond);
}

// A take that drops frames tells the crew while it runs and keeps the count:
// the status line says how many (at most once a second, the take's own
// count at the end), the record controls hear every count until the next
// take, and the clip gets a dropped-frames alert from the first drop to the
// last whose intensity is the count, a row of the project file.
TEST_F(AppRecording, DroppedFramesAreOnTheStatusLineTheRecordControlsAndTheClipsAlert) {
  ASSERT_TRUE(testkit::HaveTool("sqlite3"));
  app->StartRecording(0);
  Dropped(2);  // before the file started: lost from the take's first frames
  const std::u16string path = FileStarted();
  const CClipInfoPtr clip = app->GetRecordingClip();
  ASSERT_TRUE(clip);
  EXPECT_TRUE(Shows(u"2 frames dropped"));
  EXPECT_EQ(events.dropped, 2u);

  // Three seconds in, with five frames queued for the disk, more are lost:
  // the gap lies after the queued ones.
  Progress(3 * kSecond, 5);
  Dropped(4);
  Dropped(1);
  EXPECT_EQ(events.dropped, 7u);
  pump.Advance(500);
  EXPECT_FALSE(EverShown(u"6 frames dropped") || EverShown(u"7 frames dropped"))
      << "not twice within a second";
  pump.Advance(600);
  Progress(4 * kSecond, 5);
  Dropped(3);
  EXPECT_TRUE(Shows(u"10 frames dropped")) << "a second later the count so far";
  Dropped(1);
  EXPECT_EQ(app->GetFramesDropped(), 11u);

  FileFinished(path, 0, 6 * kSecond);
  EXPECT_TRUE(Shows(u"11 frames dropped")) << "the take's own count, once it has ended";
  ASSERT_EQ(clip->GetStatus(), 3u);
  app->SaveModifiedClips();
  Settle();
  ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day2/Day2.kvproj")));
  Settle();
  const std::int64_t frame = kSecond / 25;
  EXPECT_EQ(Sql(day1,
                "SELECT d.type, d.start_TC, d.end_TC, d.intensity FROM m_defects d JOIN m_clips c ON "
                "c.clip_guid = d.clip_guid WHERE c.clipname = 'Day1 01';"),
            "13|0|" + std::to_string(4 * kSecond + 5 * frame + frame) + "|11.0");

  // The next take starts with a clean slate.
  ASSERT_TRUE(app->OpenProject(yulcore::ToUTF16(day1)));
  for (int round = 0; round < 4; ++round) Settle();
  app->StartRecording(0);
  FileStarted();
  EXPECT_EQ(events.dropped, 0u);
  EXPECT_EQ(app->GetFramesDropped(), 0u);
}

// A slow disk fills the buffer, frames are lost, and then the disk keeps up
// again: the buffer back at its level clears the status line at once, the
// count still waiting with it. The crew still reads what the take lost once
// it ends, although no frame was lost after the count was posted.
TEST_F(AppRecording, TheTakesDroppedFramesAreShownAfterTheBufferCameBackAndClearedTheStatusLine) {
  app->StartRecording(0);
  const std::u16string path = FileStarted();
  const std::uint32_t full = app->DownBufferThreshold.Get() + 1;
  Progress(5 * kSecond, 0);
  Progress(5 * kSecond + kSecond / 10, full);
  Dropped(31);
  Progress(5 * kSecond + kSecond / 5, 0);
  FileFinished(path, 0, 6 * kSecond);
  EXPECT_TRUE(Shows(u"31 frames dropped"));
}

// A disk just too slow keeps the buffer swinging round a threshold, every
// report a new level. The status line tells the level the buffer is at, not
// a queue of swings long over: once the take ends, what it lost is the next
// thing the crew reads.
TEST_F(AppRecording, ABufferSwingingRoundALevelQueuesNoStaleLevelsAheadOfTheTakesCount) {
  app->StartRecording(0);
  const std::u16string path = FileStarted();
  const std::uint32_t threshold = app->DownBufferThreshold.Get();
  std::int64_t at = 5 * kSecond;
  Progress(at, 0);
  for (int report = 0; report < 20; ++report) {
    at += kSecond / 25;
    // Level 3 and level 4 in turn.
    Progress(at, report % 2 == 0 ? threshold : threshold + 1);
  }
  ASSERT_EQ(app->GetBufferWarningLevel(), 4u);
  Dropped(5);
  FileFinished(path, 0, at);
  ASSERT_TRUE(Shows(u"5 frames dropped"));

  std::vector<std::u16string> levels;
  for (const std::u16string& text : shown) {
    if (text == u"5 frames dropped") break;
    if (text.find(u"RAM Buffer") != std::u16string::npos) levels.push_back(text);
  }
  EXPECT_LE(levels.size(), 2u) << levels.size() << " buffer levels shown before the take's count";
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), u"ALERT: RAM Buffer Full. At risk of dropping frames. ")
      << "the level the buffer was at";
}

// Pixels of `shot` within `r` (window coordinates) that `match` picks, as a
// share of the rectangle.
double ShareOf(const QImage& shot, const yului::ui::RectF& r, const std::function<bool(QColor)>& match) {
  int hits = 0, all = 0;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
      if (!shot.rect().contains(x, y)) continue;
      ++all;
      if (match(shot.pixelColor(x, y))) ++hits;
    }
  return all == 0 ? 0 : static_cast<double>(hits) / all;
}

// What the crew sees of a take that drops frames, in the Production
// workspace's Field Monitor: the status line's text on its red strip and
// the red band across the foot of the Record button, in a screenshot of the
// main window.
TEST_F(AppRecording, TheFieldMonitorShowsDroppedFramesOnItsStatusLineAndRecordButton) {
  using yulworkspace::workspace::FieldMonitor_TabPanel;
  FieldMonitor_TabPanel* panel = nullptr;
  for (yulworkspace::workspace::Frame* frame : app->GetWorkspace()->GetFrames())
    if (auto* p = dynamic_cast<FieldMonitor_TabPanel*>(frame->GetActiveTab())) panel = p;
  ASSERT_NE(panel, nullptr) << "the Production workspace has a Field Monitor";
  auto* record =
      dynamic_cast<RecordControls_View*>(panel->UI_ChildGetFromID("ID_LAYOUTVIEW_RECORDCTRLS").get());
  auto* status = dynamic_cast<UserNotifications_View*>(
      panel->UI_ChildGetFromID("ID_LAYOUTVIEW_USER_NOTIFCATIONS").get());
  ASSERT_TRUE(record && record->GetRecordButton() && status);
  yulworkspace::workspace::TopLevelWindow* main = app->GetWorkspace()->GetMainTopLevelWindow();
  QWidget* client = main->GetQMainWindow()->centralWidget();
  ASSERT_NE(client, nullptr);
  // Node rectangles in the client area's pixels.
  auto onScreen = [&](yului::ui::UI_Node* node, const yului::ui::RectF& r) {
    yului::ui::RectF g = node->UI_LocalToGlobalF(r);
    const QPoint origin = client->mapToGlobal(QPoint(0, 0));
    g.x -= static_cast<float>(origin.x());
    g.y -= static_cast<float>(origin.y());
    return g;
  };
  const yului::ui::RectF button = onScreen(record, record->GetRecordButton()->UI_GetLocalRectF(true));
  const yului::ui::RectF foot{button.x + 2, button.y + button.height - 12, button.width - 4, 10};
  const yului::ui::RectF strip = onScreen(status, status->UI_GetLocalRectF(false));
  auto red = [](QColor c) { return c.red() > 180 && c.green() < 60 && c.blue() < 60; };
  auto light = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };

  app->StartRecording(0);
  const std::u16string path = FileStarted();
  Progress(2 * kSecond);
  EXPECT_LT(ShareOf(client->grab().toImage(), foot, red), 0.1) << "no band before a drop";
  Dropped(12);
  ASSERT_TRUE(Shows(u"12 frames dropped"));
  EXPECT_EQ(record->DropIndicatorText(), u"12 dropped");
  pump.Drain();
  const QImage shot = client->grab().toImage();
  // KELVRA_SCREENSHOTS keeps the picture for a look after the run.
  const char* keep = std::getenv("KELVRA_SCREENSHOTS");
  const std::string png =
      (keep != nullptr ? std::string(keep) : testkit::TempDir()) + "/field-monitor-dropped.png";
  ASSERT_TRUE(shot.save(QString::fromStdString(png)));
  std::printf("screenshot: %s (%dx%d), button foot %.0f,%.0f %.0fx%.0f, status %.0f,%.0f %.0fx%.0f\n",
              png.c_str(), shot.width(), shot.height(), foot.x, foot.y, foot.width, foot.height, strip.x,
              strip.y, strip.width, strip.height);
  EXPECT_GT(ShareOf(shot, foot, red), 0.4) << "the Record button's red band, " << png;
  EXPECT_GT(ShareOf(shot, foot, light), 0.02) << "its text, " << png;
  EXPECT_GT(ShareOf(shot, strip, red), 0.3) << "the status line's red strip, " << png;
  // The strip's text, in the theme's colour for errors, breaks the red.
  const yului::ui::RectF inside{strip.x + 4, strip.y + 3, strip.width - 8, strip.height - 6};
  EXPECT_GT(ShareOf(shot, inside, [&](QColor c) { return !red(c); }), 0.03) << "its text, " << png;

  // A count too long for the button at its font is drawn smaller, whole.
  Dropped(1234);
  pump.Drain();
  ASSERT_EQ(record->DropIndicatorText(), u"1246 dropped");
  const RecordControls_View::DropIndicator shown = record->LayOutDropIndicator();
  ASSERT_TRUE(shown.font);
  EXPECT_NE(shown.text.find(u"1246"), std::u16string::npos);
  EXPECT_LE(shown.font->MeasureText(shown.text), shown.band.width);

  // The band stays until the next take starts.
  FileFinished(path, 0, 3 * kSecond);
  pump.Advance(100);
  EXPECT_GT(ShareOf(client->grab().toImage(), foot, red), 0.4) << "still there between takes";
  app->StartRecording(0);
  FileStarted();
  pump.Drain();
  EXPECT_EQ(record->DropIndicatorText(), u"");
  EXPECT_LT(ShareOf(client->grab().toImage(), foot, red), 0.1) << "gone with the next take";
}

TEST_F(AppRecording, RecordIntoASelectedPlaceholderAndASplitAfterASecond) {
  CClipInfoPtr placeholder = app->CreateClip(false, 1, nullptr);
  ASSERT_TRUE(placeholder);
  placeholder->SetStatus(1, false);
  placeholder->SetImportPath(app->GetProjectBin()->GetClipsFolderPath());
  ASSERT_GE(app->AddClipToProjectBin(placeholder), 0);
  app->OnClipSelectionChanged(placeholder, true);

  app->StartRecording(0);
  EXPECT_EQ(app->GetPreparedClip(), placeholder);
  const std::u16string first = FileStarted();
  EXPECT_TRUE(app->RecordedIntoPlaceholder());
  EXPECT_EQ(placeholder->GetStatus(), 2u);
  EXPECT_NE(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto New Shot") << "none for a placeholder";

  Progress(kSecond / 2);
  app->StartRecording(0);
  EXPECT_FALSE(app->GetPreparedClip()) << "half a second in, Record does nothing";
  Progress(kSecond + kSecond / 5);
  app->StartRecording(0);
  const CClipInfoPtr second = app->GetPreparedClip();
  ASSERT_TRUE(second) << "after a second, Record splits";
  EXPECT_NE(second->GetShotGUID(), placeholder->GetShotGUID()) << "RecordingMode 0 splits into a new shot";
  EXPECT_EQ(second->GetClipName(), u"Day1 02");
  // The recorder closes the first file and opens the next.
  FileFinished(first, 0, kSecond + kSecond / 5);
  EXPECT_EQ(placeholder->GetStatus(), 3u);
  const std::u16string next = FileStarted();
  EXPECT_EQ(app->GetRecordingClip(), second);
  EXPECT_EQ(second->GetStatus(), 2u);
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto New Shot");
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 2);
  FileFinished(next, 0, kSecond);
  EXPECT_EQ(second->GetStatus(), 3u);
}

// A failed file ends the take with what its file is: online with what was
// written, offline without a file (never "recording" for ever, which
// nothing could remove), told in red and stored so.
TEST_F(AppRecording, AFailedFileLeavesTheClipWithItsFilesStatusAndAQuitEndsOnlyAfterTheFileFinished) {
  ASSERT_TRUE(testkit::HaveTool("sqlite3"));
  app->StartRecording(0);
  const std::u16string path = FileStarted();
  const CClipInfoPtr clip = app->GetRecordingClip();
  ASSERT_TRUE(clip);
  FileFinished(path, -5, kSecond);
  EXPECT_EQ(clip->GetStatus(), static_cast<std::uint32_t>(Online)) << "what was written is there";
  EXPECT_EQ(events.failures, std::vector<std::int32_t>{-5});
  EXPECT_EQ(events.stopped, 0);
  EXPECT_EQ(app->recording.Get(), 0u);
  EXPECT_FALSE(app->GetRecordingClip());
  EXPECT_TRUE(Shows(u"The recording failed (error -5)."));

  app->StartRecording(0);
  const std::u16string lost = FileStarted();
  const CClipInfoPtr second = app->GetRecordingClip();
  fs::remove(yulcore::ToUTF8(lost));
  FileFinished(lost, -7, kSecond);
  EXPECT_EQ(second->GetStatus(), static_cast<std::uint32_t>(Offline)) << "no file at all";
  EXPECT_EQ(clip->GetStatus(), static_cast<std::uint32_t>(Online));
  app->SaveModifiedClips();
  Settle();
  EXPECT_EQ(Sql(day1, "SELECT clipname, status FROM m_clips ORDER BY clipname;"), "Day1 01|3\nDay1 02|5");

  app->StartRecording(0);
  const std::u16string next = FileStarted();
  {
    DialogScript script;
    script.AnswerOK("Recording in Progress");
    app->EndEventLoop();
  }
  EXPECT_FALSE(app->IsEventLoopEnded()) << "not before the file has finished";
  EXPECT_EQ(services->stops.size(), 1u);
  FileFinished(next, 0, kSecond);
  EXPECT_TRUE(app->IsEventLoopEnded());
}

TEST_F(AppRecording, WithoutACameraRecordSaysNoVideoSource) {
  services->camera = false;
  app->StartRecording(0);
  EXPECT_FALSE(app->GetPreparedClip());
  EXPECT_TRUE(services->starts.empty());
  EXPECT_TRUE(Shows(u"No video source."));
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 0);
}

// The live signal's alerts while a take records, as the preferences keep
// them: the take's file begins with the frames queued when Record was
// pressed, and the live audio analyzer counts from the press, so sound
// alerts move by that much; pictures are timed as the file is.
struct AlertCase {
  std::uint32_t type;
  bool overbright, clipping, pops;
  bool kept;
};

TEST_F(AppRecording, TheLiveSignalsAlertsAreTheTakesAsThePreferencesSay) {
  const std::int64_t frame = kSecond / 25;
  const std::int64_t queued = 5 * frame;
  const AlertCase cases[] = {
      {qd::ctrl::AlertVideoTooHigh, true, true, true, true},
      {qd::ctrl::AlertVideoTooHigh, false, true, true, false},
      {qd::ctrl::AlertVideoTooLow, true, false, false, true},
      {qd::ctrl::AlertAudioClippingLeft, true, true, true, true},
      {qd::ctrl::AlertAudioClippingRight, true, true, false, true},
      {qd::ctrl::AlertAudioClippingLeft, true, false, true, false},
      {qd::ctrl::AlertAudioLoudNoiseRight, true, true, true, true},
      {qd::ctrl::AlertAudioLoudNoiseLeft, true, true, false, false},
      {qd::ctrl::AlertAudioHummingLeft, true, true, true, false},
      {qd::ctrl::AlertAudioNoSignalRight, true, true, true, false},
  };
  struct Noise : AudioUIListener {
    std::vector<std::uint32_t> types;
    void LoudNoise(App*, std::uint32_t type) override { types.push_back(type); }
  } noise;
  app->AddAudioUIListener(&noise);
  for (const AlertCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "type " << c.type << " prefs " << c.overbright << c.clipping << c.pops);
    app->EnableVideoOverbrightAlerts = c.overbright ? 1u : 0u;
    app->EnableAudioClippingAlerts = c.clipping ? 1u : 0u;
    app->EnableAudioPopAlerts = c.pops ? 1u : 0u;
    app->StartRecording(0);
    const std::u16string path = FileStarted(5);
    // The live video analyzer counts from the file's first frame, later
    // with every take.
    app->TimeBaseMoved(nullptr, (&c - cases + 1) * 100 * kSecond, 0);
    const CClipInfoPtr clip = app->GetRecordingClip();
    ASSERT_TRUE(clip);
    qd::ctrl::AnalyzerDefect alert;
    alert.type = c.type;
    alert.start = 10 * frame;
    const bool audio = c.type >= qd::ctrl::AlertAudioClippingLeft;
    if (audio)
      app->OnAudioAlertBegin(alert);
    else
      app->OnVideoAlertBegin(alert);
    Progress(kSecond);
    alert.end = 20 * frame;
    if (audio)
      app->OnAudioAlertEnd(alert);
    else
      app->OnVideoAlertEnd(alert);
    FileFinished(path, 0, 2 * kSecond);
    ASSERT_EQ(clip->Defects().Count(), c.kept ? 1 : 0);
    if (c.kept) {
      qd::ctrl::AnalyzerDefect stored;
      ASSERT_TRUE(clip->Defects().Read(0, stored));
      EXPECT_EQ(stored.type, c.type);
      EXPECT_EQ(stored.start, 10 * frame + (audio ? queued : 0));
      EXPECT_EQ(stored.end, 20 * frame + (audio ? queued : 0));
    }
  }
  // Loud noises reach the audio listeners whatever is kept.
  EXPECT_EQ(noise.types, (std::vector<std::uint32_t>{qd::ctrl::AlertAudioLoudNoiseRight,
                                                     qd::ctrl::AlertAudioLoudNoiseLeft}));
  app->RemoveAudioUIListener(&noise);

  // Without a take the live signal's alerts go nowhere.
  qd::ctrl::AnalyzerDefect alert;
  alert.type = qd::ctrl::AlertAudioClippingLeft;
  app->OnAudioAlertBegin(alert);
  app->OnAudioAlertEnd(alert);
}

// White pictures of the pre-roll, before Record: the take has them where
// its file does, counted from its first frame, which the live video
// analyzer's move of its time base names. Runs that ended before that
// frame are not the take's; a report counted from the old base is placed
// from that base, even when heard after the file's start; a run still
// open goes on. The two reports of the file's start come in either order.
TEST_F(AppRecording, WhitePicturesOfThePreRollAreTheTakesWhereItsFileHasThem) {
  const std::int64_t frame = kSecond / 25;
  app->EnableVideoOverbrightAlerts = 1u;
  const auto report = [&](bool begins, std::int64_t start, std::int64_t end) {
    qd::ctrl::AnalyzerDefect alert;
    alert.type = qd::ctrl::AlertVideoTooHigh;
    alert.start = start * frame;
    alert.end = begins ? -1 : end * frame;
    if (begins)
      app->OnVideoAlertBegin(alert);
    else
      app->OnVideoAlertEnd(alert);
  };
  std::int64_t base = 0;
  for (const bool baseFirst : {true, false}) {
    SCOPED_TRACE(baseFirst ? "base moved before the file's start" : "file's start before the base moved");
    // Stream times, counted from the analyzer's base: the file's first
    // frame is 90 frames after t, a later one for the second take.
    const std::int64_t t = baseFirst ? 1000 : 5000, first = t + 90;
    report(true, t - base, 0);
    report(false, t - base, t + 10 - base);  // over before the file
    report(true, t + 100 - base, 0);
    report(false, t + 100 - base, t + 110 - base);  // in the pre-roll
    app->StartRecording(0);
    std::u16string path;
    if (!baseFirst) path = FileStarted(50);
    report(true, t + 115 - base, 0);
    report(false, t + 115 - base,
           t + 125 - base);           // from the old base, heard after the file's start or before it
    report(true, t + 130 - base, 0);  // running when the file starts
    app->TimeBaseMoved(nullptr, first * frame, 0);
    base = first;
    report(true, 40, 0);  // announced anew
    if (baseFirst) path = FileStarted(50);
    const CClipInfoPtr clip = app->GetRecordingClip();
    ASSERT_TRUE(clip);
    report(false, 40, 60);
    FileFinished(path, 0, 4 * kSecond);
    std::vector<std::pair<std::int64_t, std::int64_t>> stored;
    for (std::int32_t i = 0; i < clip->Defects().Count(); ++i) {
      qd::ctrl::AnalyzerDefect alert;
      ASSERT_TRUE(clip->Defects().Read(i, alert));
      EXPECT_EQ(alert.type, qd::ctrl::AlertVideoTooHigh);
      stored.emplace_back(alert.start / frame, alert.end / frame);
    }
    std::sort(stored.begin(), stored.end());
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{10, 20}, {25, 35}, {40, 60}};
    EXPECT_EQ(stored, expected);
  }
}

// A burst of clipped sound over before Record, in the pre-roll: the live
// audio analyzer restarts when the file starts, and the sound's time
// stamps say where in the file that moment lies, which on a busy machine is
// a few frames before the newest queued frame (the analyzer had not got
// that far yet). Without stamps the queued frames tell. Either of the two
// reports of the file's start may come first.
TEST_F(AppRecording, ASoundFaultOfThePreRollIsPlacedByTheSoundsTimeStamps) {
  const std::int64_t frame = kSecond / 25;
  app->EnableAudioClippingAlerts = 1u;
  struct Case {
    bool restartFirst;
    std::int64_t restartAt;  // frames into the file, -1 without stamps
    std::int64_t start;      // the alert's start in the file, frames
  };
  const Case cases[] = {{true, 73, 23}, {false, 73, 23}, {false, -1, 25}};
  std::int64_t analyzed = 0;  // the analyzer's time line, across its restarts
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.restartFirst << " " << c.restartAt);
    // The burst, 50 frames before the restart by the analyzer's count.
    qd::ctrl::AnalyzerDefect alert;
    alert.type = qd::ctrl::AlertAudioClippingLeft;
    alert.start = analyzed + 100 * frame;
    app->OnAudioAlertBegin(alert);
    alert.end = analyzed + 112 * frame;
    app->OnAudioAlertEnd(alert);
    app->StartRecording(0);
    const auto restart = [&] {
      const std::int64_t at = c.restartAt < 0 ? qd::ctrl::AudioAnalyzer::kNoStamp : c.restartAt * frame;
      app->ChecksRestarted(nullptr, analyzed + 150 * frame, 0, at, at, 0);
    };
    std::u16string path;
    if (c.restartFirst) restart();
    path = FileStarted(75);
    if (!c.restartFirst) restart();
    analyzed = 0;
    const CClipInfoPtr clip = app->GetRecordingClip();
    ASSERT_TRUE(clip);
    FileFinished(path, 0, 4 * kSecond);
    ASSERT_EQ(clip->Defects().Count(), 1);
    qd::ctrl::AnalyzerDefect stored;
    ASSERT_TRUE(clip->Defects().Read(0, stored));
    EXPECT_EQ(stored.start, c.start * frame);
    EXPECT_EQ(stored.end, (c.start + 12) * frame);
  }
}

// A fault already running when the take's file starts: the live audio
// analyzer restarts its checks there, ending the alert and raising it
// again at once; the take has it from where it began in the queued frames,
// whichever of the end and the file's start the program hears first. The
// restart lies where the sound's time stamps put it, which on a busy
// machine is a few frames before the newest queued frame (the analyzer
// checks behind what it was given); without stamps the queued frames tell.
// The alerts after the restart count from the end of the sound the
// analyzer had been given then (its checks take blocks, so it lies a little
// after the restart), where the stamps put it too.
TEST_F(AppRecording, ASoundFaultRunningWhenTheFileStartsBeginsWhereItBeganInTheQueuedFrames) {
  const std::int64_t frame = kSecond / 25;
  struct Case {
    bool endFirst;
    std::int64_t restartAt;  // frames into the file, -1 without stamps
    std::int64_t resumeAt;   // where the alerts after it count from, alike
    std::int64_t start;      // the alert's start in the file, frames
  };
  const Case cases[] = {{true, -1, -1, 20}, {false, -1, -1, 20}, {true, 47, 48, 17}, {false, 47, 48, 17}};
  std::int64_t analyzed = 0;  // the analyzer's time line, across the takes
  app->EnableAudioClippingAlerts = 1u;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.endFirst ? "end before the file's start" : "file's start before the end")
                 << ", restart at " << c.restartAt);
    qd::ctrl::AnalyzerDefect alert;
    alert.type = qd::ctrl::AlertAudioClippingLeft;
    alert.start = analyzed + 100 * frame;
    app->OnAudioAlertBegin(alert);  // live, no take yet
    app->StartRecording(0);
    // The restart, 30 frames into the fault, with 50 frames queued.
    alert.end = analyzed + 130 * frame;
    std::u16string path;
    if (!c.endFirst) path = FileStarted(50);
    app->OnAudioAlertEnd(alert);
    if (c.restartAt >= 0)
      app->ChecksRestarted(nullptr, alert.end, 1, c.restartAt * frame, c.resumeAt * frame, 0);
    if (c.endFirst) path = FileStarted(50);
    const CClipInfoPtr clip = app->GetRecordingClip();
    ASSERT_TRUE(clip);
    alert.start = frame / 2;  // the restarted check, in the new time base
    alert.end = -1;
    app->OnAudioAlertBegin(alert);
    alert.end = 5 * frame;
    app->OnAudioAlertEnd(alert);
    // A later fault of the take, heard after the restart, counts from it
    // too: where the stamps put it, else the newest queued frame.
    alert.start = 70 * frame;
    alert.end = -1;
    app->OnAudioAlertBegin(alert);
    alert.end = 80 * frame;
    app->OnAudioAlertEnd(alert);
    FileFinished(path, 0, 4 * kSecond);
    analyzed += 1000 * frame;
    ASSERT_EQ(clip->Defects().Count(), 2);
    qd::ctrl::AnalyzerDefect stored;
    ASSERT_TRUE(clip->Defects().Read(0, stored));
    EXPECT_EQ(stored.start, c.start * frame) << "the fault ran for 30 frames before the restart";
    const std::int64_t origin = c.resumeAt >= 0 ? c.resumeAt : 50;
    EXPECT_EQ(stored.end, (origin + 5) * frame);
    ASSERT_TRUE(clip->Defects().Read(1, stored));
    EXPECT_EQ(stored.start, (origin + 70) * frame);
    EXPECT_EQ(stored.end, (origin + 80) * frame);
  }
}

// A file analysis's alerts belong to the clip it was started for while that
// clip is alive and in the project; a context that stands for any other
// record (a removed clip, or a new clip at a freed clip's address) drops
// them instead of marking the wrong clip or the take being recorded.
struct ContextMedia : shotlisttest::FakeMedia {
  std::map<std::uint32_t, const void*> contexts;
  const void* GetClipOfContext(std::uint32_t context) override {
    auto it = contexts.find(context);
    return it == contexts.end() ? nullptr : it->second;
  }
};

TEST_F(AppRecording, AnalysisAlertsReachOnlyTheLiveClipTheyWereStartedFor) {
  ContextMedia media;
  shotlisttest::FakePanel panel;
  app->SetClipMediaAccess(&media);
  const auto addClip = [&](const std::u16string& name) {
    CClipInfoPtr clip = app->CreateClip(false, 1, nullptr);
    clip->SetFileName(name + u".avi");
    clip->SetImportPath(app->GetProjectBin()->GetClipsFolderPath());
    fs::copy_file(Clip(), yulcore::ToUTF8(clip->GetMediaFilePath()), fs::copy_options::overwrite_existing);
    clip->SetStatus(OnlineAnalyzed, false);
    EXPECT_GE(app->AddClipToProjectBin(clip), 0);
    return clip;
  };
  const CClipInfoPtr analysed = addClip(u"A");
  const CClipInfoPtr other = addClip(u"B");
  app->SetClipListPanel(&panel);
  panel.SelectClipRows({analysed}, true);
  app->StartClipAnalysis();
  app->OnFileAnalysisStarted(analysed.get());
  ASSERT_EQ(analysed->GetStatus(), static_cast<std::uint32_t>(Analyzing));
  // A take records meanwhile: it must not take the analysis's alerts, even
  // where a context left from a freed clip stands for its address.
  app->StartRecording(0);
  const std::u16string path = FileStarted();
  const CClipInfoPtr take = app->GetRecordingClip();
  ASSERT_TRUE(take);
  media.contexts = {{7, analysed.get()}, {8, other.get()}, {10, take.get()}};

  const auto raise = [&](std::uint32_t tag, std::int64_t start) {
    qd::ctrl::AnalyzerDefect alert;
    alert.type = qd::ctrl::AlertAudioClippingRight;
    alert.sourceTag = tag;
    alert.start = start;
    app->OnAudioAlertBegin(alert);
    alert.end = start + kSecond / 25;
    app->OnAudioAlertEnd(alert);
  };
  raise(7, kSecond);
  EXPECT_EQ(analysed->Defects().Count(), 1) << "the analysed clip's own";
  raise(8, kSecond);
  EXPECT_EQ(other->Defects().Count(), 0) << "a context the clip's analysis never had";
  raise(9, kSecond);
  raise(10, kSecond);
  app->GetProjectBin()->RemoveClip(analysed);
  raise(7, 2 * kSecond);
  EXPECT_EQ(analysed->Defects().Count(), 1) << "a clip no longer in the project";
  FileFinished(path, 0, 3 * kSecond);
  EXPECT_EQ(take->Defects().Count(), 0) << "none of them is the take's";

  // Its analysis ended: the context is forgotten.
  ASSERT_GE(app->AddClipToProjectBin(analysed), 0);
  app->OnFileAnalysisFinished(analysed.get());
  raise(7, 3 * kSecond);
  EXPECT_EQ(analysed->Defects().Count(), 1);
  app->SetClipListPanel(nullptr);
  app->SetClipMediaAccess(nullptr);
}

// Recording with the Project panel open: the new shot's row goes after the
// panel's last row and becomes the selected row; a shot name that is no
// file name is made one for the recorder.
TEST_F(AppRecording, WithThePanelTheShotIsAppendedAndSelectedAndItsFileNameIsSafe) {
  shotlisttest::FakePanel panel;
  CClipInfoPtr first = app->CreateClip(false, 1, nullptr);
  first->SetStatus(Placeholder, false);
  ASSERT_GE(app->AddClipToProjectBin(first), 0);
  app->SetClipListPanel(&panel);
  ASSERT_EQ(panel.rows.size(), 1u);
  app->ClearClipSelection();
  app->StartRecording(0);
  FileStarted();
  const CClipInfoPtr clip = app->GetRecordingClip();
  ASSERT_TRUE(clip);
  EXPECT_EQ(panel.rows, (std::vector<CClipInfoPtr>{first, clip}));
  EXPECT_EQ(panel.selected, std::vector<CClipInfoPtr>{clip});
  FileFinished(services->starts.back().first + u"/" + services->starts.back().second + u".avi", 0, kSecond);

  // Shot names that would lead out of the clips folder (or to no name).
  const std::u16string names[] = {u"../../etc/x", u"..", u"a/b"};
  const std::u16string patterns[] = {u"_", u"Clip", u"a_b"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    CClipInfoPtr card = app->CreateClip(false, 1, nullptr);
    card->SetStatus(Placeholder, false);
    card->SetClipName(names[i]);
    ASSERT_GE(app->AddClipToProjectBin(card), 0);
    app->OnClipSelectionChanged(card, false);
    app->StartRecording(0);
    ASSERT_TRUE(app->GetPreparedClip());
    EXPECT_EQ(services->starts.back().second, patterns[i]) << yulcore::ToUTF8(names[i]);
    const std::u16string path = FileStarted();
    FileFinished(path, 0, kSecond);
  }
  app->SetClipListPanel(nullptr);
}

// The application's legal file names (the shots' and takes' names are the
// model's, judged by its own table).
TEST(ClipNames, TheApplicationsLegalFileNames) {
  const struct {
    const char16_t* name;
    const char16_t* legal;
    std::int32_t result;
  } legal[] = {
      {u"Day 1", u"Day 1", 0},
      {u"  a/b\\c", u"a_b_c", com::E_FAIL},
      {u"x:*?\"<>|.y", u"xy", com::E_FAIL},
  };
  for (const auto& row : legal) {
    std::u16string out;
    EXPECT_EQ(App::MakeLegalFileName(row.name, out), row.result);
    EXPECT_EQ(out, row.legal);
  }
}

}  // namespace
}  // namespace kelvra::ui

namespace kelvra::ui {
namespace {

// A gap in the camera's stream stops the take at the next point the
// recorder allows and goes on at once in a continuation take of the same
// shot and take. A writer that failed interrupts the take the same way, but
// the next file would fail alike (a full disk made one empty take after
// another): the recording ends there, what was written stays online, and
// the status line says why in place of an ordinary stop.
TEST_F(AppRecording, AStreamGapGoesOnInAContinuationTakeAndAFailedWriteEndsTheRecording) {
  const struct {
    const char* name;
    std::int32_t code;  // the recorder's message before the interruption, 0 for none
    bool continues;
  } cases[] = {{"failed write", com::E_FAIL, false}, {"stream gap", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    const std::size_t startsBefore = services->starts.size();
    app->StartRecording(0);
    const std::u16string path = FileStarted();
    const CClipInfoPtr clip = app->GetRecordingClip();
    ASSERT_TRUE(clip);
    Progress(kSecond / 2);
    const std::u16string failure = u"QTEncoder: Failed to write DV sample to disk";
    if (c.code != 0) app->OnMessage(recorder, c.code, failure);
    app->OnRecordingInterrupted(recorder, 0);
    app->RunPending();
    ASSERT_FALSE(services->stops.empty());
    EXPECT_FALSE(services->stops.back().second) << "stopped at the next point the recorder allows";
    FileFinished(path, 0, kSecond / 2);
    EXPECT_EQ(clip->GetStatus(), 3u) << "what was written stays online";
    EXPECT_EQ(services->starts.size(), startsBefore + (c.continues ? 2u : 1u));
    if (c.continues) {
      const CClipInfoPtr next = app->GetPreparedClip();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->GetFileCounter(), clip->GetFileCounter()) << "the same shot";
      EXPECT_EQ(next->GetTake(), clip->GetTake());
      EXPECT_EQ(next->GetDiscontinuity(), clip->GetDiscontinuity() + 1);
      EXPECT_NE(next->GetNote().find(clip->GetFileName()), std::u16string::npos) << "names the previous file";
      const std::u16string continued = FileStarted();
      // The status line shows its messages in the order posted: once the
      // continuation's start is on it, a stop said at the gap would have
      // been shown before.
      const auto starts = [&] { return std::count(shown.begin(), shown.end(), u"Recording Started"); };
      for (int step = 0; step < 3000 && starts() < 2; ++step) {
        pump.Advance(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(starts(), 2) << "the take and its continuation";
      EXPECT_FALSE(EverShown(u"Recording Stopped")) << "said while the recording goes on";
      FileFinished(continued, 0, kSecond / 4);
    } else {
      EXPECT_FALSE(app->GetPreparedClip());
      EXPECT_EQ(app->recording.Get(), 0u);
      EXPECT_TRUE(Shows(failure));
      EXPECT_FALSE(EverShown(u"Recording Stopped"));
    }
  }
}

// A take's file opens with the pre-roll, seconds of frames queued before
// Record, and the recorder reports each frame as it is written. The
// current-time display still shows the camera's newest frame: a camera's
// own time code neither steps back by the pre-roll nor races through it
// while the queue is written, and a camera without one shows how long the
// take is with what is queued.
TEST_F(AppRecording, TheCurrentTimeShowsTheNewestFrameWhileTheQueuedOnesAreWritten) {
  struct Times : TimecodeUIListener {
    std::vector<std::int64_t> live;
    void CurrentTime(App*, std::int64_t, std::int64_t time) override { live.push_back(time); }
  } times;
  services->liveActive = true;
  app->AddTimecodeUIListener(&times);
  const std::int64_t fd = kSecond / 25;
  const std::int64_t tape = 10 * 3600 * kSecond;
  for (const bool timecode : {true, false}) {
    SCOPED_TRACE(timecode ? "the camera's time code" : "no time code");
    times.live.clear();
    // Frame 100 is the camera's newest; the pre-roll holds frames 13 to 100.
    const auto code = [&](std::int64_t frame) {
      return timecode ? tape + frame * fd : yulmediatypes::kTime_Invalid;
    };
    app->OnTimecode(recorder, -1, 88, code(100), 0, fd);
    app->RunPending();
    app->StartRecording(0);
    const std::u16string path = FileStarted(88);
    const std::int64_t first = 13;
    for (std::int64_t written = 1; written <= 60; ++written) {
      // The queue is written faster than the camera adds to it.
      const std::int64_t newest = 100 + written / 10;
      const std::int64_t queued = newest - (first + written - 1) + 1;
      app->OnTimecode(recorder, written * fd, static_cast<std::uint32_t>(queued), code(first + written - 1),
                      0, fd);
      app->RunPending();
      ASSERT_EQ(times.live.back(), timecode ? code(newest) : (newest - first + 1) * fd) << written;
    }
    FileFinished(path, 0, 60 * fd);
  }
  app->RemoveTimecodeUIListener(&times);
}

// A raw camera whose rate does not fit its recording format records its
// sound time-scaled with its pictures: the crew reads so on the status line;
// the recorder's other notes stay in the log.
TEST_F(AppRecording, ASoundTimeScaledToTheFormatIsShownOnTheStatusLine) {
  app->OnMessage(recorder, 0, u"a note for the log");
  app->OnMessage(recorder, qd::ctrl::kMessageSoundTimeScaled, u"the recorder's text");
  app->RunPending();
  EXPECT_TRUE(Shows(
      u"The camera's frame rate does not fit its recording format: picture and sound are recorded to play "
      u"at the format's rate."));
  EXPECT_FALSE(EverShown(u"a note for the log"));
  EXPECT_FALSE(EverShown(u"the recorder's text"));
}

}  // namespace
}  // namespace kelvra::ui

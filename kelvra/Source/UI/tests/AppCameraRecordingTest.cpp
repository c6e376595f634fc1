// Recording from the program with a real camera: the application object
// started as the program starts it, its crossbar on the DV replay camera
// plug-in, the live device's recorder writing into the project that the
// welcome screen's New Project made. ffprobe judges the file, the sqlite3
// shell the project file.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "AppTestSupport.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/UiQueue.h"
#include "capture/recorder/Recorder.h"
#include "framework/property/Atom.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "model/ClipNaming.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ProjectTestSupport.h"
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

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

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
    testsupport::InstallCamera(home, withCamera ? camera : "", CameraSettings());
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
  virtual std::string CameraSettings() { return "dv.file = " + Tape() + "\n"; }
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

// Frames the live device could not take reach the recorder as the device
// reports them; the program keeps them with the take: the status line says
// so, and the clip's dropped-frames alert, with the take's count, is a row
// of the project file.
TEST_F(AppCameraRecording, FramesTheDeviceDroppedAreTheClipsAlertInTheProject) {
  ASSERT_TRUE(testkit::HaveTool("sqlite3"));
  ASSERT_TRUE(CameraLive()) << "the camera never started";
  const CClipInfoPtr clip = RecordFor(1.0);
  ASSERT_TRUE(clip);
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::GetInstance();
  ASSERT_TRUE(crossbar && crossbar->GetDeviceControl() && crossbar->GetDeviceControl()->GetRecorder());
  qd::ctrl::Recorder* recorder = crossbar->GetDeviceControl()->GetRecorder();
  recorder->FramesDropped(3);
  EXPECT_TRUE(Shows(u"3 frames dropped"));
  ASSERT_TRUE(RunUntil([&] { return app->Duration.Get() >= 2 * kSecond; }));
  recorder->FramesDropped(2);
  ASSERT_TRUE(RunUntil([&] { return app->GetFramesDropped() == 5u; }));
  Stop(clip);
  ASSERT_EQ(clip->GetStatus(), 3u);
  EXPECT_TRUE(Shows(u"5 frames dropped")) << "the take's own count once it ended";
  app->SaveModifiedClips();
  if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);
  ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day2/Day2.kvproj")));
  if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);
  // One alert from the first drop (a second in) to the last (two seconds
  // in), inside the take, counting every frame (the tape's bright test
  // picture has alerts of its own).
  EXPECT_EQ(
      Sql(day1, "SELECT d.type, d.intensity, d.start_TC >= " + std::to_string(kSecond) +
                    ", d.end_TC > d.start_TC, "
                    "d.end_TC <= c.duration FROM m_defects d JOIN m_clips c ON c.clip_guid = d.clip_guid "
                    "WHERE d.type = 13;"),
      "13|5.0|1|1|1");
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
  // Three seconds live: a busy machine's encoder gives fewer frames than
  // the clock, and the take must still open with 1.5 s of them.
  RunUntil([] { return false; }, 3000);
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

// The synthetic camera with a burst of clipped sound and a run of white
// pictures while a take records: the take keeps a clipping alert on each
// channel and an overbright alert, each where the file has its fault
// (ffmpeg's samples and its signalstats judge the file; sqlite3 the
// project), and a marker set during the take is in the file's XMP
// (exiftool) while the alerts are not.
struct AppFaultyCameraRecording : AppCameraRecording {
  // Frames counted from the camera's start: the take (pre-roll included)
  // begins before them.
  static constexpr int kClipFrom = 150, kClipFrames = 12, kWhiteFrom = 200, kWhiteFrames = 10;
  AppFaultyCameraRecording() { camera = "SyntheticSource.plugin"; }
  std::string CameraSettings() override {
    return "synthetic.clip = " + std::to_string(kClipFrom) + " " + std::to_string(kClipFrames) +
           "\nsynthetic.white = " + std::to_string(kWhiteFrom) + " " + std::to_string(kWhiteFrames) + "\n";
  }
  // The first sample of the file's first channel at full scale, in seconds.
  double FirstClippedSecond(const std::string& media) {
    const std::string pcm = RunTool("ffmpeg -nostdin -v error -i " + Quote(media) +
                                    " -map 0:a:0 -f s16le -acodec pcm_s16le -ac 2 -ar 48000 -");
    for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
      std::int16_t v;
      std::memcpy(&v, pcm.data() + i, 2);
      if (v >= 32000 || v <= -32000) return static_cast<double>(i / 4) / 48000.0;
    }
    return -1;
  }
  // The first frame of each run of pictures whose darkest luma is white,
  // in seconds.
  std::vector<double> WhiteRunSeconds(const std::string& media) {
    std::istringstream lines(
        RunTool("ffprobe -v error -f lavfi -i " + Quote("movie=" + media + ",signalstats") +
                " -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YLOW -of csv=p=0"));
    std::vector<double> runs;
    bool inRun = false;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      // The darkest pixel of a white picture is still white.
      const bool white = std::atof(line.c_str() + comma + 1) >= 230;
      if (white && !inRun) runs.push_back(std::atof(line.c_str()));
      inRun = white;
    }
    return runs;
  }
  double FirstWhiteSecond(const std::string& media) {
    const std::vector<double> runs = WhiteRunSeconds(media);
    return runs.empty() ? -1 : runs.front();
  }
  CClipInfoPtr RecordTheFaults() {
    EXPECT_TRUE(CameraLive()) << "the synthetic camera never started";
    const CClipInfoPtr clip = RecordFor(0.1);
    if (!clip) return clip;
    // A marker a second in, while the take records.
    clip->AddUserDefect(kSecond, u"boom in shot");
    EXPECT_TRUE(RunUntil([&] { return app->Duration.Get() >= 10 * kSecond; }, 15000));
    Stop(clip);
    return clip;
  }
};

TEST_F(AppFaultyCameraRecording, ClippingAndWhitePicturesAreTheTakesAlertsWhereTheFileHasThem) {
  for (const char* tool : {"ffmpeg", "ffprobe", "sqlite3", "exiftool"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  app->EnableVideoOverbrightAlerts = 1u;
  app->EnableAudioClippingAlerts = 1u;
  const CClipInfoPtr clip = RecordTheFaults();
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->GetStatus(), 3u);
  const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  const double clipped = FirstClippedSecond(media);
  const double white = FirstWhiteSecond(media);
  ASSERT_GT(clipped, 0) << "the file holds the clipped sound";
  ASSERT_GT(white, 0) << "the file holds the white pictures";

  app->SaveModifiedClips();
  if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);
  ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day2/Day2.kvproj")));
  if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);
  // Each alert's first start and last end per type: the analyzer may
  // report one burst as alerts that follow each other.
  const std::string table =
      Sql(day1, "SELECT type, MIN(start_TC), MAX(end_TC), COUNT(*) FROM m_defects GROUP BY type;");
  std::istringstream rows(table);
  std::map<int, std::pair<double, double>> alerts;
  int stored = 0;
  for (std::string row; std::getline(rows, row);) {
    int type = 0, count = 0;
    long long start = 0, end = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "%d|%lld|%lld|%d", &type, &start, &end, &count), 4) << row;
    alerts[type] = {static_cast<double>(start) / kSecond, static_cast<double>(end) / kSecond};
    stored += count;
  }
  const double frame = 1.0 / 25;
  EXPECT_EQ(alerts.size(), 3u) << table;
  // A sound alert is placed by the frames still queued for the file when
  // the analyzer reports it, as the last progress report counted them: on a
  // busy machine that count may be a frame old.
  for (int type : {2, 3}) {
    ASSERT_EQ(alerts.count(type), 1u) << "clipping alert of type " << type;
    EXPECT_NEAR(alerts[type].first, clipped, 2 * frame) << "type " << type;
    EXPECT_NEAR(alerts[type].second, clipped + kClipFrames * frame, 2 * frame) << "type " << type;
  }
  ASSERT_EQ(alerts.count(1), 1u) << "overbright alert";
  EXPECT_NEAR(alerts[1].first, white, frame);
  EXPECT_NEAR(alerts[1].second, white + kWhiteFrames * frame, 2 * frame);

  // Reopened, the clip has them; the file's XMP has the marker only.
  ASSERT_TRUE(app->OpenProject(yulcore::ToUTF16(day1)));
  ASSERT_TRUE(RunUntil([&] { return app->GetProjectBin() && app->GetProjectBin()->GetClipCount() == 1; }));
  EXPECT_EQ(app->GetProjectBin()->GetClipAt(0)->Defects().Count(), stored);
  const std::string xmp = RunTool("exiftool -X -XMP:all " + Quote(media));
  EXPECT_NE(xmp.find("boom in shot"), std::string::npos) << xmp;
  EXPECT_EQ(xmp.find("AlertAudioClipping"), std::string::npos) << xmp;
}

// A burst of clipped sound that is over before Record is pressed, but lies
// in the seconds of pre-roll that open the take: the take has it, where its
// file has it, and no other clipping alert.
struct AppPreRollFaultRecording : AppFaultyCameraRecording {
  std::string CameraSettings() override { return "synthetic.clip = 25 12\n"; }
};

TEST_F(AppPreRollFaultRecording, ASoundFaultOverBeforeRecordIsOnTheTakeWhereTheFileHasIt) {
  for (const char* tool : {"ffmpeg", "sqlite3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  app->EnableAudioClippingAlerts = 1u;
  ASSERT_TRUE(CameraLive()) << "the synthetic camera never started";
  // The burst runs from the camera's second second; Record comes once the
  // pre-roll holds three seconds.
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::GetInstance();
  ASSERT_TRUE(crossbar && crossbar->GetDeviceControl() && crossbar->GetDeviceControl()->GetRecorder());
  qd::ctrl::Recorder* recorder = crossbar->GetDeviceControl()->GetRecorder();
  constexpr int kPreRollFrames = 75;
  ASSERT_TRUE(RunUntil([&] { return recorder->PreRollFrames() >= kPreRollFrames; }, 15000));
  const CClipInfoPtr clip = RecordFor(kPreRollFrames / 25.0 + 1.5);
  ASSERT_TRUE(clip);
  Stop(clip);
  const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  const double clipped = FirstClippedSecond(media);
  ASSERT_GE(clipped, 0) << "the pre-roll holds the burst";
  ASSERT_LT(clipped + kClipFrames / 25.0, kPreRollFrames / 25.0) << "the burst is over before Record";
  std::map<std::uint32_t, std::vector<double>> starts;
  for (std::int32_t i = 0; i < clip->Defects().Count(); ++i) {
    qd::ctrl::AnalyzerDefect alert;
    ASSERT_TRUE(clip->Defects().Read(i, alert));
    starts[alert.type].push_back(static_cast<double>(alert.start) / kSecond);
  }
  // The analyzer may report one burst as alerts that follow each other:
  // the first begins with the burst, every one inside it.
  const double frame = 1.0 / 25;
  for (std::uint32_t type : {2u, 3u}) {
    ASSERT_FALSE(starts[type].empty()) << "type " << type;
    std::sort(starts[type].begin(), starts[type].end());
    EXPECT_NEAR(starts[type].front(), clipped, 2 * frame) << "type " << type;
    EXPECT_LE(starts[type].back(), clipped + kClipFrames * frame) << "type " << type;
  }
}

// White pictures before Record is pressed: a run over by then and one
// still running, both in the pre-roll that opens the take, which no longer
// holds the camera's first frames. The take has an overbright alert where
// its file has each run, and none anywhere else (its first frame above
// all, where the file is not white).
struct AppPreRollWhiteRecording : AppFaultyCameraRecording {
  std::string CameraSettings() override { return "synthetic.white = 150 10\nsynthetic.white = 200 30\n"; }
};

TEST_F(AppPreRollWhiteRecording, WhitePicturesBeforeRecordAreOnTheTakeWhereTheFileHasThem) {
  ASSERT_TRUE(testkit::HaveTool("ffprobe"));
  app->EnableVideoOverbrightAlerts = 1u;
  ASSERT_TRUE(CameraLive()) << "the synthetic camera never started";
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::GetInstance();
  ASSERT_TRUE(crossbar && crossbar->GetDeviceControl());
  // Record as soon as the live pictures' second white run has begun.
  struct Runs : qd::ctrl::VideoStreamAnalyzer::VideoStreamAnalyzerListener {
    int begun = 0;
    void DefectBegins(qd::ctrl::VideoStreamAnalyzer*, qd::ctrl::AnalyzerDefectPtr defect) override {
      if (defect->Get()->type == qd::ctrl::AlertVideoTooHigh && defect->Get()->sourceTag == 0) ++begun;
    }
  } runs;
  qd::ctrl::VideoStreamAnalyzer* live = crossbar->GetDeviceControl()->GetVideoAnalyzer();
  live->AddListener(&runs);
  const bool second = RunUntil([&] { return runs.begun >= 2; }, 30000);
  live->RemoveListener(&runs);
  ASSERT_TRUE(second) << "the live pictures' white runs were never reported";
  const CClipInfoPtr clip = RecordFor(6.5);
  ASSERT_TRUE(clip);
  Stop(clip);
  const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  const std::vector<double> white = WhiteRunSeconds(media);
  ASSERT_EQ(white.size(), 2u) << "the pre-roll holds both runs";
  ASSERT_GT(white.front(), 0) << "the file does not open white";
  std::vector<double> starts;
  for (std::int32_t i = 0; i < clip->Defects().Count(); ++i) {
    qd::ctrl::AnalyzerDefect alert;
    ASSERT_TRUE(clip->Defects().Read(i, alert));
    if (alert.type == qd::ctrl::AlertVideoTooHigh)
      starts.push_back(static_cast<double>(alert.start) / kSecond);
  }
  std::ostringstream seen;
  for (double s : starts) seen << s << " ";
  const double frame = 1.0 / 25;
  // Each run has an alert from its first frame; each alert begins in a run.
  for (double run : white)
    EXPECT_TRUE(
        std::any_of(starts.begin(), starts.end(), [&](double s) { return std::abs(s - run) <= frame; }))
        << "run at " << run << "; alerts at " << seen.str();
  for (double s : starts)
    EXPECT_TRUE(std::any_of(white.begin(), white.end(),
                            [&](double run) { return s >= run - frame && s <= run + 30 * frame; }))
        << "alert at " << s << " outside the white runs at " << white.front() << " and " << white.back();
}

struct AppFaultyCameraNoClippingAlerts : AppFaultyCameraRecording {};

TEST_F(AppFaultyCameraNoClippingAlerts, WithClippingAlertsOffTheTakeHasNone) {
  ASSERT_TRUE(testkit::HaveTool("sqlite3"));
  app->EnableVideoOverbrightAlerts = 1u;
  app->EnableAudioClippingAlerts = 0u;
  const CClipInfoPtr clip = RecordTheFaults();
  ASSERT_TRUE(clip);
  std::set<std::uint32_t> types;
  for (std::int32_t i = 0; i < clip->Defects().Count(); ++i) {
    qd::ctrl::AnalyzerDefect alert;
    ASSERT_TRUE(clip->Defects().Read(i, alert));
    types.insert(alert.type);
  }
  EXPECT_EQ(types, std::set<std::uint32_t>{1u});
}

// A camera of the kind that flags the repeated pictures of 24p material in
// 60i DVCPRO HD: with "Flagged Frames Only" the take holds only the pictures
// that the writer keeps.
struct AppFlaggingCameraRecording : AppCameraRecording {
  std::string kind = "4";
  std::string CameraSettings() override {
    return "dv.file = " + FlaggedTape() + "\ndv.kind = " + kind + "\n";
  }
  // Two seconds of 1080i60 DVCPRO HD from ffmpeg whose every frame says
  // "24p in 60i" in its rate pack, every fifth one flagged as a repeat.
  static std::string FlaggedTape() {
    return testkit::SharedFile("app-recording-flagged.dv", [](const std::string& path) {
      return testkit::RunCommand(
                 "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x1080:rate=30000/1001 -t 2 "
                 "-c:v dvvideo -pix_fmt yuv422p -f dv '" +
                 path + "'") &&
             testkit::RunCommand("python3 - '" + path + R"PY(' <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
frame, sequence = 480000, 12000
for n in range(len(data) // frame):
    flags = 0xC0 | (1 if n % 5 == 2 else 0)
    for s in range(frame // sequence):
        for block in (3, 4, 5):
            at = n * frame + s * sequence + block * 80 + 3 + 4 * 5
            data[at:at + 5] = bytes([0x64, flags, 0x24, 0xFF, 0xFF])
open(path, 'wb').write(data)
EOF
)PY");
    });
  }
  // The decoded pictures' digests, in order.
  static std::vector<std::string> Pictures(const std::string& path) {
    std::vector<std::string> digests;
    std::istringstream lines(RunTool("ffmpeg -nostdin -v error -i " + Quote(path) + " -an -f framemd5 -"));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#') digests.push_back(line.substr(line.rfind(',') + 2));
    return digests;
  }
  // Records about a second with the option as given and sorts the take's
  // pictures into the tape's flagged and kept ones.
  void RecordAndCount(bool option, int* kept, int* flagged) {
    ASSERT_TRUE(CameraLive()) << "the flagging camera never started";
    app->RemoveFlaggedFrames = option ? 1u : 0u;
    app->SetRemoveFlaggedFrames(option);
    const CClipInfoPtr clip = RecordFor(1.0);
    ASSERT_TRUE(clip);
    Stop(clip);
    const std::vector<std::string> tape = Pictures(FlaggedTape());
    ASSERT_EQ(tape.size(), 60u);
    std::set<std::string> repeats, others;
    for (std::size_t n = 0; n < tape.size(); ++n) (n % 5 == 2 ? repeats : others).insert(tape[n]);
    const std::vector<std::string> take = Pictures(yulcore::ToUTF8(clip->GetMediaFilePath()));
    ASSERT_GE(take.size(), 10u);
    *kept = *flagged = 0;
    for (const std::string& picture : take) {
      if (repeats.count(picture) != 0)
        ++*flagged;
      else if (others.count(picture) != 0)
        ++*kept;
      else
        ADD_FAILURE() << "a picture the camera never sent";
    }
  }
};

// The camera's kind, the option, and whether the take still holds the
// repeated pictures: only a camera that flags them has them left out.
struct FlaggingCase {
  const char* kind;
  bool option;
  bool repeatsKept;
};

void PrintTo(const FlaggingCase& c, std::ostream* out) {
  *out << "kind " << c.kind << ", option " << (c.option ? "on" : "off");
}

struct AppFlaggedFrames : AppFlaggingCameraRecording, ::testing::WithParamInterface<FlaggingCase> {
  AppFlaggedFrames() { kind = GetParam().kind; }
};

TEST_P(AppFlaggedFrames, OnlyTheFlaggingCameraLeavesTheRepeatedPicturesOut) {
  for (const char* tool : {"ffmpeg", "python3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  int kept = 0, flagged = 0;
  RecordAndCount(GetParam().option, &kept, &flagged);
  EXPECT_EQ(flagged > 0, GetParam().repeatsKept) << flagged << " repeated pictures in the take";
  EXPECT_GE(kept, 10);
}

INSTANTIATE_TEST_SUITE_P(KindAndOption, AppFlaggedFrames,
                         ::testing::Values(FlaggingCase{"4", true, false}, FlaggingCase{"4", false, true},
                                           FlaggingCase{"2", true, true}),
                         [](const ::testing::TestParamInfo<FlaggingCase>& info) {
                           return std::string("Kind") + info.param.kind +
                                  (info.param.option ? "OptionOn" : "OptionOff");
                         });

// The synthetic camera turned slow to answer once it runs: each settings
// call then takes 450 ms, so a synchronisation (twelve calls) takes longer
// than the program waits for an answer.
struct AppSlowSettingsCamera : AppCameraRecording {
  AppSlowSettingsCamera() { camera = "SyntheticSource.plugin"; }
  std::string CameraSettings() override { return ""; }
};

// The camera is talked to away from the UI thread: the synchronisation
// returns at once, the program says once that the camera does not answer,
// and stores the camera's answer when it comes.
TEST_F(AppSlowSettingsCamera, ACameraSlowToAnswerItsSettingsDoesNotHoldTheProgram) {
  ASSERT_TRUE(CameraLive()) << "the synthetic camera never started";
  // The plug-in reads its settings again when the devices are looked at.
  const std::string log = testkit::TempPath("slow-settings.log");
  testkit::WriteFile(home.prefs + "/CapturePlugins.txt",
                     "settings.delay = 450\nsettings.log = " + log + "\n");
  ASSERT_EQ(mezzanine::Crossbar::GetInstance()->RefreshCaptureDevice(), 0);
  app->VideoFormat = 0xFFFFFFFFu;

  EXPECT_EQ(app->SynchronizeDeviceSettings(), static_cast<std::int32_t>(0x8000000A)) << "not waited for";
  const std::u16string noAnswer = u"The camera does not answer; its stored settings are not applied yet.";
  EXPECT_TRUE(Shows(noAnswer));
  EXPECT_TRUE(RunUntil([&] { return app->VideoFormat.Get() == 28u; }, 15000))
      << "the camera's picture format, stored once it answered";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), noAnswer), 1);
  const std::string calls = testkit::ReadFile(log);
  EXPECT_NE(calls.find("set 64 0,0,0,0,0,1,0 -> 0"), std::string::npos) << calls;
}

// The synthetic camera's tone (1 kHz, -20 dBFS on both channels) is in its
// take: ffprobe finds the sound beside the DVCPRO 50 picture, its level is
// what the camera sent, and the clip record says its channels.
TEST_F(AppSyntheticCameraRecording, TheCamerasSoundIsInTheTake) {
  for (const char* tool : {"ffprobe", "ffmpeg"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  ASSERT_TRUE(CameraLive()) << "the synthetic camera never started";
  const CClipInfoPtr clip = RecordFor(1.5);
  ASSERT_TRUE(clip);
  Stop(clip);
  const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  ASSERT_TRUE(fs::exists(media)) << media;
  EXPECT_EQ(Probe(media, "stream=codec_name -select_streams v:0"), "dvvideo\n");
  EXPECT_EQ(Probe(media, "stream=codec_name,sample_rate,channels -select_streams a:0"),
            "pcm_s16le\n48000\n2\n");

  std::uint32_t channels = 0;
  std::int32_t size = sizeof channels;
  qd::property::QDAtom type = 0;
  ASSERT_GE(clip->GetPropertySet()->GetProp(&type, 0, QDGetAtom("AudioChannels", true), &channels, &size), 0);
  EXPECT_GE(channels, 2u) << "the clip record says the take's channels";

  // RMS of the first pair's two channels, the pre-roll's first frames
  // included.
  const std::string pcm =
      RunTool("ffmpeg -nostdin -v error -i " + Quote(media) + " -map 0:a:0 -f s16le -acodec pcm_s16le -");
  ASSERT_GT(pcm.size(), 48000u * 4);
  double sum[2] = {0, 0};
  const std::size_t frames = pcm.size() / 4;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      std::int16_t v;
      std::memcpy(&v, pcm.data() + 4 * i + 2 * c, 2);
      sum[c] += double(v) * v;
    }
  }
  for (int c = 0; c < 2; ++c) {
    const double level = 20.0 * std::log10(std::sqrt(2.0 * sum[c] / double(frames)) / 32767.0);
    EXPECT_NEAR(level, -20.0, 0.5) << "channel " << c + 1;
  }
}

// The HDV replay camera on a stream that ffmpeg made, leaving one packet out
// every two seconds of buffers: each gap continues the take in a new file.
struct AppHdvCameraRecording : AppCameraRecording {
  AppHdvCameraRecording() { camera = "HDVReplay.plugin"; }
  // The takes open through the program's MPEG importer.
  void SetUp() override {
    const std::string plugins = home.prefs + "/plugins";
    fs::create_directories(plugins);
    fs::copy_file(fs::path(KELVRA_PROGRAM).parent_path() / "plugins" / "mpegreader.cvm",
                  plugins + "/mpegreader.cvm", fs::copy_options::overwrite_existing);
    AppCameraRecording::SetUp();
  }
  std::string CameraSettings() override {
    // About 2 Mbit/s: 33 packets a buffer at 25 buffers a second keep pace
    // with the stream, which does not loop within the case.
    return "hdv.file = " + Stream() + "\nhdv.loop = 0\nhdv.packets = 33\nhdv.breaks = 50\n";
  }
  static std::string Stream() {
    return testkit::SharedFile("app-recording-hdv.ts", [](const std::string& path) {
      return testkit::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -t 14 -c:v mpeg2video "
          "-b:v 1500k -maxrate 1500k -bufsize 1M -g 12 -f mpegts '" +
          path + "'");
    });
  }
};

TEST_F(AppHdvCameraRecording, AGapInTheStreamContinuesTheTakeInANewClip) {
  for (const char* tool : {"ffmpeg", "ffprobe", "sqlite3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  ASSERT_TRUE(CameraLive()) << "the HDV camera never started";
  const CClipInfoPtr first = RecordFor(0.1);
  ASSERT_TRUE(first);
  CClipBin* bin = app->GetProjectBin();
  ASSERT_TRUE(RunUntil([&] { return bin->GetClipCount() >= 2 && app->GetRecordingClip() != first; }, 15000))
      << "no gap started a new clip";
  const CClipInfoPtr next = bin->GetClipAt(1);
  ASSERT_TRUE(RunUntil([&] { return app->GetRecordingClip() == next && app->Duration.Get() > kSecond / 2; }));
  // The status line shows its messages in the order posted: once the
  // continuation's start is on it, a stop said at the gap would have been
  // shown before.
  const auto starts = [&] { return std::count(shown.begin(), shown.end(), u"Recording Started"); };
  EXPECT_TRUE(RunUntil([&] { return starts() >= 2; }, 20000)) << "the take and its continuation";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), u"Recording Stopped"), 0)
      << "said while the recording goes on";
  Stop(next);

  EXPECT_EQ(first->GetStatus(), 3u);
  EXPECT_EQ(next->GetStatus(), 3u);
  EXPECT_EQ(next->GetFileCounter(), first->GetFileCounter()) << "the same shot";
  EXPECT_EQ(next->GetTake(), first->GetTake());
  EXPECT_EQ(next->GetDiscontinuity(), first->GetDiscontinuity() + 1);
  EXPECT_EQ(next->GetClipName(), first->GetClipName() + u" (!01)");
  EXPECT_NE(next->GetNote().find(first->GetFileName()), std::u16string::npos) << "names the previous file";
  for (const CClipInfoPtr& clip : {first, next}) {
    const std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
    SCOPED_TRACE(media);
    EXPECT_EQ(Probe(media, "stream=codec_name -select_streams v:0").substr(0, 11), "mpeg2video\n");
    EXPECT_GT(std::atof(Probe(media, "format=duration").c_str()), 0.2);
  }
  app->SaveModifiedClips();
  if (ProjectCache* projectCache = ProjectCache::Get()) projecttest::WaitForWorker(*projectCache);
  const std::string shot = std::to_string(first->GetFileCounter());
  EXPECT_EQ(Sql(day1, "SELECT clipname, file_count, discont FROM m_clips ORDER BY discont LIMIT 2;"),
            yulcore::ToUTF8(first->GetClipName()) + "|" + shot + "|0\n" +
                yulcore::ToUTF8(next->GetClipName()) + "|" + shot + "|1");
}

}  // namespace
}  // namespace kelvra::ui

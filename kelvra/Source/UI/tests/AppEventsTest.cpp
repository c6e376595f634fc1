// The application's reactions to events that are no commands: the quit
// guard, the free-disk survey, changes of its settings, the importer's
// reports, the main window's title and the crossbar's reports; on services
// that answer as each test sets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "Source/UI/CAppProps.h"
#include "Tracebook/Tracebook.h"
#include "capture/ctrl/MediaInfo.h"
#include "framework/property/Atom.h"
#include "framework/property/IPropertySet.h"
#include "model/ClipStatus.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using testsupport::AppHome;
using testsupport::FakeServices;
using yului::harness::DialogScript;
using Calls = std::vector<std::string>;

constexpr std::uint64_t kMB = 1048576;

struct AppEvents : ::testing::Test, UserNotificationsUIListener {
  yului::harness::UiPump pump;
  AppHome home;
  std::string cache = testsupport::CasePath("cache");
  FakeServices* services = nullptr;
  std::unique_ptr<App> app;
  // The status texts shown, in order.
  std::vector<std::u16string> shown;

  void SetUp() override {
    setenv("KELVRA_CACHE_DIR", cache.c_str(), 1);
    auto fake = std::make_unique<FakeServices>(home.package);
    services = fake.get();
    app = std::make_unique<App>(std::move(fake));
    services->app = app.get();
    ASSERT_TRUE(app->Initialize({}));
    {
      // Past the welcome screen with a new project.
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    ASSERT_TRUE(app->IsProjectOpen());
    app->AddUserNotificationsUIListener(this);
    services->calls.clear();
  }
  void TearDown() override {
    app->RemoveUserNotificationsUIListener(this);
    if (void* log = app->GetUsageLogHandle()) {
      app->SetUsageLogHandle(nullptr);
      UTCloseLog(log);
    }
    app->recording = 0u;
    app->Terminate();
  }
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    shown.push_back(current->Text());
  }

  // Lets the status line deliver until `text` (a part of it) is shown. Its
  // thread runs beside the test: each step of the clock gives it a moment of
  // real time to catch up.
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
  int TimesShown(const std::u16string& text) const {
    int n = 0;
    for (const auto& s : shown) n += s.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }
  std::string UsageLog() const { return testkit::ReadFile(cache + "/usage.jsonl"); }
  void StartUsageLog() { app->SetUsageLogHandle(UTOpenLog("Kelvra")); }
};

TEST_F(AppEvents, QuittingWhileRecordingAsksAndEndsOnlyWhenTheRecordingHasStopped) {
  app->recording = 1u;
  app->RecordingMode = 1u;
  {
    DialogScript script;
    script.AnswerCancel("Recording in Progress");
    app->EndEventLoop();
  }
  EXPECT_FALSE(app->IsEventLoopEnded());
  EXPECT_TRUE(services->stops.empty()) << "Cancel keeps recording";
  {
    DialogScript script;
    script.AnswerOK("Recording in Progress");
    app->EndEventLoop();
  }
  EXPECT_FALSE(app->IsEventLoopEnded()) << "not before the recording has stopped";
  EXPECT_EQ(services->stops, (std::vector<std::pair<std::uint32_t, bool>>{{1u, false}}));
  EXPECT_TRUE(app->QuitsAfterRecording());
  app->OnRecordingStopped(nullptr, u"", 0, 0, yulmediatypes::kTime_Invalid, yulmediatypes::kTime_Invalid,
                          false);
  EXPECT_TRUE(app->IsEventLoopEnded());
}

TEST_F(AppEvents, TheDiskSurveyStopsARecordingBelowTheStopThresholdWithOneBoxAtATime) {
  app->BaseFolder = yulcore::ToUTF16(home.docs);
  ASSERT_EQ(app->StopRecordingMegabytes.Get(), 3072);
  StartUsageLog();

  // No recording: a warning only.
  services->freeBytes = 3000 * kMB;
  app->SurveyDiskSpace();
  EXPECT_TRUE(Shows(u"Disk Full! Disk space below Stop threshold. 3000 MB remaining."));
  EXPECT_TRUE(services->stops.empty());

  // Recording: the surveys every five seconds bring the text, a stop
  // request and the box. While the box is up, ten seconds of idle turns
  // bring no second box over it (the script would fail one); the survey
  // after it, with the recording still going, brings the stop and the box
  // again but not the unchanged text.
  app->recording = 1u;
  {
    DialogScript script;
    script
        .Answer("Disk Full",
                [&](yului::ui::OS_Dialog& box) {
                  pump.Advance(10'000);
                  box.EndDialog(yului::ui::UI_DialogViewContainer::kOK);
                })
        .Answer("Disk Full", [&](yului::ui::OS_Dialog& box) {
          app->recording = 0u;  // the stop went through
          box.EndDialog(yului::ui::UI_DialogViewContainer::kOK);
        });
    pump.Advance(6'000);
    // The text reaches the status line well before the next survey.
    EXPECT_TRUE(Shows(u"Disk Full. Recording Stopped. 3000 MB remaining."));
    pump.Advance(6'000);
  }
  EXPECT_EQ(services->stops, (std::vector<std::pair<std::uint32_t, bool>>(2, {0u, false})));
  EXPECT_EQ(TimesShown(u"Disk Full. Recording Stopped."), 1);

  // Exactly at the stop threshold: no stop, the almost-full warning naming
  // its threshold.
  services->freeBytes = 3072 * kMB;
  app->recording = 1u;
  app->SurveyDiskSpace();
  EXPECT_TRUE(Shows(u"Warning: Disk space below 4096 MB."));
  EXPECT_EQ(services->stops.size(), 2u);
  app->recording = 0u;

  // Plenty of room: nothing more.
  services->freeBytes = 5000 * kMB;
  const std::size_t before = shown.size();
  app->SurveyDiskSpace();
  pump.Advance(500);
  EXPECT_EQ(shown.size(), before);

  const std::string log = UsageLog();
  EXPECT_NE(log.find("DiskFullWarning"), std::string::npos) << log;
  EXPECT_NE(log.find("DiskFullError"), std::string::npos) << log;
  EXPECT_NE(log.find("DiskAlmostFullWarning"), std::string::npos) << log;
}

TEST_F(AppEvents, ChangedSettingsReachTheServicesTheyConcern) {
  struct Row {
    const char* what;
    std::function<void()> change;
    Calls calls;
  } rows[] = {
      {"HDV resolution", [&] { app->MPEGDecompResolution = 2u; }, {"ApplyMPEGDecompressionSettings"}},
      {"mute", [&] { app->Mute = 1u; }, {"SetAudioMute"}},
      {"shot names, rows selected",
       [&] {
         services->selectionHasMedia = true;
         app->BaseNameNewShots = 2u;
       },
       {}},
      {"shot names, nothing selected",
       [&] {
         services->selectionHasMedia = false;
         app->BaseNameNewShots = 1u;
       },
       {"ClearClipSelection"}},
      {"clipping alerts off", [&] { app->EnableAudioClippingAlerts = 0u; }, {"RemoveAudioAnalysisRequest"}},
      {"overbright alerts off",
       [&] { app->EnableVideoOverbrightAlerts = 0u; },
       {"RemoveLiveVideoAnalysisRequest"}},
      {"overbright alerts on",
       [&] { app->EnableVideoOverbrightAlerts = 1u; },
       {"AddLiveVideoAnalysisRequest"}},
      {"pop alerts on", [&] { app->EnableAudioPopAlerts = 1u; }, {"AddAudioAnalysisRequest"}},
      {"scrub audio", [&] { app->PlayAudioWhileScrubbing = 1u; }, {"SetScrubAudio"}},
      {"another setting", [&] { app->SearchText = u"take 4"; }, {}},
  };
  app->EnableAudioPopAlerts = 0u;
  app->EnableVideoOverbrightAlerts = 1u;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    services->calls.clear();
    row.change();
    EXPECT_EQ(services->calls, row.calls);
  }
  EXPECT_EQ(services->analysisRequests.back(), (std::pair<std::string, std::uint32_t>{"add", 0x40000000u}));
  EXPECT_EQ(services->analysisRequests.rbegin()[1],
            (std::pair<std::string, std::uint32_t>{"remove", 0x10000000u}));

  // The mute rule: Mute, or AutoMute while the live source shows.
  struct Mute {
    std::uint32_t mute, autoMute;
    bool live, muted;
  } mutes[] = {{0, 0, true, false}, {1, 0, false, true}, {0, 1, false, false}, {0, 1, true, true}};
  for (const Mute& m : mutes) {
    services->liveActive = m.live;
    app->Mute = m.mute;
    app->AutoMute = m.autoMute;
    app->ApplyAudioMute();
    EXPECT_EQ(services->mutes.back(), m.muted) << m.mute << m.autoMute << m.live;
  }
}

// The recorder takes its pre-roll length from the crossbar's settings, the
// root of the preferences: the Recording page's value reaches it there, from
// the start and on every change.
TEST_F(AppEvents, ThePreRollLengthReachesTheRecordersSettings) {
  qd::property::IPropertySet* recorder = appProps::CAppProps::Get()->Root();
  ASSERT_NE(recorder, nullptr);
  auto seconds = [&] {
    std::uint32_t value = 0;
    qd::property::QDAtom type = 0;
    std::int32_t size = sizeof value;
    return recorder->GetProp(&type, 0, QDGetAtom("PreRollBufferSeconds"), &value, &size) >= 0 ? value : 0u;
  };
  EXPECT_EQ(seconds(), 5u);
  app->PreRollBufferSeconds = 2u;
  EXPECT_EQ(seconds(), 2u);
  EXPECT_EQ(app->PreRollBufferSeconds.Get(), 2u) << "the Application group keeps the user's value";
}

TEST_F(AppEvents, AnUnplayableImportGoesOfflineAndIsNeverAskedForAgain) {
  qd::property::IPropertySet* props = qd::property::CreatePropertySet();
  CClipInfoPtr clip(new CClipInfo(props, u"", u"{BIN}"));
  props->Release();
  clip->SetStatus(Online, false);
  services->clipsByPath[u"/media/a.m2t"] = clip;
  const qd::ctrl::MediaInfo info{};
  {
    DialogScript script;
    script.AnswerOK("Unsupported File");
    app->OnImporterStatus(u"/media/a.m2t", 2, info);
  }
  EXPECT_EQ(clip->GetMediaProbeState(), 2);
  EXPECT_TRUE(clip->GetNeverAskToLocate());
  EXPECT_NE(clip->GetStatus(), static_cast<std::uint32_t>(Online));
  // Other files, status 0 and an empty path are dropped without a box.
  services->calls.clear();
  app->OnImporterStatus(u"/media/other.m2t", 2, info);
  app->OnImporterStatus(u"/media/a.m2t", 0, info);
  app->OnImporterStatus(u"", 2, info);
  EXPECT_EQ(services->calls, Calls{});
}

TEST_F(AppEvents, ARecordingsSummaryGoesToTheUsageLogAsOneGroupWithItsKeysInOrder) {
  qd::property::IPropertySet* props = qd::property::CreatePropertySet();
  CClipInfoPtr clip(new CClipInfo(props, u"", u"{BIN}"));
  props->Release();
  clip->SetFileFormat(200);
  clip->SetTake(3);
  app->RecordingMode = 1u;
  app->LogRecordingUsage(*clip, true, true);
  EXPECT_TRUE(UsageLog().empty()) << "nothing without the programme";
  StartUsageLog();
  app->LogRecordingUsage(*clip, true, true);
  const std::string log = UsageLog();
  std::vector<std::string> keys;
  for (std::size_t at = log.find("\"key\":\""); at != std::string::npos;
       at = log.find("\"key\":\"", at + 1)) {
    const std::size_t start = at + 7;
    keys.push_back(log.substr(start, log.find('"', start) - start));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ProjectID", "Recording Mode", "Recorded Into", "File Format",
                                            "Flagged Frames", "Slave Recording Mode", "Take Number",
                                            "Duration_Formatted", "Duration_Raw_Seconds", "Width", "Height",
                                            "Framerate"}));
  for (const char* value : {"\"Take-Recording Mode\"", "\"Placeholder\"", "\"MPEG2Transport\"",
                            "\"Recording Mode - Camera\"", "\"Take 3\"", "\"Record Clip\""})
    EXPECT_NE(log.find(value), std::string::npos) << value << "\n" << log;
}

TEST_F(AppEvents, TheTitleNamesTheOpenProject) {
  auto* window = app->GetWorkspace()->GetMainTopLevelWindow();
  app->ProjectName = u"/shoots/Day 1.kvproj";
  app->UpdateMainWindowTitle();
  EXPECT_EQ(window->GetTitle(), u"Vostrel Kelvra - /shoots/Day 1.kvproj");
  app->SetProjectOpen(false);
  app->UpdateMainWindowTitle();
  EXPECT_EQ(window->GetTitle(), u"Vostrel Kelvra");
}

TEST_F(AppEvents, TheCrossbarsReportsPostTextsKeepTheDeviceAndStartRecordings) {
  StartUsageLog();
  app->liveFrameDuration = 400;
  app->playerFrameDuration = 333;

  // The live source without a video input: the text and the live duration;
  // the player's source: its duration.
  services->liveActive = true;
  services->selectedInput = -1;
  app->OnInputChanged(nullptr, 0, u"");
  EXPECT_TRUE(Shows(u"No video input found."));
  EXPECT_EQ(app->GetAppFrameDuration(), 400);
  services->liveActive = false;
  services->playerActive = true;
  app->OnInputChanged(nullptr, 0, u"");
  EXPECT_EQ(app->GetAppFrameDuration(), 333);

  services->calls.clear();
  app->OnVideoTextureChanged(nullptr, 0);
  app->OnLiveMonitoringOverload(nullptr);
  EXPECT_EQ(services->calls, (Calls{"SetRemoveFlaggedFrames", "SyncMPEGDecompressionSettings"}));
  EXPECT_TRUE(Shows(u"Changing HDV Live Monitoring settings to improve performance."));

  services->deviceName = u"Camera A";
  app->OnDeviceStarted(nullptr);
  EXPECT_EQ(app->lastDevice.Get(), u"Camera A");

  // The camera's own record button, with remote-control recording on.
  app->SlaveRecord = 1u;
  app->SetProjectOpen(false);
  app->OnDeviceStatus(nullptr, 2);
  EXPECT_TRUE(app->IsDeferredRecordPending()) << "waits for a project";
  app->SetProjectOpen(true);
  pump.Advance(100);
  EXPECT_FALSE(app->IsDeferredRecordPending());
  EXPECT_TRUE(Shows(u"No video source.")) << "the idle pass starts it (here without a camera)";
  app->recording = 1u;
  app->OnDeviceStatus(nullptr, 1);
  EXPECT_EQ(services->stops, (std::vector<std::pair<std::uint32_t, bool>>{{1u, false}}));

  // Losing the input while recording: three parts in one text, and the usage event.
  app->OnVideoInputLost(nullptr);
  EXPECT_TRUE(Shows(u"Recording Stopped  -  Video input lost. Check your camera's connection and power."));
  EXPECT_NE(UsageLog().find("VideoInputLostError"), std::string::npos) << UsageLog();
  app->OnDeviceStatus(nullptr, 4);
  EXPECT_TRUE(Shows(u"Timecode was lost from external source."));
}

TEST_F(AppEvents, ARecordingClipsAudioHistoryGrowsFromTheLiveAnalysis) {
  // The live analyzer has reached frame 12 of the recording; each frame's
  // entry packs maximum and minimum of channel 1, then of channel 2.
  constexpr std::int64_t kFrame = yulmediatypes::kTicksPerSecond / 25;
  services->analysedAudioTime = 12 * kFrame;
  std::vector<bool> lives;
  services->peakEntryAt = [&](bool live, std::int64_t t) {
    lives.push_back(live);
    const auto f = static_cast<std::uint32_t>(t / kFrame);
    return (10 + f) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(-20)) << 8 | (30 + f) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(-40)) << 24;
  };
  qd::property::IPropertySet* set = qd::property::CreatePropertySet();
  CClipInfoPtr clip(new CClipInfo(set, u"", u"{BIN}"));
  set->Release();
  clip->SetFrameDuration(kFrame);
  // As a recording starts: the analysis from the recording's first frame.
  clip->ResetAnalysis();
  clip->SetStatus(Recording, false);
  clip->UpdateAudioHistory(12 * kFrame);
  const ClipAudioHistory history = clip->GetAudioHistory();
  ASSERT_EQ(history.EntriesInUse(), 12u) << "one entry a frame";
  EXPECT_EQ(history.Overview(0), (ClipAudioHistory::Sample{10, -20, 30, -40}));
  EXPECT_EQ(history.Overview(11), (ClipAudioHistory::Sample{21, -20, 41, -40}));
  EXPECT_TRUE(std::all_of(lives.begin(), lives.end(), [](bool live) { return live; }));

  // Without an analysis nothing is read.
  services->analysedAudioTime = 0;
  std::int8_t sample[4];
  EXPECT_FALSE(app->GetAudioAnalysisAt(0, true, sample));
}

// The application's lists relay to the views: the active source's audio
// levels (never a file the media bin analyses), playback started and
// stopped while the player is the source, the player's position, and the
// saved keyboard shortcuts; a view that left hears nothing more.
TEST_F(AppEvents, TheListenerListsRelayTheirNotificationsToTheViewsThatJoined) {
  struct View : AudioUIListener, PlayerUIListener, TimecodeUIListener, KeyboardShortcutsUIListener {
    std::vector<std::string> heard;
    void AudioLevels(App*, float a, float b) override {
      heard.push_back("levels " + std::to_string(a) + " " + std::to_string(b));
    }
    void PlaybackStarted(App*) override { heard.push_back("started"); }
    void PlaybackStopped(App*) override { heard.push_back("stopped"); }
    void CurrentTime(App*, std::int64_t player, std::int64_t live) override {
      heard.push_back("time " + std::to_string(player) + " " + std::to_string(live));
    }
    void KeyboardShortcutsChanged(App*) override { heard.push_back("shortcuts"); }
  } view;
  app->AddAudioUIListener(&view);
  app->AddPlayerUIListener(&view);
  app->AddTimecodeUIListener(&view);
  app->AddKeyboardShortcutsUIListener(&view);
  auto analysis = [](float left, float right, std::uint32_t tag) {
    auto a = qd::ctrl::AudioAnalysisPtr::Adopt(new qd::ctrl::AudioAnalysis());
    a->peak[0] = left;
    a->peak[1] = right;
    a->tag = tag;
    return a;
  };
  app->NewAnalysis(nullptr, analysis(0.5f, 0.25f, 0));
  app->NewAnalysis(nullptr, analysis(0.9f, 0.9f, 7));  // a file's analysis
  services->playerActive = true;
  app->OnStarted(nullptr);
  app->OnSeekCompleted(nullptr, 42, 7);
  app->OnPaused(nullptr);
  services->playerActive = false;
  services->liveActive = true;
  app->OnStarted(nullptr);  // the live source: no playback
  app->NotifyKeyboardShortcutsChanged();
  EXPECT_EQ(view.heard, (std::vector<std::string>{"levels 0.500000 0.250000", "started", "time 42 7",
                                                  "stopped", "shortcuts"}));
  app->RemoveAudioUIListener(&view);
  app->RemovePlayerUIListener(&view);
  app->RemoveTimecodeUIListener(&view);
  app->RemoveKeyboardShortcutsUIListener(&view);
  view.heard.clear();
  app->NewAnalysis(nullptr, analysis(0.5f, 0.25f, 0));
  app->OnSeekCompleted(nullptr, 1, 1);
  app->NotifyKeyboardShortcutsChanged();
  EXPECT_TRUE(view.heard.empty());
}

}  // namespace
}  // namespace kelvra::ui

// The clips the user works on, on a fake Project panel, crossbar and media
// bin: what a selection change loads into the player and tells the clip
// listeners, the preview clip, playback with its refusals, the analysis
// commands and the media-information requests, and the panel's refill.
#include <gtest/gtest.h>

#include <chrono>

#include "ShotListTestSupport.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "com/Result.h"
#include "model/ClipStatus.h"
#include "yulmediatypes/FrameRate.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using shotlisttest::FakePanel;
using shotlisttest::ShotListApp;

constexpr std::int32_t kFail = com::E_FAIL;

struct Heard : ClipUIListener {
  std::vector<std::string> calls;
  void CurrentClipChanged(App*, CClipInfoPtr clip, std::int32_t count) override {
    calls.push_back("current " + (clip ? yulcore::ToUTF8(clip->GetClipName()) : std::string("-")) + " " +
                    std::to_string(count));
  }
  void SelectionChanged(App*, std::vector<CClipInfoPtr> clips) override {
    calls.push_back("selection " + std::to_string(clips.size()));
  }
};

struct ClipSelection : ::testing::Test {
  yului::harness::UiPump pump;
  ShotListApp shots;
  App& app = *shots.app;
  FakePanel panel;
  Heard heard;
  CClipInfoPtr a, b, placeholder, offline, analysed;

  void SetUp() override {
    a = Playable(u"A.avi");
    b = Playable(u"B.avi");
    placeholder = shots.AddClip(u"P", Placeholder);
    offline = shots.AddClip(u"O.avi", Offline);
    analysed = shots.AddClip(u"C.avi", OnlineAnalyzed, nullptr, 1, true);
    analysed->SetAnalysisPosition(77);
    app.SetClipListPanel(&panel);
    app.AddClipUIListener(&heard);
    // The panel's refill made its first row current.
    app.ClearClipSelection();
    shots.media.calls.clear();
    heard.calls.clear();
  }
  void TearDown() override { app.RemoveClipUIListener(&heard); }
  // An online clip whose file the media bin has open.
  CClipInfoPtr Playable(const std::u16string& name) {
    CClipInfoPtr clip = shots.AddClip(name, Online, nullptr, 1, true);
    clip->SetMediaProbeState(1);
    shots.media.opened.push_back(clip->GetMediaFilePath());
    return clip;
  }
  std::string Path(const CClipInfoPtr& clip) { return yulcore::ToUTF8(clip->GetMediaFilePath()); }
  void Select(const std::vector<CClipInfoPtr>& clips) { panel.SelectClipRows(clips, true); }
};

TEST_F(ClipSelection, ASelectionChangeLoadsASingleClipAndTellsTheListeners) {
  const struct {
    const char* name;
    std::vector<CClipInfoPtr> selected;
    CClipInfoPtr clip;
    std::vector<std::string> media;
    std::vector<std::string> heard;
  } rows[] = {
      {"one playable row", {a}, a, {"SetClipPath " + Path(a), "ReloadClip"}, {"current A 1", "selection 1"}},
      {"the same clip again", {a}, a, {}, {"selection 1"}},
      {"two rows: the player lets go", {a, b}, b, {"UnloadClip"}, {"current B 2", "selection 2"}},
      // A placeholder never plays; it asks for no media information.
      {"a placeholder", {placeholder}, placeholder, {"UnloadClip"}, {"current P 1", "selection 1"}},
      // An online clip whose file is not open yet asks for it urgently.
      {"an unopened file",
       {analysed},
       analysed,
       {"UnloadClip", "RequestImporter front " + Path(analysed)},
       {"current C 1", "selection 1"}},
      {"nothing", {}, nullptr, {"UnloadClip"}, {"current - 0", "selection 0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Select(row.selected);
    shots.media.calls.clear();
    heard.calls.clear();
    app.OnClipSelectionChanged(row.clip, false);
    EXPECT_EQ(shots.media.calls, row.media);
    EXPECT_EQ(heard.calls, row.heard);
    EXPECT_EQ(app.GetCurrentClip(), row.clip);
    EXPECT_EQ(app.GetSelectedClip(), row.clip);
  }
}

TEST_F(ClipSelection, ThePreviewClipStaysThroughAClearedSelectionAndTheRateFollowsTheClip) {
  Select({a});
  app.OnClipSelectionChanged(a, false);
  a->SetFrameDuration(10160640000);
  app.SetSelectedClip(a, 1);
  EXPECT_EQ(app.GetAppFrameDuration(), 10160640000);
  b->SetFrameDuration(0);
  app.SetSelectedClip(b, 1);
  EXPECT_EQ(app.GetAppFrameDuration(), yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame());

  const CClipInfoPtr browsed = shots.AddClip(u"Browsed.avi", Online);
  app.SetPreviewClip(browsed);
  EXPECT_EQ(app.GetSelectedClip(), browsed);
  heard.calls.clear();
  app.ClearClipSelection();
  EXPECT_EQ(app.GetPreviewClip(), browsed);
  EXPECT_FALSE(app.GetCurrentClip());
  EXPECT_FALSE(app.GetSelectedClip());
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"current - 0", "selection 0"}));
  // A new current clip ends the preview: the player lets go of it.
  Select({a});
  shots.media.calls.clear();
  app.OnClipSelectionChanged(a, false);
  EXPECT_FALSE(app.GetPreviewClip());
  EXPECT_EQ(shots.media.calls.front(), "UnloadClip");
}

TEST_F(ClipSelection, PlayRefusesWhileRecordingAnalysingOrUnplayable) {
  UserNotificationReceiver& status = app.GetStatusReceiver();
  (void)status;
  const CClipInfoPtr analysing = shots.AddClip(u"Busy.avi", Analyzing, nullptr, 1, true);
  a->SetPosition(1234);
  const struct {
    const char* name;
    CClipInfoPtr clip;
    bool recording, playerActive, allowUnplayable;
    std::vector<std::string> media;
  } rows[] = {
      {"recording", a, true, true, false, {}},
      {"no clip", nullptr, false, true, false, {}},
      {"analysing", analysing, false, true, true, {}},
      {"a placeholder", placeholder, false, true, false, {}},
      // A clip not yet in the player is loaded first; once there, it plays.
      {"playable, player shown",
       a,
       false,
       true,
       false,
       {"SetClipPath " + Path(a), "ReloadClip", "PlayRange 1234"}},
      {"playable, live shown", a, false, false, false, {"SelectPlayerInput", "PlayRange 1234"}},
      {"unplayable but allowed",
       offline,
       false,
       true,
       true,
       {"SetClipPath " + Path(offline), "ReloadClip", "PlayRange 0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    shots.media.recording = row.recording;
    shots.media.playerActive = row.playerActive;
    shots.media.calls.clear();
    app.PlayClip(row.clip, row.allowUnplayable, false);
    EXPECT_EQ(shots.media.calls, row.media);
  }
}

TEST_F(ClipSelection, AnalysisAndMediaInformationGoOnlyToClipsWithMedia) {
  Select({placeholder, offline, analysed});
  app.StartClipAnalysis();
  EXPECT_EQ(shots.media.calls, std::vector<std::string>{"AnalyzeFile " + Path(analysed)});

  shots.media.calls.clear();
  EXPECT_EQ(app.RequestClipMediaInfo(placeholder, true), kFail);
  EXPECT_EQ(app.RequestClipMediaInfo(offline, false), kFail);
  EXPECT_EQ(app.RequestClipMediaInfo(nullptr, false), kFail);
  EXPECT_TRUE(shots.media.calls.empty());
  EXPECT_EQ(app.RequestClipMediaInfo(a, true), 0);
  EXPECT_EQ(app.RequestClipMediaInfo(b, false), 0);
  EXPECT_EQ(shots.media.calls, (std::vector<std::string>{"RequestImporter front " + Path(a),
                                                         "RequestImporter back " + Path(b)}));

  // Stop covers every clip of every bin with its file, selected or not.
  shots.media.calls.clear();
  app.StopClipAnalysis();
  EXPECT_EQ(shots.media.calls, (std::vector<std::string>{"StopAnalysis " + Path(a), "StopAnalysis " + Path(b),
                                                         "StopAnalysis " + Path(analysed)}));
}

TEST_F(ClipSelection, TheRefillHandsTheFocusClipOnAtOnceAndThePlayerTakesItWhenItsFileOpens) {
  // The selection to keep: a placeholder last (it never plays).
  Select({a, placeholder});
  const auto start = std::chrono::steady_clock::now();
  app.PopulateProjectPanel(true);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::milliseconds(500)) << "the UI thread does not wait for the focus clip";
  EXPECT_EQ(panel.rows.size(), shots.bin->GetClipCount() + 0u);
  EXPECT_EQ(panel.GetSelectedClips(), (std::vector<CClipInfoPtr>{a, placeholder}));
  EXPECT_EQ(app.GetCurrentClip(), placeholder);

  // One unopened clip alone: handed on at once, loaded once its file opens
  // while it is still the current clip; not when another became current.
  shots.media.opened.clear();
  a->SetMediaProbeState(-1);
  Select({a});
  app.PopulateProjectPanel(true);
  EXPECT_EQ(app.GetCurrentClip(), a);
  EXPECT_TRUE(shots.media.loaded.empty());
  shots.media.opened.push_back(a->GetMediaFilePath());
  a->SetMediaProbeState(1);
  app.OnClipMediaReady(a);
  EXPECT_EQ(shots.media.loaded, a->GetMediaFilePath());

  // Without restoring, the application's selection stays as it is.
  const CClipInfoPtr current = app.GetCurrentClip();
  heard.calls.clear();
  app.PopulateProjectPanel(false);
  EXPECT_EQ(app.GetCurrentClip(), current);
  EXPECT_TRUE(heard.calls.empty());
}

}  // namespace
}  // namespace kelvra::ui

// The transport and record controls on a recording double of the crossbar and
// the application: the command table, Record while a text field has the keys,
// Stop in its three situations, alert and marker navigation, in and out
// points, remote recording, the buttons' enable rules and picture names, and
// a layout without buttons.
#include <gtest/gtest.h>

#include <fstream>

#include "Source/UI/FieldMonitor/RecordControls_View.h"
#include "Source/UI/FieldMonitor/TransportControls_View.h"
#include "Source/UI/FieldMonitor/tests/FakeTransportServices.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "model/ClipAtoms.h"
#include "model/DefectVector.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "xmp/TXMPUtils.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "zul/uisupport/KeyCommandManager.h"
#include "zul/utility/Resources.h"

namespace {

using fieldmonitortest::FakeTransportServices;
using kelvra::ui::RecordControls_View;
using kelvra::ui::TransportControls_View;
using Source = kelvra::ui::TransportServices::Source;
using Calls = std::vector<std::string>;
using B = TransportControls_View;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrame = 8475667200;  // NTSC: the clips here have no media file
constexpr std::int64_t kInvalid = yulmediatypes::kTime_Invalid;
const std::string kNone = std::to_string(kInvalid);

std::string T(std::int64_t ticks) { return std::to_string(ticks); }

struct Transport : testing::Test {
  Transport() {
    yului::harness::EnsureTestApplication();
    services.projectOpen = true;
    services.videoInput = true;
    services.source = Source::kPlayer;
    services.clipLoaded = true;
    services.playerItemActive = true;
    record = new RecordControls_View();
    record->SetUpControls();
    view = new TransportControls_View();
    view->SetUpControls(record);
  }
  // A 20-second clip at 5 s with alerts around it (one at the current
  // frame, one a frame either side) and comment markers at 3, 5 and 6 s.
  kelvra::ui::CClipInfoPtr ShowClip() {
    clip = cliptest::MakeClip(&host);
    clip->SetDuration(20 * kSecond);
    clip->SetStatus(kelvra::ui::OnlineAnalyzed, false);
    kelvra::ui::DefectVector alerts(kelvra::ui::ClipAtoms::Get().defects2);
    alerts.Bind(clip->GetPropertySet());
    for (std::int64_t start :
         {2 * kSecond, 5 * kSecond - kFrame, 5 * kSecond, 5 * kSecond + kFrame, 7 * kSecond}) {
      qd::ctrl::AnalyzerDefect d;
      d.type = 2;
      d.start = start;
      d.end = start + kFrame;
      alerts.Append(d);
    }
    for (std::int64_t at : {3 * kSecond, 5 * kSecond, 6 * kSecond}) clip->AddUserDefect(at, u"note");
    view->CurrentClipChanged(nullptr, clip, 1);
    view->CurrentTime(nullptr, 5 * kSecond, 0);
    return clip;
  }
  Calls Run(zul::uisupport::CommandID id) {
    services.calls.clear();
    EXPECT_TRUE(view->DoCommand(id)) << id;
    return services.calls;
  }
  bool Enabled(zul::uisupport::CommandID id) {
    bool enabled = false, checked = false;
    std::u16string text;
    EXPECT_TRUE(view->DoCommandEnablement(id, enabled, checked, text)) << id;
    return enabled;
  }

  fieldmonitortest::Preferences preferences;
  cliptest::TestHost host;
  FakeTransportServices services;
  boost::intrusive_ptr<RecordControls_View> record;
  boost::intrusive_ptr<TransportControls_View> view;
  kelvra::ui::CClipInfoPtr clip;
};

TEST_F(Transport, EachCommandOfTheTableDoesItsAction) {
  ShowClip();
  struct Case {
    zul::uisupport::CommandID id;
    Calls calls;
  };
  const std::vector<Case> cases = {
      {39001, {"StartRecording 0"}},
      {39002, {"StopPlayer", "ViewLiveSource"}},
      {39114, {"StopPlayer", "ViewLiveSource"}},
      {39003, {"NotifyPlaybackRequested", "TogglePlayback " + kNone + " " + kNone}},
      {39004, {"StepBackOneFrame"}},
      {39005, {"StepForwardOneFrame"}},
      {39006, {"SeekPlayerToStart with sound"}},
      {39007, {"SeekPlayerToEnd with sound"}},
      // Alerts: the current and the neighbouring frame are skipped.
      {35256, {"SeekPlayer " + T(2 * kSecond) + " with sound"}},
      {35255, {"SeekPlayer " + T(7 * kSecond) + " with sound"}},
      // Markers from the current time itself.
      {35253, {"SeekPlayer " + T(3 * kSecond) + " with sound"}},
      {35252, {"SeekPlayer " + T(6 * kSecond) + " with sound"}},
      // Go to In/Out without points: the ends, silently.
      {35261, {"SeekPlayerToStart"}},
      {35262, {"SeekPlayerToEnd"}},
      {39021, {"PlayRange 0 " + T(20 * kSecond)}},
      {39023, {"TogglePlayback " + kNone + " " + T(20 * kSecond)}},
      {39013, {}},
      {35251, {}},
      {35259, {}},
      {35260, {}},
      {35263, {}},
      {35264, {}},
      {35265, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.id), c.calls) << c.id;
  EXPECT_TRUE(services.scrubAudio) << "the scrub-audio flag is left as it was";
  bool enabled = false, checked = false;
  std::u16string text;
  EXPECT_FALSE(view->DoCommand(35254));
  EXPECT_FALSE(view->DoCommandEnablement(35254, enabled, checked, text));

  // Stop while recording ends the recording, nothing else.
  services.recording = true;
  EXPECT_EQ(Run(39114), (Calls{"StopRecordingForReason 0 later"}));
  // Record while a text field has the keys; the others are left to it.
  services.textFocus = true;
  EXPECT_EQ(Run(39001), (Calls{"StartRecording 0"}));
  services.calls.clear();
  EXPECT_FALSE(view->DoCommand(39002));
  EXPECT_FALSE(view->DoCommand(39003));
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(Transport, InAndOutPoints) {
  ShowClip();
  Run(35260);  // Set Out at 5 s
  view->CurrentTime(nullptr, 8 * kSecond, 0);
  Run(35259);  // Set In after the out point: the out point goes
  EXPECT_EQ(clip->GetVideoInPoint(), 8 * kSecond);
  EXPECT_EQ(clip->GetVideoOutPoint(), kInvalid);
  view->CurrentTime(nullptr, 6 * kSecond, 0);
  Run(35260);  // Set Out before the in point: the in point goes
  EXPECT_EQ(clip->GetVideoInPoint(), kInvalid);
  EXPECT_EQ(clip->GetVideoOutPoint(), 6 * kSecond);
  Run(35259);  // In equal to out is kept
  EXPECT_EQ(clip->GetVideoInPoint(), 6 * kSecond);
  EXPECT_EQ(clip->GetVideoOutPoint(), 6 * kSecond);
  view->CurrentTime(nullptr, 20 * kSecond, 0);
  Run(35260);  // at the duration: refused by the clip
  EXPECT_EQ(clip->GetVideoOutPoint(), 6 * kSecond);

  // Go to In/Out with points seek there; Play to Out toggles, and from
  // beyond the out point plays from the start.
  EXPECT_EQ(Run(35261), (Calls{"SeekPlayer " + T(6 * kSecond)}));
  EXPECT_EQ(Run(39021), (Calls{"PlayRange " + T(6 * kSecond) + " " + T(6 * kSecond)}));
  EXPECT_EQ(Run(39023), (Calls{"TogglePlayback 0 " + T(6 * kSecond)}));
  view->CurrentTime(nullptr, kSecond, 0);
  EXPECT_EQ(Run(39023), (Calls{"TogglePlayback " + kNone + " " + T(6 * kSecond)}));

  // The clear commands are enabled by the points they clear.
  EXPECT_TRUE(Enabled(35263));
  Run(35263);
  EXPECT_FALSE(Enabled(35263));
  EXPECT_TRUE(Enabled(35265));
  Run(35265);
  EXPECT_FALSE(Enabled(35264));
  EXPECT_FALSE(Enabled(35265));
}

TEST_F(Transport, RemoteRecordingSwitchesBetweenOffAndOn) {
  struct Case {
    std::uint32_t stored, after;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
    qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> key(
        QDGetAtom("SlaveRecord", true), 0, kelvra::appProps::CAppProps::Get()->application.Get());
    key = c.stored;
    Run(39013);
    EXPECT_EQ(key.Get(), c.after) << c.stored;
    EXPECT_EQ(view->IsDown(B::kRemoteRecord), c.after == 1);
  }
}

TEST_F(Transport, ButtonsFollowProjectInputClipModeAndSelection) {
  // Live buttons: a project and a video input.
  struct Live {
    bool project, input, enabled;
  };
  for (const Live& c : {Live{false, true, false}, Live{true, false, false}, Live{true, true, true}}) {
    c.project ? view->ProjectLoaded(nullptr, nullptr) : view->ProjectClosing(nullptr);
    c.input ? view->OnDeviceArrived(nullptr) : view->OnVideoInputLost(nullptr);
    for (B::Button b : {B::kRecord, B::kRemoteRecord, B::kViewSource})
      EXPECT_EQ(view->IsEnabled(b), c.enabled) << c.project << c.input << b;
    EXPECT_EQ(Enabled(39001), c.enabled);
  }
  // Clip mode without a current clip: navigation enabled, in/out not.
  view->RefreshButtons();
  for (B::Button b : {B::kPreviousMarker, B::kNextMarker, B::kPreviousAlert, B::kNextAlert, B::kPlayPause})
    EXPECT_TRUE(view->IsEnabled(b)) << b;
  EXPECT_FALSE(view->IsEnabled(B::kSetIn));
  // With a clip: in/out by editability, selection, placeholder and preview.
  ShowClip();
  EXPECT_TRUE(view->IsEnabled(B::kSetIn));
  EXPECT_TRUE(Enabled(35251) == false) << "a marker starts at the current time";
  view->CurrentTime(nullptr, 4 * kSecond, 0);
  EXPECT_TRUE(Enabled(35251));
  view->CurrentClipChanged(nullptr, clip, 2);
  view->CurrentClipChanged(nullptr, clip, 1);  // no media file: counts as none selected
  EXPECT_TRUE(view->IsEnabled(B::kSetIn));
  services.previewClip = clip;
  view->RefreshButtons();
  EXPECT_FALSE(view->IsEnabled(B::kSetIn));
  EXPECT_FALSE(view->IsEnabled(B::kGoToIn));
  EXPECT_FALSE(Enabled(35259));
  services.previewClip.reset();
  // Not clip mode: the player is not the source.
  services.source = Source::kDevice;
  view->RefreshButtons();
  EXPECT_FALSE(view->IsEnabled(B::kPlayPause));
  EXPECT_FALSE(Enabled(35252)) << "marker commands need the player";
  EXPECT_FALSE(view->IsEnabled(B::kStop)) << "Stop needs a recording while live";
  view->RecordingStarted(nullptr, 0);
  EXPECT_TRUE(Enabled(39002));
  EXPECT_TRUE(Enabled(39114));
  view->RecordingStopped(nullptr);
  EXPECT_FALSE(Enabled(39114));
}

TEST_F(Transport, MarkerCommandsLookAFrameFurtherThanTheButtons) {
  ShowClip();
  // The only later marker one frame ahead.
  clip->AddUserDefect(6 * kSecond + kFrame, u"");
  view->CurrentTime(nullptr, 6 * kSecond, 0);
  EXPECT_TRUE(view->IsEnabled(B::kNextMarker));
  EXPECT_FALSE(Enabled(35252));
  EXPECT_EQ(Run(35252), (Calls{"SeekPlayer " + T(6 * kSecond + kFrame) + " with sound"}));
  // No alert on a side: the player stays.
  view->CurrentTime(nullptr, 19 * kSecond, 0);
  EXPECT_TRUE(Run(35255).empty());
  EXPECT_FALSE(Enabled(35255));
}

TEST_F(Transport, PictureNames) {
  struct Case {
    B::Button button;
    std::uint32_t flags;
    int iconType;
    const char* name;
  };
  view->RefreshButtons();
  for (const Case& c :
       {Case{B::kPlayPause, 0, 0, "P_Play_16x13_N"}, Case{B::kPlayPause, 2, 0, "P_Play_16x13_R"},
        Case{B::kPlayPause, 0, 1, "P_Play_16x13_N_D"}, Case{B::kNextFrame, 2, 1, "P_NextAnim_16x13_R_D"}})
    EXPECT_EQ(view->PictureName(c.button, c.flags, c.iconType), c.name);
  view->PlaybackStarted(nullptr);
  EXPECT_EQ(view->PictureName(B::kPlayPause, 0, 0), "P_Pause_16x13_N");
  // A disabled button never looks pressed.
  view->ProjectClosing(nullptr);
  EXPECT_EQ(view->PictureName(B::kRecord, 2, 0), "P_StartRecord_16x17_N");
  // While scrubbing the player's start and stop change nothing.
  services.scrubbing = true;
  view->PlaybackStopped(nullptr);
  EXPECT_TRUE(view->IsPlaying());
  // Tooltips: the text, then the keys of the command.
  EXPECT_EQ(view->GetButton(B::kStop)->UI_GetToolTip().rfind(u"Stop", 0), 0u);
}

// Every picture a button can ask for was drawn while building, and the
// tooltips list the command's keys (Stop: those of 39002 and 39114) in lines
// of at most 400 pixels, again after the shortcuts are saved.
TEST_F(Transport, EveryButtonHasItsPicturesAndItsKeysInItsTooltip) {
  yului::utility::DrawbotImageResourceCache* cache = zul::utility::GetDrawbotImageCache();
  for (bool playing : {false, true}) {
    if (playing) view->PlaybackStarted(nullptr);
    for (int b = 0; b < B::kButtonCount; ++b)
      for (std::uint32_t flags : {0u, 2u})
        for (int iconType : {0, 1}) {
          const std::string name = view->PictureName(static_cast<B::Button>(b), flags, iconType);
          EXPECT_TRUE(cache->GetImage(&services.resources, nullptr, name)) << name;
        }
  }
  using zul::uisupport::KeyCommandManager;
  KeyCommandManager::Get().RemoveAllKeyMappings();
  KeyCommandManager::Get().AddKeyMapping(39002, yului::ui::keycode::kF2, {}, 1, nullptr, false, false);
  KeyCommandManager::Get().AddKeyMapping(39114, yului::ui::keycode::kF2 + 1, {}, 1, nullptr, false, false);
  KeyCommandManager::Get().AddKeyMapping(39001, yului::ui::keycode::kF2 + 2, {}, 1, nullptr, false, false);
  ASSERT_EQ(services.shortcutListeners.size(), 1u);
  services.shortcutListeners[0]->KeyboardShortcutsChanged(nullptr);
  EXPECT_EQ(view->GetButton(B::kStop)->UI_GetToolTip(), u"Stop (F2, F3)");
  EXPECT_EQ(view->GetButton(B::kRecord)->UI_GetToolTip(), u"Record (F4)");
  EXPECT_EQ(view->GetButton(B::kPlayPause)->UI_GetToolTip(), u"Play/Pause Toggle");
  for (int b = 0; b < B::kButtonCount; ++b)
    EXPECT_EQ(view->GetButton(static_cast<B::Button>(b))->UI_GetToolTipWidth(), 400);
  KeyCommandManager::Get().RemoveAllKeyMappings();
}

// In a slot narrower than the layout every button stays in the row, side by
// side and narrowed alike; the record controls keep both buttons whole in a
// slot lower than their layout.
TEST_F(Transport, NarrowSlotsKeepEveryButtonInside) {
  for (float width : {472.f, 287.f}) {
    view->UI_SetLocalRectF({0, 0, width, 24});
    float right = 0;
    for (int b = 0; b < B::kButtonCount; ++b) {
      if (b == B::kStop || b == B::kRecord) continue;
      const yului::ui::RectF r = view->GetButton(static_cast<B::Button>(b))->UI_GetLocalRectF(true);
      EXPECT_GT(r.width, 12) << b;
      right = std::max(right, r.x + r.width);
    }
    EXPECT_LE(right + 5, width) << "the row ends inside the view";
  }
  record->UI_SetLocalRectF({0, 0, 110, 24});
  const yului::ui::RectF stop = record->GetStopButton()->UI_GetLocalRectF(true),
                         rec = record->GetRecordButton()->UI_GetLocalRectF(true);
  EXPECT_EQ(stop.height, 24);
  EXPECT_EQ(rec.x + rec.width, 110);
  EXPECT_LT(stop.x + stop.width, rec.x);
}

TEST_F(Transport, ALayoutWithoutButtonsStillHandlesCommands) {
  services.haveResources = false;
  boost::intrusive_ptr<RecordControls_View> empty(new RecordControls_View());
  empty->SetUpControls();
  EXPECT_FALSE(empty->GetStopButton());
  boost::intrusive_ptr<TransportControls_View> bare(new TransportControls_View());
  bare->SetUpControls(empty);
  bare->ProjectLoaded(nullptr, nullptr);
  bare->OnDeviceArrived(nullptr);
  bare->CurrentTime(nullptr, kSecond, 0);
  services.calls.clear();
  EXPECT_TRUE(bare->DoCommand(39001));
  EXPECT_EQ(services.calls, (Calls{"StartRecording 0"}));
  bool enabled = true, checked = false;
  std::u16string text;
  EXPECT_TRUE(bare->DoCommandEnablement(39001, enabled, checked, text));
  EXPECT_FALSE(enabled) << "a command that follows a missing button is disabled";
}

// Comment markers: the hover text, the marker at the current frame and
// adding markers as undo steps.
struct CommentMarkers : Transport {
  using Status = fieldmonitortest::FakeTransportServices::StatusMessage;
  // A clip whose media file exists, so that one selected clip counts.
  kelvra::ui::CClipInfoPtr ShowClipWithMedia() {
    clip = cliptest::MakeClip(&host);
    const std::string dir = kelvra::testkit::TempDir();
    std::ofstream(dir + "/take.avi") << "media";
    clip->SetImportPath(std::u16string(dir.begin(), dir.end()));
    clip->SetFileName(u"take.avi");
    clip->SetFileSize(5);
    clip->SetDuration(20 * kSecond);
    clip->SetFrameDuration(kFrame);
    clip->SetStatus(kelvra::ui::OnlineAnalyzed, false);
    clip->AddUserDefect(5 * kSecond, u"boom in shot");
    view->CurrentClipChanged(nullptr, clip, 1);
    return clip;
  }
  kelvra::mezzanine::PeakStripMark Mark(const std::u16string& note) {
    kelvra::mezzanine::PeakStripMark mark;
    mark.start = 5 * kSecond;
    mark.note = note;
    return mark;
  }
  ~CommentMarkers() override { kelvra::ui::UndoRedoMgr::Destroy(); }
  yului::harness::UiPump pump;
  const Status kClear{u"", 0, 1, true};
};

TEST_F(CommentMarkers, RestingOnAMarkerShowsItsNoteAfterAFifthOfASecondUntilThePointerLeaves) {
  ShowClipWithMedia();
  view->CurrentTime(nullptr, 2 * kSecond, 0);
  services.status.clear();
  struct Case {
    std::u16string note, shown;
  };
  const Case cases[] = {
      {u"slate", u"slate"},
      {u"", u"[Empty Comment Marker]"},
      {std::u16string(131, u'x'), std::u16string(131, u'x')},  // a note's whole length
  };
  for (const Case& c : cases) {
    const kelvra::mezzanine::PeakStripMark mark = Mark(c.note);
    view->OnCommentMarkerHover(&mark);
    pump.Advance(190);
    EXPECT_TRUE(services.status.empty()) << "not before 0.2 s";
    pump.Advance(20);
    EXPECT_EQ(view->GetHoverState(), 2);
    EXPECT_EQ(services.status, (std::vector<Status>{kClear, {c.shown, -1.0, 3, false}})) << "until it leaves";
    pump.Advance(5000);
    EXPECT_EQ(services.status.size(), 2u) << "shown once";
    view->OnCommentMarkerHoverEnd();
    EXPECT_EQ(services.status.back(), kClear) << "leaving clears the line at once";
    services.status.clear();
  }

  // Leaving before 0.2 s shows nothing, then or later.
  const kelvra::mezzanine::PeakStripMark mark = Mark(u"slate");
  view->OnCommentMarkerHover(&mark);
  pump.Advance(150);
  view->OnCommentMarkerHoverEnd();
  pump.Advance(1000);
  EXPECT_TRUE(services.status.empty());
  EXPECT_EQ(view->GetHoverState(), 0);
}

TEST_F(CommentMarkers, TheMarkerAtTheCurrentFrameShowsTenSecondsWithOneClipSelected) {
  ShowClipWithMedia();
  services.status.clear();
  view->CurrentTime(nullptr, 5 * kSecond, 0);
  EXPECT_TRUE(view->MarkerAtFrame());
  EXPECT_EQ(services.status,
            (std::vector<Status>{kClear, {u"boom in shot", 10.0, 3, false}, {u"", 0, 1, false}}));

  // Two clips selected, or a hover under way: the line is left alone.
  view->CurrentTime(nullptr, 4 * kSecond, 0);
  view->CurrentClipChanged(nullptr, clip, 2);
  services.status.clear();
  view->CurrentTime(nullptr, 5 * kSecond, 0);
  EXPECT_FALSE(view->MarkerAtFrame());
  // A clip whose media file is gone counts as none selected.
  clip->SetFileName(u"missing.avi");
  view->CurrentClipChanged(nullptr, clip, 1);
  view->CurrentTime(nullptr, 4 * kSecond, 0);
  view->CurrentTime(nullptr, 5 * kSecond, 0);
  EXPECT_FALSE(view->MarkerAtFrame());
  EXPECT_TRUE(services.status.empty());
  clip->SetFileName(u"take.avi");
  view->CurrentClipChanged(nullptr, clip, 1);
  view->CurrentTime(nullptr, 4 * kSecond, 0);
  const kelvra::mezzanine::PeakStripMark mark = Mark(u"other");
  view->OnCommentMarkerHover(&mark);
  services.status.clear();
  view->CurrentTime(nullptr, 5 * kSecond, 0);
  EXPECT_TRUE(view->MarkerAtFrame());
  EXPECT_TRUE(services.status.empty());
  view->OnCommentMarkerHoverEnd();
}

TEST_F(CommentMarkers, AddingAMarkerIsOneUndoStepAndASecondAddAtTheSameTimeNone) {
  ShowClipWithMedia();
  kelvra::ui::UndoRedoMgr* undo = kelvra::ui::UndoRedoMgr::Get();
  undo->ClearUndo();
  // Half a frame after frame 90: the marker goes on the frame.
  view->CurrentTime(nullptr, 90 * kFrame + kFrame / 2, 0);
  Run(35251);
  std::u16string text;
  EXPECT_TRUE(clip->FindUserDefectAt(90 * kFrame, text));
  ASSERT_TRUE(undo->CanUndo());
  EXPECT_EQ(std::u16string(undo->GetUndoLabel()), u"Add Comment Marker");
  EXPECT_EQ(services.usage.back(), "Metadata/Comment Markers/Add Marker");
  EXPECT_FALSE(host.indexed.empty()) << "queued for the metadata index";

  // Again on that frame: no second marker, no second step.
  view->CurrentTime(nullptr, 90 * kFrame, 0);
  view->AddCommentMarker();
  undo->Undo();
  EXPECT_FALSE(clip->FindUserDefectAt(90 * kFrame, text)) << "one undo removes the new marker";
  EXPECT_FALSE(undo->CanUndo()) << "the second add made no step";
  EXPECT_TRUE(clip->FindUserDefectAt(5 * kSecond, text)) << "the older marker stays";

  // A double-click on a marker adds one at the current frame while the
  // player rests, not while it plays.
  view->OnCommentMarkerActivate(nullptr);
  EXPECT_TRUE(clip->FindUserDefectAt(90 * kFrame, text));
  EXPECT_EQ(services.usage.back(), "Metadata/Comment Markers/Double Clicked");
  view->CurrentTime(nullptr, 120 * kFrame, 0);
  view->PlaybackStarted(nullptr);
  view->OnCommentMarkerActivate(nullptr);
  EXPECT_FALSE(clip->FindUserDefectAt(120 * kFrame, text));
}

TEST_F(CommentMarkers, ATimestampedPlaceholdersMarkerTakesItsTimeFromTheRecordDate) {
  ShowClipWithMedia();
  XMP_DateTime recorded;
  SXMPUtils::CurrentDateTime(&recorded);
  if (recorded.minute == 0) GTEST_SKIP() << "on the hour";
  recorded.minute -= 1;
  clip->SetCreationTime(recorded);
  clip->SetStatus(kelvra::ui::TimestampedPlaceholder, false);
  view->CurrentTime(nullptr, 5 * kSecond + kFrame, 0);
  view->AddCommentMarker();
  // A minute after the record date, in whole seconds and off the frame grid.
  std::u16string text;
  EXPECT_TRUE(clip->FindUserDefectAt(60 * kSecond, text) || clip->FindUserDefectAt(61 * kSecond, text));
  EXPECT_FALSE(clip->FindUserDefectAt(5 * kSecond + kFrame, text));
}

}  // namespace

// The Field Monitor panel: its layout and zoom, the tab name, the format
// notifications of the frame thread, teardown, the flyout menu, the
// commands and the source pop-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "Source/UI/FieldMonitor/AudioPeakWindow.h"
#include "Source/UI/FieldMonitor/AudioPeak_SubWindowView.h"
#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"
#include "Source/UI/FieldMonitor/FieldMonitor_TabPanel.h"
#include "Source/UI/FieldMonitor/MonitorControls_View.h"
#include "Source/UI/FieldMonitor/TransportControls_View.h"
#include "Source/UI/FieldMonitor/tests/FakeTransportServices.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "Source/UI/UserNotifications_View.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "base/UiQueue.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/PopupMenu.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/ui/UI_Window.h"

namespace {

using fieldmonitortest::Read;
using fieldmonitortest::RecordingLink;
using fieldmonitortest::Write;
using yului::utility::OS_Menu;
using yulworkspace::workspace::FieldMonitor_TabPanel;

// The fixture does not open the panel by itself, so a test can first set the format, keys or
// resources that the panel meets on opening. The link registers itself when constructed, and being
// declared before the window and panel it also outlives them.
struct PanelTest : ::testing::Test {
  yului::harness::UiPump pump;
  fieldmonitortest::Preferences prefs;
  RecordingLink link;
  // The transport views of the layout talk to a double of their own.
  fieldmonitortest::FakeTransportServices transport;
  // Initialisers run in order of declaration, so prefs has to stand above this line.
  qd::property::IPropertySet* application = prefs.Application();
  boost::intrusive_ptr<yului::ui::UI_Window> window;
  boost::intrusive_ptr<FieldMonitor_TabPanel> panel;

  // The panel joins the window before it gets its bounds and before the window shows. The drain
  // then runs what opening has queued, so tests start from a settled layout.
  void Open(float width = 720, float height = 560) {
    window.reset(new yului::ui::UI_Window(u"monitor"));
    window->UI_SetLocalRectF({0, 0, width, height});
    panel.reset(new FieldMonitor_TabPanel(nullptr, nullptr, u"Field Monitor"));
    window->ChildPushBack(panel);
    panel->UI_SetLocalRectF({0, 0, width, height});
    window->ShowWindow();
    pump.Drain();
  }
  // Does nothing without a panel, so TearDown can call it after a test that has already closed.
  // The panel is taken out of the window before the fixture's reference goes, so it ends here
  // unless someone else still holds it.
  void Close() {
    if (!panel) return;
    window->ChildRemove(panel.get());
    panel.reset();
    window->CloseWindow();
    window.reset();
  }
  void TearDown() override {
    Close();
    // The answerer of the source pop-up test captures locals of that test by reference, so it must
    // not outlive it.
    yului::ui::SetPopupMenuAnswerer({});
  }
  // Content is the whole zoomed picture and Shown the part now visible, both in zoomed units:
  // divide by the zoom to get picture units. Both need the layout, because without it
  // GetVideoScrollView returns null.
  yului::ui::RectF Content() { return panel->GetVideoScrollView()->GetContentRect(); }
  yului::ui::RectF Shown() { return panel->GetVideoScrollView()->GetViewedContentRectF(); }
};

// The picture's size comes from its lines and aspect, not from its stored width: 480 lines at 4:3
// are 640 wide, although the source has 720 samples a line.
TEST_F(PanelTest, ZoomLaysThePictureOutByLinesAndAspectAndKeepsItsCentre) {
  link.format[0] = 720, link.format[1] = 480, link.format[2] = 4.0f / 3;
  Open();
  ASSERT_NE(panel->GetVideoScrollView(), nullptr);
  ASSERT_NE(panel->GetWaveformScrollView(), nullptr);
  // Fit: nothing to scroll, the video view covers the visible area.
  EXPECT_EQ(Content().width, 0);
  const yului::ui::RectF viewable = panel->GetVideoScrollView()->GetViewableRectF();
  EXPECT_EQ(viewable.width, 720);
  // Of the panel's 560 the rest of the layout takes 148, which leaves 412 for the picture.
  EXPECT_EQ(viewable.height, 412);

  // Value 2 is 100 %, so 480 lines against 412 visible leave 68 to scroll.
  Write(application, "ViewPortConfig", 2u);
  EXPECT_FLOAT_EQ(Content().width, 640);
  EXPECT_FLOAT_EQ(Content().height, 480);
  // The picture is narrower than the view: its own centre across.
  EXPECT_FLOAT_EQ(panel->GetViewCentreX(), 320);

  // The user scrolls down; 400 % keeps that point in the middle.
  panel->GetVideoScrollView()->ScrollTo({0, 40});
  pump.Drain();
  const float cy = panel->GetViewCentreY();
  // Scrolled to 40 with 412 visible, the middle is at 40 + 206 = 246, below the picture's own
  // centre at 240. Without this check a view that simply recentres would pass the rest.
  EXPECT_GT(cy, 240);
  Write(application, "ViewPortConfig", 5u);
  EXPECT_FLOAT_EQ(Content().width, 2560);
  const yului::ui::RectF shown = Shown();
  // Dividing by 4 turns the 400 % position back into picture units. The tolerance of 0.5 there is
  // two units on the zoomed picture.
  EXPECT_NEAR((shown.x + shown.width / 2) / 4, 320, 0.5);
  EXPECT_NEAR((shown.y + shown.height / 2) / 4, cy, 0.5);
  EXPECT_NEAR(panel->GetViewCentreY(), cy, 0.5);

  // Above 8 shows 100 %.
  Write(application, "ViewPortConfig", 9u);
  EXPECT_FLOAT_EQ(Content().width, 640);
  // The key's value is an index, not a factor: 2 gives 1, 3 gives 1.5, 4 gives 2, 5 gives 4 and 8
  // gives 10.
  EXPECT_EQ(FieldMonitor_TabPanel::ZoomOf(8), 10.0f);
  EXPECT_EQ(FieldMonitor_TabPanel::ZoomOf(3), 1.5f);
}

TEST_F(PanelTest, WithoutASourceThePictureIs480LinesAt4To3) {
  // The link still holds its default 1920 by 1080 but reports that it has no format, so those
  // numbers must not be used. At 200 % the fallback is 480 * 2 = 960 high and 960 * 4 / 3 = 1280
  // wide.
  link.haveFormat = false;
  // Written before the panel opens, so the zoom has to come from the stored key and not from a
  // change notice.
  Write(application, "ViewPortConfig", 4u);
  Open();
  EXPECT_FLOAT_EQ(Content().width, 1280);
  EXPECT_FLOAT_EQ(Content().height, 960);
}

TEST_F(PanelTest, TheTabIsNamedAfterTheActiveSource) {
  Open();
  link.clips = {{u"/media/A001.avi", u"Scene 4 take 2"}};
  struct Case {
    std::int32_t input;
    std::u16string name;
    std::u16string monitored;
    std::u16string label;
  };
  // For the player an empty path means nothing is loaded. Otherwise the link looks the path up:
  // A001.avi is in its clip list, while B.avi is not and takes the monitored clip's name, or "No
  // Clip Selected" when that is empty too. Still and no input keep the plain title, even when a
  // name comes along.
  const Case cases[] = {
      {RecordingLink::kInputDevice, u"DV camera", u"", u"Monitor: DV camera"},
      {RecordingLink::kInputPlayer, u"", u"", u"Clip: No Clip Loaded"},
      {RecordingLink::kInputPlayer, u"/media/A001.avi", u"", u"Clip: Scene 4 take 2"},
      {RecordingLink::kInputPlayer, u"/media/B.avi", u"Monitored", u"Clip: Monitored"},
      {RecordingLink::kInputPlayer, u"/media/B.avi", u"", u"Clip: No Clip Selected"},
      {RecordingLink::kInputStill, u"", u"", u"Field Monitor"},
      {RecordingLink::kInputNone, u"x", u"", u"Field Monitor"},
  };
  for (const Case& c : cases) {
    // The link and the notice carry the same input, so the label is right whichever of the two the
    // panel goes by.
    link.input = c.input;
    link.monitoredClipName = c.monitored;
    panel->OnInputChanged(nullptr, c.input, c.name);
    EXPECT_EQ(panel->GetDisplayName(), c.label);
  }
  link.input = RecordingLink::kInputPlayer;
  // The last case left the plain title, so the clip's name can only come from this notice, which
  // arrives without a change of input.
  panel->OnPlayingClipChanged(nullptr, u"/media/A001.avi");
  EXPECT_EQ(panel->GetDisplayName(), u"Clip: Scene 4 take 2");
}

TEST_F(PanelTest, FormatNotificationsOfTheFrameThreadRunOnTheUiThreadOnce) {
  Open();
  // The panel's own listener (the time-code views listen too).
  kelvra::mezzanine::Crossbar::CrossbarUIListener* listener = panel.get();
  ASSERT_NE(std::find(link.listeners.begin(), link.listeners.end(), listener), link.listeners.end());
  pump.Drain();
  link.calls.clear();
  // Taken after a drain, as the base for counting what the notices add.
  const std::size_t before = base::UiQueue::Get().Pending();
  link.format[0] = 720, link.format[1] = 576, link.format[2] = 16.0f / 9;
  std::thread frames([&] {
    // Five rounds of two notices make ten calls, yet they may leave only two tasks: a notice whose
    // kind is already waiting adds none.
    for (int i = 0; i < 5; ++i) {
      listener->OnVideoFormatChanged(nullptr, 720, 576, 16.0f / 9);
      listener->OnVideoTextureChanged(nullptr, 0x32595559);
    }
  });
  // Joined before the queue is read, so the count is final and nothing runs beside the checks.
  frames.join();
  EXPECT_EQ(base::UiQueue::Get().Pending(), before + 2) << "one task per kind, however many came";
  float w, h, a;
  link.window->GetSource(&w, &h, &a);
  // The link already reports 576 lines, so the old height here shows that the panel has not yet
  // passed the new format to its window.
  EXPECT_NE(h, 576) << "nothing touched on the frame thread";
  pump.Drain();
  link.window->GetSource(&w, &h, &a);
  EXPECT_EQ(h, 576);
  // The whole list is compared, so a second call to apply the settings would fail as well.
  EXPECT_EQ(link.calls, std::vector<std::string>{"ApplyMPEGDecompressionSettings"});

  // Work queued for a panel that is gone does nothing.
  listener->OnVideoFormatChanged(nullptr, 720, 576, 16.0f / 9);
  Close();
  pump.Drain();
}

TEST_F(PanelTest, OpeningAndClosingRegisterLogAndReloadTheMonitoredClip) {
  Open();
  // Counts this panel alone, as other views of the layout register too. Exactly one entry matters
  // because the link's list would keep a double registration.
  EXPECT_EQ(std::count(link.listeners.begin(), link.listeners.end(),
                       static_cast<kelvra::mezzanine::Crossbar::CrossbarUIListener*>(panel.get())),
            1);
  // The window is asked for first and the clip reloaded last, so the clip finds a window to show
  // in.
  EXPECT_EQ(link.calls.front(), "RecreateVideoWindow");
  EXPECT_EQ(link.calls.back(), "ReloadMonitoredClip");
  EXPECT_EQ(link.usage.back(), "Field Monitor|Field Monitor Panel|Field Monitor Opened");
  Close();
  // An empty list means that the layout's other views have also signed off, not just the panel.
  EXPECT_TRUE(link.listeners.empty());
  EXPECT_EQ(link.usage.back(), "Field Monitor|Field Monitor Panel|Field Monitor Closed");
  // A request without a parent makes the link close and delete its window.
  EXPECT_EQ(link.calls.back(), "RecreateVideoWindow(none)");

  // Without its layout the panel shows the picture alone and listens to
  // nothing; closing still logs.
  link.withResources = false;
  Open();
  EXPECT_TRUE(link.listeners.empty());
  EXPECT_EQ(panel->GetVideoScrollView(), nullptr);
  // A zoom change still reaches the panel here, which has no scroll view to lay out.
  Write(application, "ViewPortConfig", 3u);
  Close();
  EXPECT_EQ(link.usage.back(), "Field Monitor|Field Monitor Panel|Field Monitor Closed");
}

TEST_F(PanelTest, TheAudioPeakStripLiesOverItsPlaceholderAndDropsTheMarkerHandlerBeforeTheControlsGo) {
  Open();
  kelvra::ui::AudioPeak_SubWindowView* strip = panel->GetAudioPeakView();
  ASSERT_NE(strip, nullptr);
  kelvra::mezzanine::AudioPeakWindow* window = strip->GetStripWindow();
  ASSERT_NE(window, nullptr);
  // The waveform scroll view is only the placeholder: the strip takes over its rectangle, and the
  // strip's native widget its size.
  const yului::ui::RectF slot = panel->GetWaveformScrollView()->UI_GetLocalRectF(true);
  EXPECT_GT(slot.width, 100);
  const yului::ui::RectF placed = strip->UI_GetLocalRectF(true);
  EXPECT_EQ(placed.x, slot.x);
  EXPECT_EQ(placed.y, slot.y);
  EXPECT_EQ(window->GetWidget()->width(), static_cast<int>(slot.width));
  EXPECT_EQ(window->GetWidget()->height(), static_cast<int>(slot.height));
  boost::intrusive_ptr<kelvra::ui::TransportControls_View> transport(
      dynamic_cast<kelvra::ui::TransportControls_View*>(
          panel->UI_ChildGetFromID("ID_LAYOUTVIEW_TRANSPORT_CTRLS").get()));
  ASSERT_TRUE(transport);
  // The cast gives the handler base of the controls, so the same kind of pointer is compared on
  // both sides.
  EXPECT_EQ(window->GetMarkerHandler(),
            static_cast<kelvra::mezzanine::CommentMarkerHandler*>(transport.get()));
  // The test's own reference must go, or it would keep the controls alive past Close and the last
  // check would prove nothing.
  transport.reset();

  // A narrower panel narrows the strip with its placeholder.
  panel->UI_SetLocalRectF({0, 0, 600, 560});
  pump.Drain();
  EXPECT_EQ(window->GetWidget()->width(),
            static_cast<int>(panel->GetWaveformScrollView()->UI_GetLocalRectF(true).width));

  // Someone still holding the strip when the panel goes: its window no
  // longer reaches the transport controls, which went with the layout.
  boost::intrusive_ptr<kelvra::ui::AudioPeak_SubWindowView> kept(strip);
  Close();
  // The kept reference preserves the strip and its window; only the link to the controls is cut.
  ASSERT_NE(kept->GetStripWindow(), nullptr);
  EXPECT_EQ(kept->GetStripWindow()->GetMarkerHandler(), nullptr);
}

// The recording-format sub-menu: enabled and checked items by device kind,
// source height and stored format.
TEST_F(PanelTest, FlyoutMenuFollowsTheDeviceKindAndTheStoredFormat) {
  Open();
  // Each string holds one digit per command id, in the order of the ids array below: "01010" means
  // that 35704 and 35706 are on.
  struct Case {
    std::int32_t kind;
    float height;
    std::int32_t format;
    std::uint32_t flagged;
    const char* enabled;  // 35703 35704 35705 35706 35710
    const char* checked;
  };
  // Format 0 checks 35703, format 1 checks 35704 or 35705, and format 2 checks 35706 or 35710, the
  // second of each pair when flagged is 1. The second is offered only for kind 4 at 576 lines; at
  // 1080 lines flagged 1 still checks 35704. Kinds -1 and 5 offer and check nothing.
  const Case cases[] = {
      {-1, 480, 1, 1, "00000", "00000"}, {1, 480, 1, 0, "01010", "01000"}, {2, 480, 0, 0, "11010", "10000"},
      {2, 480, 1, 1, "11010", "01000"},  {3, 480, 2, 1, "01010", "00010"}, {4, 1080, 1, 1, "01010", "01000"},
      {4, 576, 1, 1, "01111", "00100"},  {4, 576, 2, 1, "01111", "00001"}, {5, 1080, 1, 1, "00000", "00000"},
      {5, 1080, 0, 0, "00000", "00000"},
  };
  const std::uint32_t ids[] = {35703, 35704, 35705, 35706, 35710};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " height " + std::to_string(c.height) + " format " +
                 std::to_string(c.format) + " flagged " + std::to_string(c.flagged));
    link.deviceKind = c.kind;
    // Only the lines change from case to case, so differences within one kind come from the height
    // and the two keys.
    link.format[1] = c.height;
    Write(application, "FileFormatDV", c.format);
    Write(application, "RemoveFlaggedFrames", c.flagged);
    OS_Menu menu;
    panel->PopulateFlyoutMenu(menu);
    // Separators count as items and the sub-menu counts as one, so the fixed positions used below
    // depend on this total.
    ASSERT_EQ(menu.GetItemCount(), 13u);
    EXPECT_TRUE(menu.GetItems()[0].separator);
    const OS_Menu& formats = *menu.GetItems()[4].submenu;
    std::string enabled, checked;
    for (std::uint32_t id : ids) {
      // The result is used without a null check: a command that does not apply must still be in
      // the menu, only disabled.
      enabled += formats.FindCommand(id)->enabled ? '1' : '0';
      checked += formats.FindCommand(id)->checked ? '1' : '0';
    }
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(checked, c.checked);
  }
  // View Clip needs a monitored clip; the field items follow VisibleLines.
  Write(application, "VisibleLines", 1u);
  OS_Menu menu;
  panel->PopulateFlyoutMenu(menu);
  // The link starts on the live device, which is why the live source is checked, and it has no
  // monitored clip, so View Clip is off.
  EXPECT_TRUE(menu.FindCommand(35701)->checked);
  EXPECT_FALSE(menu.FindCommand(35702)->enabled);
  EXPECT_TRUE(menu.FindCommand(35713)->checked);
  EXPECT_FALSE(menu.FindCommand(35712)->checked);
}

TEST_F(PanelTest, CommandsWriteTheirKeysAndHandTheFlaggedFramesOptionOn) {
  Open();
  link.calls.clear();
  struct Case {
    std::int32_t command;
    std::uint32_t format, flagged, lines;
    const char* call;
  };
  // Starts at 1 so that the first row shows 35703 leaving the option alone: it writes format 0 and
  // makes no call.
  Write(application, "RemoveFlaggedFrames", 1u);
  // Rows build on each other, since a key that a command does not write keeps its value from the
  // row before. 35705 gives format 1 and flagged 1; the field commands at the end leave format 2
  // and flagged 1 as 35710 set them.
  const Case cases[] = {
      {35703, 0, 1, 2, ""},
      {35704, 1, 0, 2, "SetRemoveFlaggedFrames 0"},
      {35705, 1, 1, 2, "SetRemoveFlaggedFrames 1"},
      {35706, 2, 0, 2, "SetRemoveFlaggedFrames 0"},
      {35710, 2, 1, 2, "SetRemoveFlaggedFrames 1"},
      {35713, 2, 1, 1, ""},
      {35714, 2, 1, 0, ""},
      {35712, 2, 1, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    link.calls.clear();
    EXPECT_TRUE(panel->DoFlyoutMenuCommand(static_cast<std::uint32_t>(c.command)));
    EXPECT_EQ(Read<std::int32_t>(application, "FileFormatDV"), static_cast<std::int32_t>(c.format));
    EXPECT_EQ(Read<std::uint32_t>(application, "RemoveFlaggedFrames"), c.flagged);
    EXPECT_EQ(Read<std::uint32_t>(application, "VisibleLines"), c.lines);
    // From 35712 on the commands write VisibleLines. Calls to the link that follow from these rows
    // are not compared.
    const bool visibleLinesChanged = c.command >= 35712;
    if (*c.call) {
      EXPECT_EQ(link.calls, std::vector<std::string>{c.call});
    } else if (!visibleLinesChanged) {
      EXPECT_TRUE(link.calls.empty());
    }
  }
  link.calls.clear();
  // Dialogs, the live source, the clip (nothing without one, yet handled).
  for (std::int32_t command : {35700, 35707, 35708, 35701, 35702}) EXPECT_TRUE(panel->DoCommand(command));
  // Five commands but four calls: 35702 finds no clip, so it adds nothing and still counts as
  // handled.
  EXPECT_EQ(link.calls,
            (std::vector<std::string>{"RunDialog 0", "RunDialog 1", "RunDialog 2", "ViewLiveSource"}));
  link.monitoredClip = {true, u"Take 1", true};
  link.calls.clear();
  EXPECT_TRUE(panel->DoCommand(35702));
  // The player is selected before the seek; the order is part of the check.
  EXPECT_EQ(link.calls, (std::vector<std::string>{"SelectInput 1", "SeekToMonitoredClip"}));
  // An id the panel does not know returns false, which tells the caller that it was not handled.
  EXPECT_FALSE(panel->DoCommand(35709));

  // Both start as the opposite of what is expected, so a call that leaves them untouched fails.
  bool enabled = false, checked = true;
  EXPECT_TRUE(panel->GetCommandState(35700, enabled, checked));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(checked);
  EXPECT_TRUE(panel->GetCommandState(35701, enabled, checked)) << "the player is active";
  link.input = RecordingLink::kInputDevice;
  // For these two commands the return value itself follows the state: false for the live source
  // while it is already active, and false for the clip when there is none.
  EXPECT_FALSE(panel->GetCommandState(35701, enabled, checked));
  EXPECT_TRUE(panel->GetCommandState(35702, enabled, checked));
  link.monitoredClip = {};
  EXPECT_FALSE(panel->GetCommandState(35702, enabled, checked));
}

TEST_F(PanelTest, SourcePopupListsDevicesFrom36000AndTheClip) {
  Open();
  const OS_Menu* shown = nullptr;
  std::vector<OS_Menu::Item> items;
  std::uint32_t answer = 0;
  // Stands in for the user: what it returns is the chosen command, and 0 chooses nothing. It reads
  // answer at each click, so the test can change the choice in between, and it copies the items to
  // inspect them after the menu call has returned.
  yului::ui::SetPopupMenuAnswerer([&](const OS_Menu& menu, yului::ui::UI_Node*) {
    items = menu.GetItems();
    shown = &menu;
    return answer;
  });
  // No devices, no clip.
  panel->HandleMultiPaneClick({0, 0, 10, 10});
  // The "No Devices" entry takes the place of the device list, then come one more item and the
  // clip.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, u"No Devices");
  EXPECT_FALSE(items[0].enabled);
  EXPECT_EQ(items[0].command, 0u);
  EXPECT_EQ(items[2].text, u"No Clip");
  EXPECT_EQ(items[2].command, 36100u);
  EXPECT_FALSE(items[2].enabled);

  link.devices = {{u"Cam A", 7}, {u"Cam B", 9}, {u"Deck", 12}};
  link.deviceId = 9;
  link.input = RecordingLink::kInputDevice;
  link.monitoredClip = {true, u"Take 1", true};
  answer = 36001;  // the current device: only the live source is selected
  link.calls.clear();
  panel->HandleMultiPaneClick({0, 0, 10, 10});
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].command, 36000u);
  // A device's command is 36000 plus its place in the list, not its id: Deck has id 12 but command
  // 36002.
  EXPECT_EQ(items[2].command, 36002u);
  EXPECT_TRUE(items[1].checked);
  EXPECT_TRUE(items[4].enabled);
  // Command 36001 is the second device, Cam B, whose id 9 is already current, so no SelectDevice
  // is made.
  EXPECT_EQ(link.calls, std::vector<std::string>{"SelectInput 0"});
  answer = 36002;
  link.calls.clear();
  panel->HandleMultiPaneClick({0, 0, 10, 10});
  // The device changes before the input, so the live source comes up on the new device.
  EXPECT_EQ(link.calls, (std::vector<std::string>{"SelectDevice 12", "SelectInput 0"}));
  answer = 36100;
  link.calls.clear();
  panel->HandleMultiPaneClick({0, 0, 10, 10});
  EXPECT_EQ(link.calls, (std::vector<std::string>{"SelectInput 1", "SeekToMonitoredClip"}));
  // The items were gathered while the device was still the input; the switch to the player came
  // only after the answer.
  EXPECT_TRUE(items[4].checked == false);

  // While recording the clip item is disabled.
  Write(application, "recording", 1u);
  answer = 0;
  panel->HandleMultiPaneClick({0, 0, 10, 10});
  // The clip is still there and its item was enabled before, so only the recording key can have
  // turned it off.
  EXPECT_FALSE(items.back().enabled);

  // However many devices there are, no device id reaches the clip item's.
  link.devices.clear();
  for (int i = 0; i < 150; ++i) link.devices.push_back({u"Cam", i});
  panel->HandleMultiPaneClick({0, 0, 10, 10});
  // Of 150 devices 100 are listed. The last has command 36000 + 99 = 36099, one below the clip's
  // 36100.
  ASSERT_EQ(items.size(), 100u + 2u);
  EXPECT_EQ(items[99].command, 36099u);
  (void)shown;
}

}  // namespace

namespace {

// The views the panel makes for the layout's class names fit the layout's
// nodes.
TEST(FieldMonitorLayout, TakesThePanelsViews) {
  yului::harness::UiPump pump;
  yului::utility::OS_ResourceManager resources;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(resources.LoadResource("FieldMonitor", "xml", bytes));
  // Declared before the nodes, because the notifications view is built on it and must not outlive
  // it.
  kelvra::ui::UserNotificationReceiver statusLine;
  yului::ui::UI_NodeMap ids;
  yului::ui::UI_NodeBuilder builder(bytes, "FieldMonitor");
  // The callback makes views for three class names and returns null for the rest, which must not
  // stop the build from giving a root.
  yului::ui::UI_NodeP root =
      builder.Build(nullptr, &ids, [&](const std::u16string& name) -> yului::ui::UI_NodeP {
        if (name == u"VideoScrollViewDCC" || name == u"WavefromViewDCC")
          return new yului::controls::UI_ScrollView;
        if (name == u"UserNotificationsViewDCC") return new kelvra::ui::UserNotifications_View(statusLine);
        return nullptr;
      });
  ASSERT_TRUE(root) << builder.GetError();
  EXPECT_NE(dynamic_cast<kelvra::ui::UserNotifications_View*>(ids["ID_LAYOUTVIEW_USER_NOTIFCATIONS"].get()),
            nullptr);
}

// The layout resource and the panel agree on the ids and class names as
// they are spelled, misspellings included.
TEST(FieldMonitorLayout, HoldsTheEightPlaceholdersUnderItsRoot) {
  ASSERT_TRUE(kelvra::testkit::HaveTool("xmlstarlet"));
  // Without the variable the path is taken from the current directory, so the test then has to run
  // at the top of the source tree.
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  const std::string file = std::string(source ? source : ".") + "/kelvra/resources/layouts/FIELDMONITOR.xml";
  // For each className pair the query prints the id found in the sections beside it, a blank and
  // the class name. Lines come in document order, so moving a placeholder in the file fails the
  // comparison too.
  const std::string pairs = kelvra::testkit::RunTool(
      "xmlstarlet sel -T -t -m \"//prop.pair[key='className']\" "
      "-v \"../prop.pair[key='sections']//prop.pair[key='id']/string\" -o ' ' -v string -n '" +
      file + "'");
  EXPECT_EQ(pairs,
            "ID_SCROLLVIEW_VIDEO VideoScrollViewDCC\n"
            "ID_LAYOUTVIEW_TIMECODE_CURRENT TimeCodeCurrentViewDCC\n"
            "ID_LAYOUTVIEW_TRANSPORT_CTRLS TransportControlsViewDCC\n"
            "ID_LAYOUTVIEW_TIMECODE_DURATION TimeCodeDurationViewDCC\n"
            "ID_SCROLLVIEW_WAVEFORM WavefromViewDCC\n"
            "ID_LAYOUTVIEW_MONITORCTRLS MonitorCtrlsViewDCC\n"
            "ID_LAYOUTVIEW_RECORDCTRLS RecordControlsViewDCC\n"
            "ID_LAYOUTVIEW_USER_NOTIFCATIONS UserNotificationsViewDCC\n");
  // The query can match more ids deeper down, so only the first 20 characters, the length of the
  // expected id, are compared.
  EXPECT_EQ(kelvra::testkit::RunTool("xmlstarlet sel -T -t -v \"/prop.map/prop.pair[key='root']//"
                                     "prop.pair[key='section-0']/prop.list/prop.pair[key='id']/string\" '" +
                                     file + "'")
                .substr(0, 20),
            "ID_VIEW_FIELDMONITOR");
}

// With the application object: the monitor controls stand in the panel and
// answer their commands through the application's router, and a request
// for playback gives the panel the keys (so the transport's shortcuts act
// on the monitor).
TEST(PanelInTheProgram, ItsControlsTakeTheirCommandsAndPlaybackGivesItTheKeys) {
  yului::harness::UiPump pump;
  // The application object brings its own preferences, which is why this test does not use the
  // fixture and reads the key through app.
  kelvra::ui::testsupport::PanelApp app;
  RecordingLink link;
  fieldmonitortest::FakeTransportServices transport;
  boost::intrusive_ptr<yului::ui::UI_Window> window(new yului::ui::UI_Window(u"monitor"));
  window->UI_SetLocalRectF({0, 0, 720, 560});
  boost::intrusive_ptr<FieldMonitor_TabPanel> panel(
      new FieldMonitor_TabPanel(nullptr, nullptr, u"Field Monitor"));
  window->ChildPushBack(panel);
  panel->UI_SetLocalRectF({0, 0, 720, 560});
  window->ShowWindow();
  pump.Drain();

  auto controls =
      boost::intrusive_ptr<kelvra::ui::MonitorControls_View>(dynamic_cast<kelvra::ui::MonitorControls_View*>(
          panel->UI_ChildGetFromID("ID_LAYOUTVIEW_MONITORCTRLS").get()));
  ASSERT_TRUE(controls);
  ASSERT_NE(controls->GetButton(kelvra::ui::MonitorControls_View::kZebra1), nullptr);
  // The command enters at the application, not at the controls, so the key and the pressed button
  // both depend on the routing in between.
  EXPECT_TRUE(app->ExecuteCommand(39015));
  EXPECT_EQ(Read<std::uint32_t>(app.Preferences().application.Get(), "Zebra1Enabled"), 1u);
  EXPECT_TRUE(controls->IsDown(kelvra::ui::MonitorControls_View::kZebra1));

  controls->GetButton(kelvra::ui::MonitorControls_View::kSafeArea)->UI_GainKeyboardFocus();
  // The focus is on a button inside the panel and must not count as the panel's own. Otherwise the
  // check after the playback request would pass without any change.
  ASSERT_FALSE(panel->UI_HasKeyboardFocus(true));
  app->NotifyPlaybackRequested();
  EXPECT_TRUE(panel->UI_HasKeyboardFocus(true));

  window->ChildRemove(panel.get());
  // The extra reference to the controls goes before the panel, so they end with the layout while
  // the link and the transport double still exist.
  controls.reset();
  panel.reset();
  window->CloseWindow();
}

}  // namespace

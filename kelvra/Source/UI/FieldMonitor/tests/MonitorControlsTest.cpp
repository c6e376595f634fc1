// The monitor controls under the Field Monitor's picture, driven as a user
// would: clicks on the buttons and the zoom pop-up, shortcut keys through the
// application's command router, the calibration dialog answered inside its
// modal loop. The preference keys are what the video view draws from, so
// they are what the tests read.
#include <gtest/gtest.h>

#include <filesystem>

#include "Source/UI/FieldMonitor/MonitorControls_View.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "Source/UI/Utility.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_Window.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "zul/uisupport/KeyCommandManager.h"
#include "zul/uisupport/KeyDispatcher.h"

namespace {

using fieldmonitortest::Read;
using fieldmonitortest::RecordingLink;
using fieldmonitortest::Write;
using kelvra::ui::MonitorControls_View;
using yului::harness::DialogScript;
using yului::harness::UiDriver;
using C = MonitorControls_View::Control;

struct MonitorControlsTest : ::testing::Test {
  yului::harness::UiPump pump;
  kelvra::ui::testsupport::PanelApp app;
  RecordingLink link;
  qd::property::IPropertySet* application = app.Preferences().application.Get();
  qd::property::IPropertySet* analyzer = app.Preferences().analyzer.Get();
  boost::intrusive_ptr<yului::ui::UI_Window> window;
  boost::intrusive_ptr<MonitorControls_View> view;

  void Open(float width = 450) {
    window.reset(new yului::ui::UI_Window(u"controls"));
    window->UI_SetLocalRectF({0, 0, width, 24});
    view.reset(new MonitorControls_View);
    window->ChildPushBack(view);
    view->UI_SetLocalRectF({0, 0, width, 24});
    view->SetUpControls();
    window->ShowWindow();
    pump.Drain();
  }
  void TearDown() override {
    if (!view) return;
    window->ChildRemove(view.get());
    view.reset();
    window->CloseWindow();
  }
  UiDriver Driver() { return UiDriver(pump, window.get()); }
  std::uint32_t Key(qd::property::IPropertySet* set, const char* key) {
    return Read<std::uint32_t>(set, key);
  }
  float Alpha() { return Read<float>(analyzer, "SplitVideoAlpha"); }
  bool Enabled(std::int32_t command) {
    bool enabled = false, checked = false;
    std::u16string text;
    EXPECT_TRUE(view->DoCommandEnablement(command, enabled, checked, text)) << command;
    return enabled;
  }
};

TEST_F(MonitorControlsTest, TheZebrasAreNeverOnTogetherAndOnlySwitchingOnIsLogged) {
  Open();
  UiDriver driver = Driver();
  driver.Click("ID_BTN_ZEBRA1");
  EXPECT_EQ(Key(application, "Zebra1Enabled"), 1u);
  EXPECT_TRUE(view->IsDown(C::kZebra1));

  // Zebra 2 takes over: Zebra 1 goes up and off.
  driver.Click("ID_BTN_ZEBRA2");
  EXPECT_EQ(Key(application, "Zebra1Enabled"), 0u);
  EXPECT_EQ(Key(application, "Zebra2Enabled"), 1u);
  EXPECT_FALSE(view->IsDown(C::kZebra1));
  EXPECT_TRUE(view->IsDown(C::kZebra2));

  // Pressing the down button releases it; nothing is logged for that.
  driver.Click("ID_BTN_ZEBRA2");
  EXPECT_EQ(Key(application, "Zebra2Enabled"), 0u);
  EXPECT_FALSE(view->IsDown(C::kZebra2));
  EXPECT_EQ(link.usage, (std::vector<std::string>{"Field Monitor|Zebra|Enable Zebra 1",
                                                  "Field Monitor|Zebra|Enable Zebra 2"}));

  // The command acts exactly as the click; a key written by another view
  // moves the buttons.
  EXPECT_TRUE(view->DoCommand(39015));
  EXPECT_EQ(Key(application, "Zebra1Enabled"), 1u);
  EXPECT_TRUE(view->IsDown(C::kZebra1));
  Write(application, "Zebra2Enabled", 1u);
  EXPECT_TRUE(view->IsDown(C::kZebra2));
  EXPECT_FALSE(view->IsDown(C::kZebra1));
}

TEST_F(MonitorControlsTest, ButtonsCommandsAndThePopupWriteTheirKeys) {
  Open();
  UiDriver driver = Driver();
  driver.Click("ID_BTN_SAFEAREA");
  EXPECT_EQ(Key(application, "SafeAreaEnabled"), 1u);
  EXPECT_TRUE(view->DoCommand(39012));
  EXPECT_EQ(Key(application, "SafeAreaEnabled"), 0u);
  EXPECT_FALSE(view->IsDown(C::kSafeArea));

  // The zoom pop-up writes the item's index; a written key moves the pop-up.
  DialogScript script;
  script.ChooseMenuItem(5);  // the fifth item, 200 %
  driver.Click("ID_POPUP_VIEWPORTCONFIG");
  EXPECT_EQ(Key(application, "ViewPortConfig"), 4u);
  Write(application, "ViewPortConfig", 7u);
  EXPECT_EQ(view->GetZoomPopup()->GetValue(), 7);
  EXPECT_EQ(view->GetZoomPopup()->GetValueString(), u"800%");

  // Buttons come up in the stored state in a new view.
  Write(application, "Zebra2Enabled", 1u);
  Write(analyzer, "SplitVideo", 1u);
  TearDown();
  Open();
  EXPECT_TRUE(view->IsDown(C::kZebra2));
  EXPECT_TRUE(view->IsDown(C::kSplitScreen));
  EXPECT_FALSE(view->IsDown(C::kSafeArea));
  EXPECT_EQ(view->GetZoomPopup()->GetValue(), 7);
  EXPECT_EQ(link.usage, (std::vector<std::string>{"Field Monitor|Safe Area|Enable Safe Area"}));
  EXPECT_FALSE(view->DoCommand(39019));
}

TEST_F(MonitorControlsTest, SplitScreenOpacityTogglesBetweenTheSetPointAndFull) {
  Write(analyzer, "SplitVideoSetpoint", 60.0f);
  Open();
  EXPECT_FALSE(Enabled(39101));
  Driver().Click("ID_BTN_SPLITVIDEO");
  EXPECT_EQ(Key(analyzer, "SplitVideo"), 1u);
  EXPECT_FLOAT_EQ(Alpha(), 60);
  EXPECT_TRUE(Enabled(39101));

  EXPECT_TRUE(view->DoCommand(39101));
  EXPECT_EQ(Key(analyzer, "SplitVideoSetpointEnabled"), 0u);
  EXPECT_FLOAT_EQ(Alpha(), 100);
  EXPECT_TRUE(view->DoCommand(39101));
  EXPECT_EQ(Key(analyzer, "SplitVideoSetpointEnabled"), 1u);
  EXPECT_FLOAT_EQ(Alpha(), 60);

  // At full opacity, a new set point from the settings dialog is used at
  // once, and a paused frame is drawn again.
  view->DoCommand(39101);
  link.calls.clear();
  Write(analyzer, "SplitVideoSetpoint", 40.0f);
  EXPECT_EQ(Key(analyzer, "SplitVideoSetpointEnabled"), 1u);
  EXPECT_FLOAT_EQ(Alpha(), 40);
  EXPECT_EQ(link.calls, std::vector<std::string>{"RefreshPausedFrame"});

  // Off again: the button follows the command.
  view->DoCommand(39018);
  EXPECT_EQ(Key(analyzer, "SplitVideo"), 0u);
  EXPECT_FALSE(Enabled(39101));
  EXPECT_EQ(link.usage, (std::vector<std::string>{"Field Monitor|Split Screen|Enable Split Screen",
                                                  "Field Monitor|Split Screen|Toggle Full Opacity",
                                                  "Field Monitor|Split Screen|Toggle Setpoint",
                                                  "Field Monitor|Split Screen|Toggle Full Opacity"}));
}

TEST_F(MonitorControlsTest, CalibrationShowsBarsAtFitWhileItsDialogIsOpenThenRestoresTheZoom) {
  Write(application, "ViewPortConfig", 5u);
  Open();
  DialogScript script;
  bool seen = false;
  script.Answer("ColorBarsDialog", [&](yului::ui::OS_Dialog& dialog) {
    seen = true;
    EXPECT_EQ(Key(application, "ColorBarsEnabled"), 1u);
    EXPECT_EQ(Key(application, "ViewPortConfig"), 0u);
    EXPECT_EQ(view->GetZoomPopup()->GetValue(), 0);
    EXPECT_TRUE(view->GetZoomPopup()->UI_IsDisabled());
    EXPECT_TRUE(view->IsDown(C::kColorBars));
    UiDriver(pump, &dialog).Click("ID_BTN_OK");
  });
  Driver().Click("ID_BTN_COLORBARS");
  EXPECT_TRUE(seen);
  EXPECT_EQ(Key(application, "ColorBarsEnabled"), 0u);
  EXPECT_EQ(Key(application, "ViewPortConfig"), 5u);
  EXPECT_EQ(view->GetZoomPopup()->GetValue(), 5);
  EXPECT_FALSE(view->GetZoomPopup()->UI_IsDisabled());
  EXPECT_FALSE(view->IsDown(C::kColorBars));
  EXPECT_EQ(link.usage, std::vector<std::string>{"Field Monitor|Color Bars|Enable Color Bars"});

  // The command runs it the same way.
  script.AnswerOK("ColorBarsDialog");
  EXPECT_TRUE(view->DoCommand(39017));
  EXPECT_EQ(Key(application, "ViewPortConfig"), 5u);
  EXPECT_EQ(link.usage.size(), 2u);
}

TEST_F(MonitorControlsTest, NarrowViewsHideControlsFromTheEndsInwards) {
  Open();
  // Widths: buttons 32, pop-up 80; colour bars and split screen need 164,
  // zebra 2 and safe margins 232, zebra 1 and the still button 300, the
  // poster frame 334.
  const struct {
    float width;
    std::vector<C> shown;
  } cases[] = {
      {60, {}},
      {100, {C::kZoom}},
      {164, {C::kZoom}},
      {165, {C::kColorBars, C::kZoom, C::kSplitScreen}},
      {240, {C::kZebra2, C::kColorBars, C::kZoom, C::kSplitScreen, C::kSafeArea}},
      {310, {C::kZebra1, C::kZebra2, C::kColorBars, C::kZoom, C::kSplitScreen, C::kSafeArea, C::kStill}},
      {335,
       {C::kZebra1, C::kZebra2, C::kColorBars, C::kZoom, C::kSplitScreen, C::kSafeArea, C::kStill,
        C::kPosterFrame}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    view->UI_SetLocalRectF({0, 0, c.width, 24});
    std::vector<C> shown;
    float right = -1;
    for (int i = 0; i < C::kControlCount; ++i) {
      yului::ui::UI_Node* control = view->GetControl(static_cast<C>(i));
      if (!control->UI_IsShown()) continue;
      shown.push_back(static_cast<C>(i));
      // The shown ones stand in a row, left to right, inside the view.
      const yului::ui::RectF r =
          view->UI_GlobalToLocalF(control->UI_LocalToGlobalF(control->UI_GetLocalRectF()));
      EXPECT_GT(r.x, right);
      right = r.x + r.width;
      EXPECT_LE(right, c.width + 0.01f);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(MonitorControlsTest, WithoutInputTheSourceCommandsAreDisabled) {
  link.input = RecordingLink::kInputNone;
  Open();
  for (std::int32_t command : {39014, 39015, 39016, 39018, 39022}) EXPECT_FALSE(Enabled(command)) << command;
  for (std::int32_t command : {39012, 39017}) EXPECT_TRUE(Enabled(command)) << command;
  // No still is grabbed without a picture.
  EXPECT_TRUE(view->DoCommand(39014));
  EXPECT_TRUE(link.grabs.empty());

  // A camera arrives.
  link.input = RecordingLink::kInputDevice;
  view->OnDeviceArrived(nullptr);
  for (std::int32_t command : {39014, 39015, 39016, 39018}) EXPECT_TRUE(Enabled(command)) << command;
  EXPECT_FALSE(Enabled(39022));
  // The poster frame wants a clip playing in the player.
  link.input = RecordingLink::kInputPlayer;
  view->OnInputChanged(nullptr, 1, u"");
  EXPECT_FALSE(Enabled(39022));
  link.playingClip = u"Scene 4";
  view->OnPlayingClipChanged(nullptr, u"/media/scene4.avi");
  EXPECT_TRUE(Enabled(39022));

  // The still button grabs into the project.
  const std::string project = kelvra::testkit::TempPath("StillProject");
  std::filesystem::create_directories(project);
  link.projectFolder = std::u16string(project.begin(), project.end());
  link.projectName = u"Day1";
  Driver().Click("ID_BTN_STILLCAP");
  EXPECT_EQ(link.grabs.size(), 1u);
}

TEST_F(MonitorControlsTest, ShortcutKeysReachTheCommandsAndTooltipsFollowThem) {
  using zul::uisupport::KeyCommandManager;
  namespace kc = yului::ui::keycode;
  KeyCommandManager& keys = KeyCommandManager::Get();
  keys.RemoveAllKeyMappings();
  keys.AddKeyMapping(39015, kc::kF2 + 3, {}, KeyCommandManager::kKeyDown, nullptr, false, false);
  Open();
  zul::uisupport::KeyDispatcher dispatcher(window->UI_GetOwnWidget()->window());
  EXPECT_EQ(view->GetButton(C::kZebra1)->UI_GetToolTip(), u"Zebra 1 (F5)");
  EXPECT_EQ(view->GetButton(C::kZebra2)->UI_GetToolTip(), u"Zebra 2");
  EXPECT_EQ(view->GetZoomPopup()->UI_GetToolTip(), u"View Zoom Level");

  view->GetButton(C::kSafeArea)->UI_GainKeyboardFocus();
  Driver().Key(Qt::Key_F5);
  EXPECT_EQ(Key(application, "Zebra1Enabled"), 1u);
  EXPECT_TRUE(view->IsDown(C::kZebra1));

  // New shortcuts: every tooltip follows at once; a key only on the opacity
  // toggle runs the split-screen texts together around it.
  keys.RemoveAllKeyMappings();
  keys.AddKeyMapping(39016, kc::kF2 + 4, {}, KeyCommandManager::kKeyDown, nullptr, false, false);
  keys.AddKeyMapping(39101, kc::kF2 + 5, {}, KeyCommandManager::kKeyDown, nullptr, false, false);
  app->NotifyKeyboardShortcutsChanged();
  EXPECT_EQ(view->GetButton(C::kZebra1)->UI_GetToolTip(), u"Zebra 1");
  EXPECT_EQ(view->GetButton(C::kZebra2)->UI_GetToolTip(), u"Zebra 2 (F6)");
  EXPECT_EQ(view->GetButton(C::kSplitScreen)->UI_GetToolTip(),
            u"Split Screen. Use (F7) to toggle between full opacity and set point.");
  Driver().Key(Qt::Key_F6);
  EXPECT_EQ(Key(application, "Zebra2Enabled"), 1u);
  EXPECT_EQ(Key(application, "Zebra1Enabled"), 0u);
  keys.RemoveAllKeyMappings();
}

TEST_F(MonitorControlsTest, EachButtonHasItsPlainAndPressedPictures) {
  EXPECT_EQ(MonitorControls_View::PictureName(C::kZebra1, 2, 1), "P_ZebraBrightnes_16x11_R_D");
  EXPECT_EQ(MonitorControls_View::PictureName(C::kPosterFrame, 0, 0), "P_SetPosterFrame_16x13_N");
  EXPECT_EQ(MonitorControls_View::PictureName(C::kZoom, 0, 1), "");
  yului::utility::DrawbotImageResourceCache* cache = kelvra::ui::GetDrawbotImageCache();
  ASSERT_NE(cache, nullptr);
  for (int c = 0; c < C::kControlCount; ++c) {
    if (c == C::kZoom) continue;
    for (std::uint32_t flags : {0u, 2u})
      for (int icons : {0, 1}) {
        const std::string name = MonitorControls_View::PictureName(static_cast<C>(c), flags, icons);
        yului::drawbot::ImageP image = cache->GetImage(&link.resources, nullptr, name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->GetWidth(), 16) << name;
      }
  }
  // A button that is down asks for its pressed picture.
  Open();
  Driver().Click("ID_BTN_SAFEAREA");
  yului::controls::UI_PictureSupplyMessage message(view->GetButton(C::kSafeArea), 0);
  std::uint32_t flags = 0;
  view->GetButton(C::kSafeArea)->SetImageSupplyFunction([&](yului::controls::UI_PictureSupplyMessage& m) {
    flags = m.GetStateFlags();
  });
  Driver().Screenshot();
  EXPECT_EQ(flags, 2u);
}

}  // namespace

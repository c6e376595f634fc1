// Monitor Calibration, run modally and worked as a user would: each field
// writes its key at once (the monitor's view listens to the same keys),
// Defaults, Blue Filter, OK and Cancel.
#include <gtest/gtest.h>

#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "Source/UI/FieldMonitor/ColorBarsDialog.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using testsupport::ChangeLog;
using testsupport::Value;
using yului::controls::UI_HotTextNumber;
using yului::harness::DialogScript;
using yului::harness::UiDriver;

// Runs the calibration dialog modally against the application preferences and checks what it
// stores while open, after Cancel and after OK. Run queues a script answer, opens the dialog, lets
// the test act through a driver and ends the dialog with the given response. Key and Blue read the
// stored preferences, not the controls, so an edit counts only once it is written. A test that
// needs other opening values sets them and replaces the dialog before calling Run.
struct ColorBarsDialogTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  DialogScript script;
  boost::intrusive_ptr<ColorBarsDialog> dialog = new ColorBarsDialog(nullptr, nullptr);

  qd::property::IPropertySet* Application() { return app.Preferences().application.Get(); }
  float Key(const char* key) { return Value<float>(Application(), key); }
  std::uint32_t Blue() { return Value<std::uint32_t>(Application(), "BlueFilterEnabled"); }
  // Runs the dialog; `user` acts in it, which then closes with `response`.
  void Run(const std::function<void(UiDriver&)>& user, int response) {
    // Queued before RunModal, because the answer is what ends the dialog; the references stay
    // valid since Run is still on the stack during the modal loop.
    script.Answer("ColorBarsDialog", [&, response](yului::ui::OS_Dialog& d) {
      UiDriver driver(pump, dialog.get());
      user(driver);
      d.EndDialog(response);
    });
    dialog->RunModal();
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // Sets the value and then sends the message of a change still in progress, so the dialog treats
  // it as a live edit. ASSERT_TRUE returns from this helper only, not from the calling test.
  static void Drag(UiDriver& driver, const char* id, double value) {
    auto field = driver.FindAs<UI_HotTextNumber>(id);
    ASSERT_TRUE(field);
    field->SetValue(value);
    field->SendInteractiveMessage(yului::controls::kChangeChanging);
  }
};

TEST_F(ColorBarsDialogTest, EachFieldWritesItsKeyAtOnceAndCancelAfterDefaultsRestoresTheOpeningValues) {
  app->Brightness = 40.0f;
  app->Phase = 10.0f;
  dialog = new ColorBarsDialog(nullptr, nullptr);
  EXPECT_EQ(dialog->GetTitle(), u"Monitor Calibration");
  ChangeLog changes(Application());
  Run(
      [&](UiDriver& driver) {
        Drag(driver, "ID_HOTTEXT_CHROMA", 0);
        EXPECT_EQ(Key("Chroma"), 0.0f);
        Drag(driver, "ID_HOTTEXT_PHASE", -180);
        EXPECT_EQ(Key("Phase"), -180.0f);
        Drag(driver, "ID_HOTTEXT_BRIGHTNESS", 1);
        EXPECT_EQ(Key("Brightness"), 5.0f) << "no darker than 5";
        Drag(driver, "ID_HOTTEXT_CONTRAST", 70);
        EXPECT_EQ(Key("Contrast"), 70.0f);
        driver.Click("ID_BTN_BLUEFILTER");
        EXPECT_EQ(Blue(), 1u);
        driver.Click("ID_BTN_RESET");
        EXPECT_EQ(Key("Brightness"), 25.0f);
        EXPECT_EQ(Key("Phase"), 0.0f);
        EXPECT_EQ(driver.FindAs<UI_HotTextNumber>("ID_HOTTEXT_CONTRAST")->GetValue(), 50.0);
        EXPECT_EQ(Blue(), 0u);
        // Defaults has just switched the filter off; it goes on again so that the check for 0
        // after Cancel proves something.
        driver.Click("ID_BTN_BLUEFILTER");
      },
      yului::ui::UI_DialogViewContainer::kCancel);
  // 40 is the opening value, not the 25 that Defaults wrote, so Cancel undoes Defaults as well as
  // the edits.
  EXPECT_EQ(Key("Brightness"), 40.0f);
  EXPECT_EQ(Key("Chroma"), 25.0f);
  EXPECT_EQ(Key("Phase"), 10.0f);
  EXPECT_EQ(Key("Contrast"), 50.0f);
  EXPECT_EQ(Blue(), 0u) << "the blue-only view ends with the dialog";
  EXPECT_GE(changes.Count("Chroma"), 2) << "the monitor heard the edit and the restore";
  EXPECT_TRUE(app.Events().empty());
}

TEST_F(ColorBarsDialogTest, OKKeepsTheValuesEndsTheBlueViewAndLogsTheSettings) {
  Run(
      [&](UiDriver& driver) {
        Drag(driver, "ID_HOTTEXT_CHROMA", 33);
        driver.Click("ID_BTN_BLUEFILTER");
        // The three clicks take the key from 0 to 1, back to 0 and to 1 again, so the dialog
        // closes with the filter on.
        driver.Click("ID_BTN_BLUEFILTER");
        driver.Click("ID_BTN_BLUEFILTER");
        EXPECT_EQ(Blue(), 1u);
        EXPECT_TRUE(driver.SaveScreenshot(ShotPath("ColorBarsDialog.png")));
      },
      yului::ui::UI_DialogViewContainer::kOK);
  EXPECT_EQ(Key("Chroma"), 33.0f);
  EXPECT_EQ(Blue(), 0u);
  EXPECT_EQ(app.Events(), std::vector<std::string>{"Field Monitor / Color Bars / Save Color Bars Settings"});
  // The filter is logged as enabled although its key is 0 by now, so the log must reflect the
  // state before the blue view ends.
  EXPECT_EQ(app.GroupItems(),
            (std::vector<std::string>{"Color Bars Brightness = 25.000000", "Color Bars Chroma = 33.000000",
                                      "Color Bars Phase = 0.000000", "Color Bars Contrast = 50.000000",
                                      "Color Bars Blue Filter = Blue Bars - Enabled"}));
}

}  // namespace
}  // namespace kelvra::ui

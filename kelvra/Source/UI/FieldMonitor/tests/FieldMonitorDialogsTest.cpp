// The Field Monitor's Zebra Settings, Monitor Settings and HDV Live
// Monitoring dialogs, run modally and driven as a user would inside the
// modal loop: every change reaches the preferences at once (so the monitor
// follows), OK keeps and logs, Cancel puts the values of the opening back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <cmath>
#include <limits>

#include "Source/UI/FieldMonitor/ColorBarsDialog.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "Source/UI/FieldMonitor/MPEGDecompressionDialog.h"
#include "Source/UI/FieldMonitor/MonitorSettingsDialog.h"
#include "Source/UI/FieldMonitor/ZebraDialog.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "yului/controls/UI_OutlineBox.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using testsupport::ChangeLog;
using testsupport::Value;
using yului::controls::UI_Checkbox;
using yului::controls::UI_HotTextNumber;
using yului::controls::UI_Popup;
using yului::controls::UI_RadioButton;
using yului::harness::DialogScript;
using yului::harness::UiDriver;
constexpr int kOK = 1, kCancel = 2;

struct DialogTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  qd::property::IPropertySet* application = app.Preferences().application.Get();
  qd::property::IPropertySet* analyzer = app.Preferences().analyzer.Get();
  // Answers the dialogs and the popups' menus in the order they come.
  DialogScript script;

  // Runs `dialog` modally; `user` acts inside the modal loop, then `button`
  // is clicked ("ID_BTN_OK" or "ID_BTN_CANCEL"). The response.
  int Run(yului::ui::UI_Dialog& dialog, const char* name, const std::function<void(UiDriver&)>& user,
          const char* button) {
    script.Answer(name, [&](yului::ui::OS_Dialog&) {
      UiDriver driver(pump, &dialog);
      user(driver);
      driver.Click(button);
    });
    return dialog.RunModal();
  }
  // Drags a number field right by `pixels` (one increment a pixel).
  static void DragField(UiDriver& driver, const char* id, float pixels) {
    yului::ui::UI_NodeP field = driver.Find(id);
    const yului::ui::RectF r = field->UI_GetLocalRectF(false);
    driver.Drag(field.get(), {r.width / 2, r.height / 2}, {r.width / 2 + pixels, r.height / 2}, 4);
  }
  // Chooses the popup's item at `index` from its menu.
  void ChoosePopupItem(UiDriver& driver, const char* id, int index) {
    script.ChooseMenuItem(static_cast<std::uint32_t>(index + 1));
    driver.Click(id);
  }
};

TEST_F(DialogTest, ZebraSettingsShowTheDefaultsOnFreshPreferencesWithThresholdsFrom0To100InHalfSteps) {
  boost::intrusive_ptr<ZebraDialog> dialog = new ZebraDialog(nullptr, nullptr);
  dialog->SetOkButtonOnFocus(true);
  const int response = Run(
      *dialog, "ZebraDialog",
      [&](UiDriver& driver) {
        EXPECT_EQ(driver.FindAs<UI_Popup>("ID_POPUP_ZEBRA1MODE")->GetValueString(), u"Bright");
        EXPECT_EQ(driver.FindAs<UI_Popup>("ID_POPUP_ZEBRA2MODE")->GetValue(), 0);
        const struct {
          const char* id;
          double value;
        } fields[] = {{"ID_HOTTEXT_ZEBRA1BRIGHT", 96},
                      {"ID_HOTTEXT_ZEBRA1DARK", 5},
                      {"ID_HOTTEXT_ZEBRA2BRIGHT", 75},
                      {"ID_HOTTEXT_ZEBRA2DARK", 25}};
        for (const auto& f : fields) {
          auto field = driver.FindAs<UI_HotTextNumber>(f.id);
          EXPECT_EQ(field->GetValue(), f.value) << f.id;
          EXPECT_EQ(field->GetMinValue(), 0.0) << f.id;
          EXPECT_EQ(field->GetMaxValue(), 100.0) << f.id << " (the layout says 180.5)";
        }
        // Three pixels are three steps of 0.5; the top of the range holds.
        DragField(driver, "ID_HOTTEXT_ZEBRA1DARK", 3);
        EXPECT_EQ(Value<float>(application, "Zebra1Dark"), 6.5f);
        DragField(driver, "ID_HOTTEXT_ZEBRA1BRIGHT", 40);
        EXPECT_EQ(Value<float>(application, "Zebra1Bright"), 100.0f);
        DragField(driver, "ID_HOTTEXT_ZEBRA2DARK", -80);
        EXPECT_EQ(Value<float>(application, "Zebra2Dark"), 0.0f);
      },
      "ID_BTN_OK");
  EXPECT_EQ(response, kOK);
  EXPECT_EQ(Value<float>(application, "Zebra1Dark"), 6.5f) << "OK keeps the values";
  // The frame leaves a gap behind its title.
  yului::ui::UI_NodeP box = dialog->UI_ChildGetFromID("ID_OUTLINE_ZEBRA1");
  EXPECT_EQ(dynamic_cast<yului::controls::UI_OutlineBox*>(box.get())->GetClipRect().x, 10.0f);
}

TEST_F(DialogTest, ZebraSettingsApplyWhileDraggedCancelRestoresEveryKeyAndOkLogsTheZebraGroup) {
  ChangeLog monitor(application);
  boost::intrusive_ptr<ZebraDialog> dialog = new ZebraDialog(nullptr, nullptr);
  int response = Run(
      *dialog, "ZebraDialog",
      [&](UiDriver& driver) {
        DragField(driver, "ID_HOTTEXT_ZEBRA1BRIGHT", -8);
        ChoosePopupItem(driver, "ID_POPUP_ZEBRA1MODE", 1);
        EXPECT_EQ(Value<std::uint32_t>(application, "Zebra1Mode"), 1u);
      },
      "ID_BTN_CANCEL");
  EXPECT_EQ(response, kCancel);
  // The monitor heard the threshold at every step of the drag.
  EXPECT_GE(monitor.Count("Zebra1Bright"), 4 + 1) << "four drag steps and the restore";
  EXPECT_EQ(Value<float>(application, "Zebra1Bright"), 96.0f);
  EXPECT_EQ(Value<std::uint32_t>(application, "Zebra1Mode"), 0u);
  // Cancel writes all six keys back, in their order.
  const std::vector<std::string> tail(monitor.changes.end() - 6, monitor.changes.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Zebra1Mode", "Zebra1Bright", "Zebra1Dark", "Zebra2Mode",
                                            "Zebra2Bright", "Zebra2Dark"}));
  EXPECT_TRUE(app.Events().empty());

  // OK without a change still logs the settings.
  dialog = new ZebraDialog(nullptr, nullptr);
  response = Run(
      *dialog, "ZebraDialog", [](UiDriver&) {}, "ID_BTN_OK");
  EXPECT_EQ(response, kOK);
  EXPECT_EQ(app.Events(), std::vector<std::string>{"Field Monitor / Zebra / Save Zebra Settings"});
  EXPECT_EQ(app.GroupItems(),
            (std::vector<std::string>{"Zebra 1 Mode = Zebra 1 Mode - Light", "Zebra 1 Brightness = 96.000000",
                                      "Zebra 1 Darkness = 5.000000", "Zebra 2 Mode = Zebra 2 Mode - Light",
                                      "Zebra 2 Brightness = 75.000000", "Zebra 2 Darkness = 25.000000"}));
}

// A layout without the Zebra 2 popup: its value was captured all the same, so
// a change made elsewhere while the dialog is open is undone by Cancel.
TEST_F(DialogTest, CancelRestoresAKeyWhoseControlTheDialogNeverFound) {
  boost::intrusive_ptr<ZebraDialog> dialog = new ZebraDialog(nullptr, nullptr);
  yului::ui::UI_NodeP popup = dialog->UI_ChildGetFromID("ID_POPUP_ZEBRA2MODE");
  ASSERT_TRUE(popup);
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> zebra2Mode(QDGetAtom("Zebra2Mode"), 0,
                                                                              application);
  Run(
      *dialog, "ZebraDialog", [&](UiDriver&) { zebra2Mode = 1; }, "ID_BTN_CANCEL");
  EXPECT_EQ(Value<std::uint32_t>(application, "Zebra2Mode"), 0u);
}

TEST_F(DialogTest, MonitorSettingsShowTheDefaultsAndCancelWithoutATouchWritesNothing) {
  ChangeLog appChanges(application), analyzerChanges(analyzer);
  boost::intrusive_ptr<MonitorSettingsDialog> dialog = new MonitorSettingsDialog(nullptr, nullptr);
  Run(
      *dialog, "MonitorSettings",
      [&](UiDriver& driver) {
        EXPECT_EQ(driver.FindAs<yului::controls::UI_RadioGroup>("ID_RADIOGRP_MONITOR_ASPECT")->GetValue(), 0);
        EXPECT_EQ(driver.FindAs<yului::controls::UI_RadioGroup>("ID_RADIOGRP_LETTERBOX")->GetValue(), 1);
        EXPECT_EQ(driver.FindAs<UI_Checkbox>("ID_CHECK_LETTERBOX_ENABLE")->GetValue(), 0);
        const struct {
          const char* id;
          double value, min, max;
        } fields[] = {{"ID_HOTTEXT_MONITOR_ASPECT_CUSTOM", 2.35f, 1, 2.4},
                      {"ID_HOTTEXT_LETTERBOX_ASPECT_CUSTOM", 1.778f, 1, 2.4},
                      {"ID_HOTTEXT_GRID_SCALE", 33.3f, 0, 100},
                      {"ID_HOTTEXT_SAFE_AREA_SIZE", 90, 50, 100},
                      {"ID_HOTOPACITY", 100, 5, 100}};
        for (const auto& f : fields) {
          auto field = driver.FindAs<UI_HotTextNumber>(f.id);
          EXPECT_EQ(field->GetValue(), f.value) << f.id << ": the preference, not the layout's value";
          EXPECT_EQ(field->GetMinValue(), f.min) << f.id;
          EXPECT_EQ(field->GetMaxValue(), f.max) << f.id;
        }
        EXPECT_EQ(driver.FindAs<UI_RadioButton>("ID_RADIO_LETTERBOX_ASPECT_16X9")->GetText(),
                  u"16:9 (1.778)");
      },
      "ID_BTN_CANCEL");
  EXPECT_TRUE(appChanges.changes.empty());
  EXPECT_TRUE(analyzerChanges.changes.empty());
}

TEST_F(DialogTest, MonitorSettingsApplyLiveCancelRestoresWhatChangedAndOkKeepsIt) {
  ChangeLog monitor(application), split(analyzer);
  for (int response : {kCancel, kOK}) {
    SCOPED_TRACE(response);
    boost::intrusive_ptr<MonitorSettingsDialog> dialog = new MonitorSettingsDialog(nullptr, nullptr);
    Run(
        *dialog, "MonitorSettings",
        [&](UiDriver& driver) {
          driver.Click("ID_RADIO_MONITOR_ASPECT_16X9");
          EXPECT_EQ(Value<std::uint32_t>(application, "MonitorAR"), 2u);
          const int before = monitor.Count("LetterboxARCustom");
          DragField(driver, "ID_HOTTEXT_LETTERBOX_ASPECT_CUSTOM", 100);
          EXPECT_GE(monitor.Count("LetterboxARCustom"), before + 4) << "the monitor follows the drag";
          EXPECT_FLOAT_EQ(Value<float>(application, "LetterboxARCustom"), 1.878f);
          driver.Click("ID_CHECK_GRID_ENABLE");
          EXPECT_EQ(Value<std::uint32_t>(application, "GridEnabled"), 1u);
          ChoosePopupItem(driver, "ID_POPUP_LETTERBOX_MODE", 2);
          EXPECT_EQ(Value<std::uint32_t>(application, "LetterboxMode"), 2u);
          DragField(driver, "ID_HOTOPACITY", -200);
          EXPECT_EQ(Value<float>(analyzer, "SplitVideoSetpoint"), 5.0f) << "the opacity stops at 5";
          DragField(driver, "ID_HOTOPACITY", 65);
          EXPECT_EQ(Value<float>(analyzer, "SplitVideoSetpoint"), 70.0f);
          monitor.changes.clear();
          split.changes.clear();
        },
        response == kOK ? "ID_BTN_OK" : "ID_BTN_CANCEL");
    if (response == kCancel) {
      EXPECT_EQ(Value<std::uint32_t>(application, "MonitorAR"), 0u);
      EXPECT_EQ(Value<float>(application, "LetterboxARCustom"), 1.778f);
      EXPECT_EQ(Value<std::uint32_t>(application, "GridEnabled"), 0u);
      EXPECT_EQ(Value<std::uint32_t>(application, "LetterboxMode"), 0u);
      EXPECT_EQ(Value<float>(analyzer, "SplitVideoSetpoint"), 100.0f);
      // Only what changed is written back, in table order.
      EXPECT_EQ(monitor.changes,
                (std::vector<std::string>{"MonitorAR", "LetterboxMode", "LetterboxARCustom", "GridEnabled"}));
      EXPECT_EQ(split.changes, std::vector<std::string>{"SplitVideoSetpoint"});
    } else {
      EXPECT_TRUE(monitor.changes.empty());
      EXPECT_EQ(Value<std::uint32_t>(application, "MonitorAR"), 2u);
      EXPECT_EQ(Value<float>(analyzer, "SplitVideoSetpoint"), 70.0f);
    }
  }
  // Opened again, the dialog shows what OK kept.
  boost::intrusive_ptr<MonitorSettingsDialog> dialog = new MonitorSettingsDialog(nullptr, nullptr);
  EXPECT_EQ(dynamic_cast<yului::controls::UI_RadioGroup*>(
                dialog->UI_ChildGetFromID("ID_RADIOGRP_MONITOR_ASPECT").get())
                ->GetValue(),
            2);
  EXPECT_TRUE(app.Events().empty()) << "the dialog logs nothing itself";
}

TEST_F(DialogTest, MonitorSettingsRestoreAValueThatIsNotANumber) {
  qd::property::Property<float, qd::property::kTypeFloat32> grid(QDGetAtom("GridScale"), 0, application);
  grid = std::numeric_limits<float>::quiet_NaN();
  boost::intrusive_ptr<MonitorSettingsDialog> dialog = new MonitorSettingsDialog(nullptr, nullptr);
  ChangeLog monitor(application);
  Run(
      *dialog, "MonitorSettings", [](UiDriver&) {}, "ID_BTN_CANCEL");
  EXPECT_EQ(monitor.changes, std::vector<std::string>{"GridScale"}) << "NaN never equals what was saved";
  EXPECT_TRUE(std::isnan(Value<float>(application, "GridScale")));
}

TEST_F(DialogTest, HdvLiveMonitoringDefaultsLiveChoicesFollowingPopupsAndLoggedChanges) {
  ChangeLog decoders(application);
  boost::intrusive_ptr<MPEGDecompressionDialog> dialog = new MPEGDecompressionDialog(nullptr, nullptr);
  Run(
      *dialog, "MPEGDecompSettings",
      [&](UiDriver& driver) {
        auto resolution = driver.FindAs<UI_Popup>("ID_POPUP_RESOLUTION");
        auto frames = driver.FindAs<UI_Popup>("ID_POPUP_FRAMES_DISPLAYED");
        EXPECT_EQ(resolution->GetValueString(), u"Full");
        EXPECT_EQ(frames->GetValueString(), u"Medium");
        ChoosePopupItem(driver, "ID_POPUP_RESOLUTION", 1);
        EXPECT_EQ(Value<std::uint32_t>(application, "MPEGDecompResolution"), 1u) << "applied before OK";
        // A change made elsewhere (the monitor's own command) shows at once.
        (*app).MPEGDecompFramesDisplayed = 2u;
        EXPECT_EQ(frames->GetValueString(), u"Low");
        ChoosePopupItem(driver, "ID_POPUP_FRAMES_DISPLAYED", 0);
      },
      "ID_BTN_OK");
  EXPECT_EQ(app.Events(),
            (std::vector<std::string>{"Field Monitor / MPEG Decompression / MPEG Resolution Half",
                                      "Field Monitor / MPEG Decompression / MPEG Frames All"}));

  // OK without a change logs nothing; Cancel publishes both values again,
  // resolution first, and the popups follow the restore.
  dialog = new MPEGDecompressionDialog(nullptr, nullptr);
  Run(
      *dialog, "MPEGDecompSettings", [](UiDriver&) {}, "ID_BTN_OK");
  EXPECT_EQ(app.Events().size(), 2u);
  dialog = new MPEGDecompressionDialog(nullptr, nullptr);
  decoders.changes.clear();
  Run(
      *dialog, "MPEGDecompSettings", [](UiDriver&) {}, "ID_BTN_CANCEL");
  EXPECT_EQ(decoders.changes,
            (std::vector<std::string>{"MPEGDecompResolution", "MPEGDecompFramesDisplayed"}));
  dialog = new MPEGDecompressionDialog(nullptr, nullptr);
  Run(
      *dialog, "MPEGDecompSettings",
      [&](UiDriver& driver) { ChoosePopupItem(driver, "ID_POPUP_RESOLUTION", 0); }, "ID_BTN_CANCEL");
  EXPECT_EQ(Value<std::uint32_t>(application, "MPEGDecompResolution"), 1u);
  EXPECT_EQ(dynamic_cast<UI_Popup*>(dialog->UI_ChildGetFromID("ID_POPUP_RESOLUTION").get())->GetValue(), 1);
}

// A stored value outside the encoding: shown as the popup can, and an OK
// after a change to it logs an empty frame label.
TEST_F(DialogTest, HdvLiveMonitoringLogsAnEmptyLabelForAnUnknownFrameSetting) {
  boost::intrusive_ptr<MPEGDecompressionDialog> dialog = new MPEGDecompressionDialog(nullptr, nullptr);
  Run(
      *dialog, "MPEGDecompSettings", [&](UiDriver&) { (*app).MPEGDecompFramesDisplayed = 7u; }, "ID_BTN_OK");
  EXPECT_EQ(app.Events(), std::vector<std::string>{"Field Monitor / MPEG Decompression / "});
}

// The Field Monitor's three commands open their dialogs through the
// program's link; OK there keeps what the user set.
// Each dialog is wide enough for its whole title beside a title bar's
// buttons (the HDV dialog's was cut off at 220 pixels): the title's width
// in a bold face of the application's font, plus 96 pixels for the buttons.
TEST_F(DialogTest, EachDialogIsWideEnoughForItsTitle) {
  const boost::intrusive_ptr<yului::ui::UI_Dialog> dialogs[] = {
      new ZebraDialog(nullptr, nullptr), new MonitorSettingsDialog(nullptr, nullptr),
      new MPEGDecompressionDialog(nullptr, nullptr), new ColorBarsDialog(nullptr, nullptr)};
  QFont bold = QApplication::font();
  bold.setBold(true);
  for (const auto& dialog : dialogs) {
    const QString title = QString::fromStdU16String(dialog->GetTitle());
    SCOPED_TRACE(title.toStdString());
    EXPECT_GE(dialog->GetQDialog()->width(), QFontMetrics(bold).horizontalAdvance(title) + 96);
  }
}

TEST_F(DialogTest, TheMonitorsCommandsOpenTheirDialogsThroughTheProgramsLink) {
  const struct {
    FieldMonitorLink::Dialog dialog;
    const char* name;
  } commands[] = {{FieldMonitorLink::Dialog::kZebra, "ZebraDialog"},
                  {FieldMonitorLink::Dialog::kMonitorSettings, "MonitorSettings"},
                  {FieldMonitorLink::Dialog::kHDVLiveMonitoring, "MPEGDecompSettings"}};
  for (const auto& c : commands) {
    bool shown = false;
    script.Answer(c.name, [&](yului::ui::OS_Dialog& dialog) {
      shown = true;
      UiDriver driver(pump, &dialog);
      if (c.dialog == FieldMonitorLink::Dialog::kZebra) DragField(driver, "ID_HOTTEXT_ZEBRA1DARK", 3);
      driver.Click("ID_BTN_OK");
    });
    FieldMonitorLink::Get().RunDialog(c.dialog);
    EXPECT_TRUE(shown) << c.name;
  }
  EXPECT_EQ(Value<float>(application, "Zebra1Dark"), 6.5f);
}

}  // namespace
}  // namespace kelvra::ui

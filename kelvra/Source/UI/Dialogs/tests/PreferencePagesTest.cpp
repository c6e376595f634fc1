// The five pages of the Preferences dialog over fresh preferences: what each
// shows, what it writes while open, at OK and at Cancel, and the usage
// events it logs. Listeners of the preference groups see the live writes as
// the analysers and the theme would.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ScreenshotPath.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/Dialogs/AppSettingsPageFileHandling.h"
#include "Source/UI/Dialogs/AppSettingsPageRQM.h"
#include "Source/UI/Dialogs/AppSettingsPageRecording.h"
#include "Source/UI/Dialogs/AppSettingsPageStillImages.h"
#include "Source/UI/Dialogs/AppSettingsPageUIBrightness.h"
#include "Source/UI/PreferencesPages.h"
#include "Source/UI/WorkspaceAccess.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "base/ResourceTable.h"
#include "testing/Tools.h"
#include "yulcore/ErrorManager.h"
#include "yului/controls/UI_OutlineBox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/dialogs/UI_PagedDialog.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/Theme.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {
namespace {

using namespace yului::controls;
using testsupport::ChangeLog;
using testsupport::Value;
using yului::harness::DialogScript;
using yului::harness::UiDriver;

// The running program's services, keeping what the pages pass to the
// crossbar.
class PageServices : public testsupport::RecordingServices {
 public:
  using RecordingServices::RecordingServices;
  // Each call adds one entry, in call order, so a test can check both the value passed and that
  // exactly one call came. A test that goes through several pages on the same services clears it
  // before each of them.
  std::vector<bool> preRollDisabled;
  // The call is noted and then handed on, so whatever RecordingServices does with it still
  // happens.
  void SetPreRollDisabled(bool disabled) override {
    preRollDisabled.push_back(disabled);
    RecordingServices::SetPreRollDisabled(disabled);
  }
};

// Google Test builds a new fixture for each test, so nothing written to the preferences or the
// event log carries over. Members are built from top to bottom and destroyed in reverse: the pump
// exists before the app and outlives it. The theme is outside the fixture and shared by the
// process, so tests that check its brightness set it themselves first.
struct PreferencePagesTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app{
      [](const std::string& package) { return std::make_unique<PageServices>(package); }};
  DialogScript script;

  // The cast is unchecked. It holds because the factory given to `app` above makes a PageServices
  // and nothing else.
  PageServices& Services() { return static_cast<PageServices&>(app->GetServices()); }
  qd::property::IPropertySet* Application() { return app.Preferences().application.Get(); }
  qd::property::IPropertySet* Analyzer() { return app.Preferences().analyzer.Get(); }

  // Makes one page without a dialog around it, so the test plays the dialog's part and calls
  // OnDialogOK or OnDialogCancel itself. The controls take their values while the page is built,
  // so a stored value that a page is to show must be set before this call. The raw pointer turns
  // into an intrusive_ptr on return, which keeps the page alive for the test.
  template <class Page>
  boost::intrusive_ptr<Page> Make(std::uint32_t id) {
    return new Page(DialogSupplier(), zul::utility::GetResourceManager(), id, &*app);
  }
  // The result is null both when the layout has no node with this id and when the node is of
  // another class. EXPECT_NE notes the failure without ending the test, so the null still reaches
  // the caller.
  template <class T>
  T* Control(yului::dialogs::UI_ArchivedPageBase& page, const char* id) {
    T* control = dynamic_cast<T*>(page.GetNodeForID(id).get());
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  // A step of an interactive edit, as a drag or a keystroke reports it.
  static void Edit(UI_HotTextNumber* field, double value, int kind = kChangeChanging) {
    // The value goes in first, so that it is there when the message makes the page look at the
    // field. SetValue alone stands for a value the page has not been told about, which some tests
    // use to show that OK reads the controls themselves.
    field->SetValue(value);
    field->SendInteractiveMessage(kind);
  }
};

// What a control shows, as text.
std::string Shown(yului::dialogs::UI_ArchivedPageBase& page, const std::string& id) {
  yului::ui::UI_Node* node = page.GetNodeForID(id).get();
  if (auto* c = dynamic_cast<UI_Checkbox*>(node)) return c->GetValue() ? "on" : "off";
  if (auto* r = dynamic_cast<UI_RadioButton*>(node)) return r->GetValue() ? "on" : "off";
  if (auto* h = dynamic_cast<UI_HotTextNumber*>(node)) return yulcore::ToUTF8(h->GetShownText());
  if (auto* p = dynamic_cast<UI_Popup*>(node)) return yulcore::ToUTF8(p->GetValueString());
  // The quotes make an empty field show as '' and keep it apart from a control that gives no text.
  if (auto* e = dynamic_cast<UI_TextEdit*>(node)) return "'" + yulcore::ToUTF8(e->GetValue()) + "'";
  // std::to_string writes a double with six decimals, so a full slider reads "1.000000". Expected
  // slider values are passed through std::to_string as well, to compare equal.
  if (auto* s = dynamic_cast<UI_Slider*>(node)) return std::to_string(s->GetValue());
  if (auto* g = dynamic_cast<UI_RadioGroup*>(node)) return std::to_string(g->GetValue());
  return node ? "?" : "<none>";
}

// Row i is checked against page i, so the test fixes the order of the pages as well as their
// contents. A new page or a moved one needs its row moved too.
TEST_F(PreferencePagesTest, EachPageShowsTheDefaults) {
  const auto pages = MakePreferencesPages(DialogSupplier(), zul::utility::GetResourceManager(), &*app);
  ASSERT_EQ(pages.size(), 5u);
  const struct {
    std::uint32_t page;
    std::vector<std::pair<std::string, std::string>> shown;
  } rows[] = {
      {35211,
       {{"ID_SLIDER_UI_BRIGHTNESS", std::to_string(double(yului::ui::GetDefaultBrightness()))},
        {"ID_RADIOGRP_VIDEOSCOPES", "0"}}},
      {35206,
       {{"ID_RADIOBTN_NEWSHOTS_PROJECTNAME", "on"},
        {"ID_RADIOBTN_NEWSHOTS_CURRENTSHOT", "off"},
        {"ID_RADIOBTN_NEWSHOTS_CUSTOM", "off"},
        {"ID_TEXTEDIT_NEWSHOTS_CUSTOM", "''"},
        {"ID_CHKBOX_INJECTMETADATA", "on"},
        {"ID_POPUP_REVISIONRIGHTS", "Full"},
        {"ID_RADIOBTN_SHOTLIST", "off"},
        {"ID_RADIOBTN_ONDISK", "on"},
        {"ID_CHK_ANALYZE_IMPORTED_FILES", "off"},
        {"ID_CHK_LOAD_LAST_PROJECT", "off"}}},
      // On, 95 %, 5 %, 1 frames, on, 12 dB, on.
      {35205,
       {{"ID_CHKBOX_OVERBRIGHT_ENABLE", "on"},
        {"ID_HOTTEXT_BRIGHTNESSTHRESHOLD", "95"},
        {"ID_HOTTEXT_AREATHRESHOLD", "5"},
        {"ID_HOTTEXT_DURATIONTHRESHOLD", "1"},
        {"ID_CHKBOX_AUDIOPOPALERTS_ENABLE", "on"},
        {"ID_HOTTEXT_POPMAGNITUDETHRESHOLD", "12"},
        {"ID_CHKBOX_AUDIOCLIPPINGALERTS_ENABLE", "on"}}},
      {35204,
       {{"ID_CHKBOX_ENABLE_PREROLL", "on"},
        {"ID_HOTTEXT_PREROLL_SECONDS", "5"},
        {"ID_HOTTEXT_WARNING_THRESHOLD", "4096"},
        {"ID_HOTTEXT_STOP_RECORDING", "3072"},
        {"ID_CHKBOX_PLAY_WHILE_SCRUBBING", "on"},
        {"ID_CHKBOX_AUTOMUTE", "<none>"}}},
      {35210,
       {{"ID_RADIOBTN_STREAM_PROJECTNAME", "on"},
        {"ID_RADIOBTN_STREAM_CUSTOM", "off"},
        {"ID_TEXTEDIT_STREAM_CUSTOM", "''"},
        {"ID_RADIOBTN_RECORDED_CLIPNAME", "on"},
        {"ID_RADIOBTN_RECORDED_CUSTOM", "off"},
        {"ID_TEXTEDIT_RECORDED_CUSTOM", "''"},
        {"ID_RADIOGRP_STILLFORMAT", "0"},
        {"ID_RADIOBTN_JPEG", "on"}}},
  };
  // The count was asserted to be 5 above, so indexing both lists is in range. The id is asserted
  // before the contents, since a page compared with another page's row would only give misleading
  // failures.
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(pages[i]->GetPageID(), rows[i].page);
    auto* page = dynamic_cast<yului::dialogs::UI_ArchivedPageBase*>(pages[i].get());
    ASSERT_NE(page, nullptr);
    for (const auto& [id, text] : rows[i].shown)
      EXPECT_EQ(Shown(*page, id), text) << rows[i].page << " " << id;
  }
  // Indexes 2 and 3 are the pages 35205 and 35204, as the rows above have just established.
  EXPECT_EQ(pages[2]->GetPageName(), u"Quality Monitoring");
  EXPECT_EQ(pages[3]->GetPageName(), u"Recording and Playback");
}

// Brightness, area and pop magnitude are written on each edit step, while the duration, the fall
// and the checkboxes wait for OK. The test changes both kinds, then checks that Cancel brings back
// the values found at the opening.
TEST_F(PreferencePagesTest, QualityMonitoringWritesThreeThresholdsAtOnceAndCancelRestoresEveryKey) {
  auto page = Make<AppSettingsPageRQM>(35205);
  // The log starts after the page is built, so it counts only what the edits and Cancel publish.
  ChangeLog analyzer(Analyzer());
  auto* brightness = Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_BRIGHTNESSTHRESHOLD");
  auto* area = Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_AREATHRESHOLD");
  auto* duration = Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_DURATIONTHRESHOLD");
  auto* magnitude = Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_POPMAGNITUDETHRESHOLD");
  ASSERT_TRUE(brightness && area && duration && magnitude);

  // The percent maps to a luma byte between 16 and 235: the expected values fit 16 + 219 * percent
  // / 100 with the fraction dropped. 100 gives 235, and 1 gives 18.19, stored as 18.
  Edit(brightness, 100);
  EXPECT_EQ(Value<std::uint8_t>(Analyzer(), "highLumaThreshold"), 235);
  Edit(brightness, 1);
  EXPECT_EQ(Value<std::uint8_t>(Analyzer(), "highLumaThreshold"), 18);
  // Two edit steps, two notifications: a listener hears each step once.
  EXPECT_EQ(analyzer.Count("highLumaThreshold"), 2);
  // The field shows a percent but the key holds a fraction, so 20 is stored as 0.2. That has no
  // exact float form, hence EXPECT_FLOAT_EQ here and plain EXPECT_EQ for the whole decibel values.
  Edit(area, 20);
  EXPECT_FLOAT_EQ(Value<float>(Analyzer(), "highLumaPercent"), 0.2f);
  Edit(magnitude, 20);
  EXPECT_EQ(Value<float>(Analyzer(), "lnAttackDB"), 20.0f);
  EXPECT_EQ(Value<float>(Analyzer(), "lnDecayDB"), 12.0f) << "the fall follows at OK only";
  // This sends the same edit message as the fields above, yet the key stays at 1: the duration is
  // not one of the live values.
  Edit(duration, 7);
  EXPECT_EQ(Value<std::uint32_t>(Analyzer(), "highLumaSamples"), 1u);
  Control<UI_Checkbox>(*page, "ID_CHKBOX_AUDIOPOPALERTS_ENABLE")->SetValue(0);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "EnableAudioPopAlerts"), 1u);

  // Drops the notifications of the edits, so the counts further down belong to Cancel alone.
  analyzer.changes.clear();
  page->OnDialogCancel();
  // 224 is the stored form of the default 95 %: 16 + 208.05, fraction dropped.
  EXPECT_EQ(Value<std::uint8_t>(Analyzer(), "highLumaThreshold"), 224);
  EXPECT_FLOAT_EQ(Value<float>(Analyzer(), "highLumaPercent"), 0.05f);
  EXPECT_EQ(Value<float>(Analyzer(), "lnAttackDB"), 12.0f);
  EXPECT_EQ(Value<std::uint32_t>(Analyzer(), "highLumaSamples"), 1u);
  // Every key is published back, changed or not.
  for (const char* key :
       {"highLumaPercent", "highLumaThreshold", "highLumaSamples", "lnAttackDB", "lnDecayDB"})
    EXPECT_EQ(analyzer.Count(key), 1) << key;
  // Neither the live edits nor Cancel log a usage event; those come with OK.
  EXPECT_TRUE(app.Events().empty());
}

// At OK the controls are read and compared with the values the page opened with. The magnitude is
// already 20 in the preferences by then, through the live write, and its event is still expected,
// so comparing with the current preference instead would lose it.
TEST_F(PreferencePagesTest, QualityMonitoringOKWritesEveryControlAndLogsWhatChangedSinceTheOpen) {
  auto page = Make<AppSettingsPageRQM>(35205);
  Edit(Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_POPMAGNITUDETHRESHOLD"), 20);
  // Set without an edit message, so the page learns of the 3 only by reading the field at OK.
  Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_DURATIONTHRESHOLD")->SetValue(3);
  // Off and on again is no change.
  auto* pops = Control<UI_Checkbox>(*page, "ID_CHKBOX_AUDIOPOPALERTS_ENABLE");
  pops->SetValue(0);
  pops->SetValue(1);
  Control<UI_Checkbox>(*page, "ID_CHKBOX_AUDIOCLIPPINGALERTS_ENABLE")->SetValue(0);
  page->OnDialogOK();
  EXPECT_EQ(Value<float>(Analyzer(), "lnAttackDB"), 20.0f);
  // The fall has no field of its own in this test: at OK it takes the same 20 dB as the attack.
  EXPECT_EQ(Value<float>(Analyzer(), "lnDecayDB"), 20.0f);
  EXPECT_EQ(Value<std::uint32_t>(Analyzer(), "highLumaSamples"), 3u);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "EnableAudioClippingAlerts"), 0u);
  // The byte and the shown percent must survive the round trip. 224 is (224 - 16) / 219 = 94.98 %,
  // shown as 95, and 95 % gives 224.05, stored as 224 again.
  EXPECT_EQ(Value<std::uint8_t>(Analyzer(), "highLumaThreshold"), 224) << "95 % written back as it was";
  // The vectors must match in content and order. The untouched brightness and area log nothing,
  // and neither does the pop switch that went off and on.
  EXPECT_EQ(app.Events(),
            (std::vector<std::string>{"Application / RQM Preferences / Duration Threshold",
                                      "Application / RQM Preferences / Magnitude Threshold",
                                      "Application / RQM Preferences / Audio Clipping Disabled"}));
}

// Opening a page must not repair the preferences by itself. The three bad values are stored first,
// shown clamped, found unchanged in the preferences, and replaced by the shown values only when OK
// is called.
TEST_F(PreferencePagesTest, AStoredValueOutsideAControlsRangeShowsClampedAndIsWrittenOnlyByOK) {
  app->highLumaThreshold = std::uint8_t{4};  // below the luma range: a negative percent
  app->UIBrightness = 7.5f;
  app->WarningThresholdMegabytes = 0u;
  auto rqm = Make<AppSettingsPageRQM>(35205);
  auto appearance = Make<AppSettingsPageUIBrightness>(35211);
  auto recording = Make<AppSettingsPageRecording>(35204);
  // 4 is (4 - 16) / 219, about -5 %, which the field raises to its minimum of 1. In the same way
  // the slider holds 7.5 at 1.0 and the megabyte field lifts 0 to 1.
  EXPECT_EQ(Shown(*rqm, "ID_HOTTEXT_BRIGHTNESSTHRESHOLD"), "1");
  EXPECT_EQ(Shown(*appearance, "ID_SLIDER_UI_BRIGHTNESS"), std::to_string(1.0));
  EXPECT_EQ(Shown(*recording, "ID_HOTTEXT_WARNING_THRESHOLD"), "1");
  EXPECT_EQ(Value<std::uint8_t>(Analyzer(), "highLumaThreshold"), 4);
  EXPECT_EQ(Value<float>(Application(), "UIBrightness"), 7.5f);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "WarningThresholdMegabytes"), 0u);
  // The appearance page is left without OK, so only the other two keys are expected to change.
  rqm->OnDialogOK();
  recording->OnDialogOK();
  // The clamped 1 % is written as 16 + 2.19, so 18 replaces the stored 4.
  EXPECT_EQ(Value<std::uint8_t>(Analyzer(), "highLumaThreshold"), 18);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "WarningThresholdMegabytes"), 1u);
}

TEST_F(PreferencePagesTest, RevisionRightsBlockedActsAtOnceAndFullAsks) {
  auto page = Make<AppSettingsPageFileHandling>(35206);
  auto* popup = Control<UI_Popup>(*page, "ID_POPUP_REVISIONRIGHTS");
  ASSERT_TRUE(popup);
  // Setting the popup's value alone does not act as a user's choice; SendControlMessages is what
  // brings the page's handler into play.
  auto choose = [&](int item) {
    popup->SetValue(item);
    popup->SendControlMessages();
  };
  choose(1);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "RevisionRights"), 1u);
  EXPECT_EQ(script.Seen().size(), 0u) << "Blocked asks nothing";

  std::u16string question;
  // The answer has to be queued before choose(0), because the question runs modally inside that
  // call and is answered there.
  script.Answer("Warning", [&](yului::ui::OS_Dialog& box) { box.EndDialog(yului::dialogs::button::kNo); });
  choose(0);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "RevisionRights"), 1u);
  EXPECT_EQ(popup->GetValue(), 1) << "No puts the popup back";

  script.Answer("Warning", [&](yului::ui::OS_Dialog& box) { box.EndDialog(yului::dialogs::button::kYes); });
  choose(0);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "RevisionRights"), 0u);
  // Both queued answers are used up, so the question came each time Full was chosen and not just
  // the first time.
  EXPECT_EQ(script.Remaining(), 0u);
  // Cancel writes nothing: the choice stays in force.
  choose(1);
  page->OnDialogCancel();
  EXPECT_EQ(Value<std::uint32_t>(Application(), "RevisionRights"), 1u);
}

// First the three naming buttons and a value without a button, then the two switches that log
// events. Each round builds a new page, so it opens on what was stored just before.
TEST_F(PreferencePagesTest, FileHandlingOKWritesTheNamingAndLogsTheXMPAndAnalysisSwitches) {
  const struct {
    std::uint32_t stored;
    const char* click;  // the naming button switched on, or none
    std::uint32_t written;
  } rows[] = {
      {0, "ID_RADIOBTN_NEWSHOTS_CURRENTSHOT", 1},
      {1, "ID_RADIOBTN_NEWSHOTS_CUSTOM", 2},
      {2, "ID_RADIOBTN_NEWSHOTS_PROJECTNAME", 0},
      // A value no button stands for shows none and is kept.
      {3, nullptr, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    app->BaseNameNewShots = row.stored;
    auto page = Make<AppSettingsPageFileHandling>(35206);
    int on = 0;
    for (const char* id : {"ID_RADIOBTN_NEWSHOTS_PROJECTNAME", "ID_RADIOBTN_NEWSHOTS_CURRENTSHOT",
                           "ID_RADIOBTN_NEWSHOTS_CUSTOM"})
      on += Control<UI_RadioButton>(*page, id)->GetValue();
    // The buttons exclude each other, so one is on for 0, 1 and 2. For 3 none is on, and OK must
    // then leave the stored number as it is.
    EXPECT_EQ(on, row.stored < 3 ? 1 : 0);
    if (row.click) {
      auto* button = Control<UI_RadioButton>(*page, row.click);
      // The choice goes through the group, which also turns the other buttons off; setting the one
      // button would not show that.
      button->GetGroup()->Choose(button);
    }
    page->OnDialogOK();
    EXPECT_EQ(Value<std::uint32_t>(Application(), "BaseNameNewShots"), row.written);
  }
  // The naming was changed three times by now and logged nothing.
  EXPECT_TRUE(app.Events().empty());

  // The first round turns metadata off and analysis on, the reverse of the defaults, and the
  // second round turns both back. Each round therefore changes both switches, which makes the four
  // events expected below.
  for (int value : {0, 1}) {
    auto page = Make<AppSettingsPageFileHandling>(35206);
    Control<UI_Checkbox>(*page, "ID_CHKBOX_INJECTMETADATA")->SetValue(value);
    Control<UI_Checkbox>(*page, "ID_CHK_ANALYZE_IMPORTED_FILES")->SetValue(1 - value);
    auto* onDisk = Control<UI_RadioButton>(*page, "ID_RADIOBTN_SHOTLIST");
    onDisk->GetGroup()->Choose(onDisk);
    page->OnDialogOK();
  }
  // Choosing ID_RADIOBTN_SHOTLIST stores 0.
  EXPECT_EQ(Value<std::uint32_t>(Application(), "MetadataMergePrecedence"), 0u);
  EXPECT_EQ(app.Events(), (std::vector<std::string>{
                              "Application / Recording Preferences / XMP Output Disabled",
                              "Application / File Handling Preferences / Analyze Imported Files Enabled",
                              "Application / Recording Preferences / XMP Ouput Enabled",
                              "Application / File Handling Preferences / Analyze Imported Files Disabled"}));
}

// The limit counts UTF-16 units, not characters. The three custom names live on two pages, and
// each typed text goes through all three so that they are held to the same rule.
TEST_F(PreferencePagesTest, CustomBaseNamesAreStoredWholeUpTo1023UnitsWithoutSplittingAPair) {
  const std::u16string pair = u"\U0001F3AC";  // two units
  // With 1022 letters the pair takes units 1023 and 1024, so a plain cut at 1023 would keep half
  // of it; the whole pair is dropped and 1022 units stay. With 1021 letters the pair ends exactly
  // at 1023 and is kept, and only the "b" goes.
  const struct {
    std::u16string typed;
    std::u16string stored;
  } rows[] = {
      {std::u16string(1500, u'a'), std::u16string(1023, u'a')},
      // A pair across the cut is left out whole.
      {std::u16string(1022, u'a') + pair + u"b", std::u16string(1022, u'a')},
      {std::u16string(1021, u'a') + pair + u"b", std::u16string(1021, u'a') + pair},
      {u"", u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed.size());
    auto files = Make<AppSettingsPageFileHandling>(35206);
    auto stills = Make<AppSettingsPageStillImages>(35210);
    Control<UI_TextEdit>(*files, "ID_TEXTEDIT_NEWSHOTS_CUSTOM")->SetValue(row.typed);
    Control<UI_TextEdit>(*stills, "ID_TEXTEDIT_STREAM_CUSTOM")->SetValue(row.typed);
    Control<UI_TextEdit>(*stills, "ID_TEXTEDIT_RECORDED_CUSTOM")->SetValue(row.typed);
    files->OnDialogOK();
    stills->OnDialogOK();
    // Compared inside EXPECT_TRUE, a mismatch does not print two strings of a thousand letters;
    // the trace above gives the typed length instead.
    EXPECT_TRUE(app->BaseNameNewShotsCustom.Get() == row.stored);
    EXPECT_TRUE(app->BaseNameCameraStreamCustom.Get() == row.stored);
    EXPECT_TRUE(app->BaseNameRecordedClipCustom.Get() == row.stored);
    // The preferences file takes it and gives it back.
    const std::string file = testkit::TempPath("prefs-cut") + ".xml";
    ASSERT_EQ(app.Preferences().Save(yulcore::ToUTF16(file).c_str()), 0);
    // xmllint returns an error when the file is not well-formed, which half a surrogate pair in
    // the text would cause, as it has no valid encoding.
    ASSERT_TRUE(testkit::RunCommand("xmllint --noout '" + file + "'"));
  }
}

// The test cancels and then confirms the same page. The page keeps the choices after Cancel, so
// the later OK shows that they were held back and not lost.
TEST_F(PreferencePagesTest, StillImagesWriteTheGroupsIndexesAtOKAndNothingAtCancel) {
  // 2 shows as Custom here, although Custom is the second of two buttons. OK writes the button's
  // index, so the untouched stream name changes from 2 to 1.
  app->BaseNameCameraStream = 2u;
  app->GrabbedStillFormat = 2u;
  auto page = Make<AppSettingsPageStillImages>(35210);
  EXPECT_EQ(Shown(*page, "ID_RADIOBTN_STREAM_CUSTOM"), "on");
  EXPECT_EQ(Shown(*page, "ID_RADIOBTN_BMP"), "on");
  auto* clipName = Control<UI_RadioButton>(*page, "ID_RADIOBTN_RECORDED_CUSTOM");
  clipName->GetGroup()->Choose(clipName);
  auto* png = Control<UI_RadioButton>(*page, "ID_RADIOBTN_PNG");
  png->GetGroup()->Choose(png);
  page->OnDialogCancel();
  EXPECT_EQ(Value<std::uint32_t>(Application(), "BaseNameRecordedClip"), 0u);
  page->OnDialogOK();
  EXPECT_EQ(Value<std::uint32_t>(Application(), "BaseNameCameraStream"), 1u);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "BaseNameRecordedClip"), 1u);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "GrabbedStillFormat"), 1u);
}

// The crossbar is told the pre-roll state at each OK, even without a change, while an event is
// logged only for a change. The four rows are the four combinations of stored and shown.
TEST_F(PreferencePagesTest, RecordingOKPassesThePreRollOnAlsoWhenNothingChanged) {
  const struct {
    std::uint32_t stored;
    int shown;  // the checkbox at OK
    bool disabled;
    std::vector<std::string> events;
  } rows[] = {
      {0, 0, true, {}},
      {1, 1, false, {}},
      {1, 0, true, {"Application / Recording Preferences / Pre-Roll Buffer Disabled"}},
      {0, 1, false, {"Application / Recording Preferences / Pre-Roll Buffer Enabled"}},
  };
  for (const auto& row : rows) {
    // Tells the rows apart in a failure: stored 1 with shown 0 reads 10, stored 0 with shown 1
    // reads 1.
    SCOPED_TRACE(row.stored * 10 + row.shown);
    app->EnablePreRollBuffer = row.stored;
    // The event log goes on growing from row to row, so its length before the page is kept and
    // only the events after it are compared.
    const std::size_t logged = app.Events().size();
    Services().preRollDisabled.clear();
    auto page = Make<AppSettingsPageRecording>(35204);
    Control<UI_Checkbox>(*page, "ID_CHKBOX_ENABLE_PREROLL")->SetValue(row.shown);
    page->OnDialogOK();
    // Comparing the whole vector checks the value and that there was a single call.
    EXPECT_EQ(Services().preRollDisabled, std::vector<bool>{row.disabled});
    // The events are held in one named vector, so that begin() and end() below belong to the same
    // object.
    const std::vector<std::string> events = app.Events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(logged), events.end()),
              row.events);
  }
}

// Each field is pushed past one end of its range: 99 seconds stops at 34, 5e12 megabytes at
// 16777216 and -4 at 1. The limit has to act before the value becomes a 32-bit integer, since
// converting an out-of-range double is undefined in C++.
TEST_F(PreferencePagesTest, RecordingFieldsKeepTheirRangesAndOKStoresWholeValues) {
  auto page = Make<AppSettingsPageRecording>(35204);
  auto* seconds = Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_PREROLL_SECONDS");
  auto* warning = Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_WARNING_THRESHOLD");
  auto* stop = Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_STOP_RECORDING");
  seconds->SetValue(99);
  warning->SetValue(5e12);  // beyond what 32 bits hold
  stop->SetValue(-4);
  Control<UI_Checkbox>(*page, "ID_CHKBOX_PLAY_WHILE_SCRUBBING")->SetValue(0);
  page->OnDialogOK();
  EXPECT_EQ(Value<std::uint32_t>(Application(), "PreRollBufferSeconds"), 34u);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "WarningThresholdMegabytes"), 16777216u);
  EXPECT_EQ(Value<std::uint32_t>(Application(), "StopRecordingMegabytes"), 1u);
  // The changed seconds, 5 to 34, and the scrubbing switch are logged; the two megabyte limits
  // changed as well and log nothing.
  EXPECT_EQ(app.Events(),
            (std::vector<std::string>{
                "Application / Record and Playback Preferences / Play Audio While Scrubbing Disabled",
                "Application / Recording Preferences / Pre-Roll Buffer Changed"}));
}

TEST_F(PreferencePagesTest, AppearanceFollowsTheSliderAtOnceAndCancelPutsKeysAndThemeBack) {
  yului::ui::Theme& theme = yului::ui::Theme::Get();
  // The stored value and the theme start out equal, so the 0.4 expected after Cancel is the state
  // from before the page opened.
  app->UIBrightness = 0.4f;
  theme.SetBrightness(0.4f);
  auto page = Make<AppSettingsPageUIBrightness>(35211);
  auto* slider = Control<UI_Slider>(*page, "ID_SLIDER_UI_BRIGHTNESS");
  ChangeLog application(Application());
  // 0.75 is exact in both float and double, so the checks below can compare for equality.
  slider->SetValue(0.75);
  slider->SendInteractiveMessage(kChangeBegin);
  EXPECT_EQ(theme.GetBrightness(), 0.4f) << "a drag's start changes nothing";
  slider->SendInteractiveMessage(kChangeChanging);
  EXPECT_EQ(theme.GetBrightness(), 0.75f);
  EXPECT_EQ(Value<float>(Application(), "UIBrightness"), 0.75f);
  EXPECT_EQ(application.Count("UIBrightness"), 1);

  Control<UI_TextButton>(*page, "ID_BTN_DEFAULT")->SendControlMessages();
  EXPECT_EQ(theme.GetBrightness(), yului::ui::GetDefaultBrightness());
  // The button moves the slider too, so that the control, the theme and the stored value do not
  // drift apart.
  EXPECT_EQ(slider->GetValue(), static_cast<double>(yului::ui::GetDefaultBrightness()));

  auto* mono = Control<UI_RadioButton>(*page, "ID_RADIO_MONOCHROME");
  mono->GetGroup()->Choose(mono);
  EXPECT_EQ(Value<std::uint32_t>(Analyzer(), "VideoScopesColor"), 1u);

  // The page writes to two groups, the scopes' colour in Analyzer and the brightness in
  // Application, and Cancel has to restore both and then the theme.
  page->OnDialogCancel();
  EXPECT_EQ(Value<std::uint32_t>(Analyzer(), "VideoScopesColor"), 0u);
  EXPECT_EQ(Value<float>(Application(), "UIBrightness"), 0.4f);
  EXPECT_EQ(theme.GetBrightness(), 0.4f);
}

// The stored value reaches the theme on two ways, through a cancelled page and through
// LoadColorThemes at start-up, and both must give the same result.
TEST_F(PreferencePagesTest, AnUnusableStoredBrightnessNeverReachesTheTheme) {
  yului::ui::Theme& theme = yului::ui::Theme::Get();
  // A NaN cannot be clamped by comparison, as each comparison with it is false, so it gets the
  // default instead. -3 and 12 go to the nearer end of 0 to 1, and 0.6 passes unchanged.
  const struct {
    float stored;
    float applied;
  } rows[] = {
      {std::numeric_limits<float>::quiet_NaN(), yului::ui::GetDefaultBrightness()},
      {-3, 0},
      {12, 1},
      {0.6f, 0.6f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    app->UIBrightness = row.stored;
    // Moves the theme away from 0, 1 and 0.6, so those results can only come from the call under
    // test.
    theme.SetBrightness(0.5f);
    auto page = Make<AppSettingsPageUIBrightness>(35211);
    EXPECT_EQ(Control<UI_Slider>(*page, "ID_SLIDER_UI_BRIGHTNESS")->GetValue(), double(row.applied));
    page->OnDialogCancel();
    EXPECT_EQ(theme.GetBrightness(), row.applied);
    // The start-up applies the stored value too.
    theme.SetBrightness(0.5f);
    Services().LoadColorThemes(nullptr, row.stored);
    EXPECT_EQ(theme.GetBrightness(), row.applied);
  }
}

// A page's layout changed for one test, put back after it: the last `from`
// before `anchor` becomes `to`.
class ReplacedLayout {
 public:
  // Must be made before the page that is to use the changed layout, and then goes out of scope
  // after it, since locals are destroyed in reverse order.
  ReplacedLayout(const char* name, const std::string& anchor, const std::string& from, const std::string& to)
      : name_(name) {
    old_ = base::ResourceTable::Get().Find("xml", name_);
    text_.assign(reinterpret_cast<const char*>(old_.data()), old_.size());
    // rfind looks for the last `from` that starts at or before the anchor. When both are the same
    // text, the anchor itself is found and replaced.
    const std::size_t at = text_.rfind(from, text_.find(anchor));
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text_.replace(at, from.size(), to);
    // The table is given a view of text_, not of a temporary, so the bytes stay valid for as long
    // as this object exists.
    base::ResourceTable::Get().Add("xml", name_,
                                   {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()});
  }
  // Takes the table off text_ before the members are destroyed.
  ~ReplacedLayout() { base::ResourceTable::Get().Add("xml", name_, old_); }

 private:
  std::string name_;
  // A view of the original bytes, which this object does not own. They must still exist when the
  // destructor registers them again.
  std::span<const std::uint8_t> old_;
  std::string text_;
};

TEST_F(PreferencePagesTest, ALayoutWithoutAControlGivesAWorkingPageThatLeavesItsKeyAlone) {
  ReplacedLayout layout("AppSettingsRQM", "<string>ID_HOTTEXT_DURATIONTHRESHOLD</string>",
                        "<string>ID_HOTTEXT_DURATIONTHRESHOLD</string>",
                        "<string>ID_SOMETHING_ELSE</string>");
  // 9 differs from the default of 1, so a key reset to its default would be noticed.
  app->highLumaSamples = 9u;
  auto page = Make<AppSettingsPageRQM>(35205);
  EXPECT_EQ(page->GetNodeForID("ID_HOTTEXT_DURATIONTHRESHOLD"), nullptr);
  Edit(Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_BRIGHTNESSTHRESHOLD"), 50);
  page->OnDialogOK();
  EXPECT_EQ(Value<std::uint32_t>(Analyzer(), "highLumaSamples"), 9u);
  // The other controls still work: 50 % is 16 + 109.5, stored as 125.
  EXPECT_EQ(Value<std::uint8_t>(Analyzer(), "highLumaThreshold"), 125);
}

TEST_F(PreferencePagesTest, ANodeOfTheWrongClassRaisesInvalidTypeConversion) {
  // The area threshold's node made a checkbox.
  ReplacedLayout layout("AppSettingsRQM", "ID_HOTTEXT_AREATHRESHOLD", "yului::controls::UI_HotTextNumber",
                        "yului::controls::UI_Checkbox");
  // Stands in for the program's error manager and keeps each message as the user would read it,
  // after FormatMessage has turned the key into text.
  struct Recording : yulcore::config::ErrorManager {
    std::vector<std::u16string> messages;
    void ReportError(int, std::string_view key, std::int32_t, std::int32_t, bool,
                     const Replacements& r) override {
      messages.push_back(FormatMessage(key, r));
    }
  };
  auto errors = std::make_shared<Recording>();
  // Set before the page is made, because the wrong class is met while the page connects its
  // controls.
  yulcore::config::ErrorManager::Set(errors);
  auto page = Make<AppSettingsPageRQM>(35205);
  // Taken out before the ASSERT, which would leave the test on failure with this manager still
  // installed for later tests.
  yulcore::config::ErrorManager::Set(nullptr);
  ASSERT_EQ(errors->messages.size(), 1u);
  EXPECT_EQ(errors->messages[0], u"Invalid type conversion.");
}

TEST_F(PreferencePagesTest, GroupTitlesLeaveAGapAsWideAsTheirTextAndTen) {
  auto page = Make<AppSettingsPageFileHandling>(35206);
  for (const auto& [boxId, labelId] : {std::pair{"ID_OUTLINE_NEWSHOTSGRP", "ID_STATIC_NEWSHOTSGRP_LABEL"},
                                       std::pair{"ID_OUTLINE_METADATAGRP", "ID_STATIC_METADATAGRP_LABEL"}}) {
    auto* box = Control<UI_OutlineBox>(*page, boxId);
    auto* label = Control<UI_StaticText>(*page, labelId);
    const float measured = label->GetFont()->MeasureText(label->GetValue());
    // Rules out a missing font or an empty title, for which the width check below would pass on
    // the 10 alone.
    EXPECT_GT(measured, 40);
    const yului::ui::RectF gap = box->GetClipRect();
    EXPECT_EQ(gap.x, 10);
    EXPECT_EQ(gap.y, 0);
    // The fraction is dropped after adding 10: a title measuring 63.7 leaves a gap of 73.
    EXPECT_EQ(gap.width, std::trunc(measured + 10)) << labelId;
    EXPECT_EQ(gap.height, 12);
    EXPECT_EQ(label->UI_GetLocalRectF().width, gap.width);
    EXPECT_GT(label->UI_GetLocalRectF(true).y, 0) << "the title stays where the layout put it";
  }
}

// Each Edit > Preferences entry opens the dialog on its page, with all five
// built; the screenshots show every page as a crew sees it.
TEST_F(PreferencePagesTest, EachMenuEntryOpensItsPageAndOKWritesThePreferencesFile) {
  ASSERT_TRUE(testkit::HaveTool("xmlstarlet"));
  // The menu command and the page it opens share one number, so `command` is used for both.
  const struct {
    std::uint32_t command;
    const char* shot;
  } entries[] = {{35211, "Appearance"},
                 {35206, "FileHandling"},
                 {35205, "QualityMonitoring"},
                 {35204, "Recording"},
                 {35210, "StillImages"}};
  // The five dialogs run on the same app, so what an earlier OK wrote is still there for the later
  // ones and for the saved file.
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.command);
    // Queued before OnCommand, which runs the dialog modally and returns only after this function
    // has ended it.
    script.Answer("Preferences", [&](yului::ui::OS_Dialog& d) {
      auto& dialog = dynamic_cast<yului::dialogs::UI_PagedDialog&>(d);
      ASSERT_EQ(dialog.GetPages().size(), 5u);
      ASSERT_NE(dialog.GetActivePage(), nullptr);
      EXPECT_EQ(dialog.GetActivePage()->GetPageID(), entry.command);
      UiDriver driver(pump, &d);
      EXPECT_TRUE(driver.SaveScreenshot(ShotPath(std::string("Preferences-") + entry.shot + ".png")));
      if (entry.command == 35206) {
        // Typing into the custom name: Custom goes on, "/" is refused with
        // the caret put back one place.
        auto* page = dynamic_cast<yului::dialogs::UI_ArchivedPageBase*>(dialog.GetActivePage());
        auto* field = Control<UI_TextEdit>(*page, "ID_TEXTEDIT_NEWSHOTS_CUSTOM");
        driver.Click(field);
        driver.Type("Day1/");
        EXPECT_EQ(field->GetValue(), u"Day1");
        int start = 0, end = 0;
        field->GetSelection(start, end);
        // Four letters were accepted, so the caret stands at 4, behind "Day1", as if the slash had
        // not been typed.
        EXPECT_EQ(start, 4);
        EXPECT_EQ(Shown(*page, "ID_RADIOBTN_NEWSHOTS_CUSTOM"), "on");
        EXPECT_EQ(Shown(*page, "ID_RADIOBTN_NEWSHOTS_PROJECTNAME"), "off");
      }
      if (entry.command == 35205) {
        auto* page = dynamic_cast<yului::dialogs::UI_ArchivedPageBase*>(dialog.GetActivePage());
        Control<UI_Checkbox>(*page, "ID_CHKBOX_AUDIOPOPALERTS_ENABLE")->SetValue(0);
        Edit(Control<UI_HotTextNumber>(*page, "ID_HOTTEXT_POPMAGNITUDETHRESHOLD"), 20);
      }
      // The recording page is left with Cancel and the others with OK, so both ways out of the
      // dialog are taken.
      d.EndDialog(entry.command == 35204 ? yului::ui::UI_DialogViewContainer::kCancel
                                         : yului::ui::UI_DialogViewContainer::kOK);
    });
    EXPECT_TRUE(app->OnCommand(entry.command));
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // The preferences file as saved, read by an outside tool.
  const std::string file = testkit::TempPath("prefs-ok") + ".xml";
  ASSERT_EQ(app.Preferences().Save(yulcore::ToUTF16(file).c_str()), 0);
  // Reads one value from the nested sets: the outer PROPERTY names the group, its ENTRY holds
  // another PROPERTYSET, and there the first element under the key's ENTRY is the value. The
  // trailing line break of the tool's output is cut off.
  auto key = [&](const char* set, const char* name) {
    std::string out =
        testkit::RunTool("xmlstarlet sel -t -v \"/PROPERTYSET/PROPERTY[@NAME='" + std::string(set) +
                         "']/ENTRY/PROPERTYSET/PROPERTY[@NAME='" + name + "']/ENTRY/*[1]\" '" + file + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  // 2 is the custom naming, which was switched on by typing and not by a click on its button.
  EXPECT_EQ(key("Application", "BaseNameNewShots"), "2");
  EXPECT_EQ(key("Application", "BaseNameNewShotsCustom"), "Day1");
  EXPECT_EQ(key("Application", "EnableAudioPopAlerts"), "0");
  // Compared as a number, so the way the file writes a float, "20" or "20.000000", does not
  // matter.
  EXPECT_EQ(std::stod(key("Analyzer", "lnAttackDB")), 20.0);
  EXPECT_EQ(std::stod(key("Analyzer", "lnDecayDB")), 20.0);
  EXPECT_EQ(key("Application", "WarningThresholdMegabytes"), "4096");
  EXPECT_EQ(app.Events(),
            (std::vector<std::string>{"Application / RQM Preferences / Audio Pop Alerts Disabled",
                                      "Application / RQM Preferences / Magnitude Threshold"}));
}

}  // namespace
}  // namespace kelvra::ui

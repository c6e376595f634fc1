// The scope panels in a workspace: their first types and tab names, the
// flyouts, the settings sets they take and give back, and the settings bar
// driven as a user would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Source/UI/FindControl.h"
#include "Source/UI/Scopes/Histogram_TabPanel.h"
#include "Source/UI/Scopes/ScopeSettings_SubView.h"
#include "Source/UI/Scopes/Scope_SubWindowView.h"
#include "Source/UI/Scopes/VectorScope_TabPanel.h"
#include "Source/UI/Scopes/WaveformMonitor_TabPanel.h"
#include "Source/UI/Scopes/tests/ScopeTestSupport.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using scopetest::FakeLink;
using testsupport::Value;
using yului::controls::UI_HotTextNumber;
using yulworkspace::workspace::Frame;
using yulworkspace::workspace::TabPanel;
using yulworkspace::workspace::Workspace;

// Builds real scope panels in a workspace and checks what they leave behind in three places: the
// panel itself, the lists a `FakeLink` records, and two kinds of property set. Each panel has a
// settings set of its own, while the analyzer set is shared, so a line typed in one panel's bar
// can be read there. `Creator` lets the workspace make a panel from its kind id, which `Open`
// relies on; `Open` and `Close` both drain the pump, so a test looks only after queued work has
// run. The last test needs no panel and drives a settings bar through its property set alone.
template <class Panel>
class Creator : public yulworkspace::workspace::TabCreator {
 public:
  Creator() : TabCreator(Panel::kKindId) {}
  TabPanel* CreateTabPanel(Workspace* w, Frame* f) override { return new Panel(w, f); }
};

// Members are built in this order and destroyed in reverse, so the workspace goes before the link,
// the application and the pump that its panels use. Keep `ws` last when adding members.
struct ScopePanelTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  FakeLink link;
  // Must stay below `app`, whose preferences it is read from during construction. The line tests
  // read `AnalyzerLine` and the swept line keys through it.
  qd::property::IPropertySet* analyzer = app.Preferences().analyzer.Get();
  Workspace ws{u"Scopes"};

  // The creators have to be registered before a test calls `Open`, since `CreateTab` is given
  // nothing but a kind id. The window is shown and the pump drained so that each test starts from
  // a visible 800 x 600 workspace.
  ScopePanelTest() {
    ws.RegisterTabCreator(new Creator<Histogram_TabPanel>);
    ws.RegisterTabCreator(new Creator<VectorScope_TabPanel>);
    ws.RegisterTabCreator(new Creator<WaveformMonitor_TabPanel>);
    ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 800, 600});
    ws.GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
  }
  ~ScopePanelTest() override {
    // Panels still open are closed here, while the link and the preferences are alive; the
    // crossbar and the surface managers are taken down only after that.
    ws.ClearLayout();
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  template <class Panel>
  Panel* Open() {
    // The cast gives null when the workspace returns no panel or one of another class, so a test
    // can assert on the result.
    auto* panel = dynamic_cast<Panel*>(ws.CreateTab(Panel::kKindId));
    pump.Drain();
    return panel;
  }
  void Close(TabPanel* panel) {
    // A panel without a frame is left alone and only the pump runs. Callers do not use the panel
    // pointer after this; a reopened panel is a new pointer from `Open`.
    if (Frame* frame = panel->GetFrame()) frame->RemoveTab(panel);
    pump.Drain();
  }
  static std::vector<std::u16string> Labels(const yului::utility::OS_Menu& menu) {
    std::vector<std::u16string> labels;
    // Separators become "-" so that one comparison of the list checks their positions as well as
    // the texts and order of the commands.
    for (const auto& item : menu.GetItems()) labels.push_back(item.separator ? u"-" : item.text);
    return labels;
  }
};

TEST_F(ScopePanelTest, NewPanelsOpenOnTheirFirstTypesAndReopenedOnesKeepTheirs) {
  auto* histogram = Open<Histogram_TabPanel>();
  auto* waveform = Open<WaveformMonitor_TabPanel>();
  auto* vector = Open<VectorScope_TabPanel>();
  ASSERT_TRUE(histogram && waveform && vector);
  EXPECT_EQ(histogram->GetDisplayName(), u"Histogram: Y");
  EXPECT_EQ(waveform->GetDisplayName(), u"Waveform: IRE Y (0 Setup)");
  EXPECT_EQ(vector->GetDisplayName(), u"Vectorscope");
  // The link lists panels in the order they were opened, so the expected vector depends on the
  // order of the `Open` calls above.
  EXPECT_EQ(link.open, (std::vector<TabPanel*>{histogram, waveform})) << "the Vectorscope is not listed";
  // All three panels count here, the vectorscope included, although it is missing from `open`.
  // Closing the histogram below brings the count to 2.
  EXPECT_EQ(link.registered.size(), 3u);
  // The tab follows a type change; closed and opened again, the panel shows
  // the type it had, checked in its flyout.
  ASSERT_TRUE(histogram->DoFlyoutMenuCommand(35914));
  EXPECT_EQ(histogram->GetDisplayName(), u"Histogram: Blue");
  Close(histogram);
  EXPECT_EQ(link.open, std::vector<TabPanel*>{waveform});
  EXPECT_EQ(link.registered.size(), 2u);
  // This is a new panel object, so "Blue" has to come from state that outlived the closed one.
  histogram = Open<Histogram_TabPanel>();
  EXPECT_EQ(histogram->GetDisplayName(), u"Histogram: Blue");
  yului::utility::OS_Menu menu;
  histogram->PopulateFlyoutMenu(menu);
  ASSERT_NE(menu.FindCommand(35914), nullptr);
  EXPECT_TRUE(menu.FindCommand(35914)->checked);
  EXPECT_FALSE(menu.FindCommand(35911)->checked);
  EXPECT_NE(
      std::find(link.events.begin(), link.events.end(), "Analyzer / Histogram Panel / Histogram Closed"),
      link.events.end());
}

TEST_F(ScopePanelTest, TheFlyoutsOfferTheKindsTypesInTheirOrder) {
  auto* waveform = Open<WaveformMonitor_TabPanel>();
  yului::utility::OS_Menu menu;
  waveform->PopulateFlyoutMenu(menu);
  EXPECT_EQ(Labels(menu),
            (std::vector<std::u16string>{u"-", u"YCbCr: Y", u"YCbCr: Cb", u"YCbCr: Cr", u"YCbCr: Parade",
                                         u"IRE: Y (0 Setup)", u"IRE: Y (7.5 Setup)", u"RGB: Red",
                                         u"RGB: Green", u"RGB: Blue", u"RGB: Parade"}));
  // Command ids are not type numbers: 35903 selects type 6, which must show up in the panel, in
  // its settings set and in the tab name alike.
  EXPECT_TRUE(waveform->DoFlyoutMenuCommand(35903));
  EXPECT_EQ(waveform->GetCurrentScope(), 6u);
  EXPECT_EQ(Value<std::uint32_t>(waveform->GetSettings(), "currentScope"), 6u);
  EXPECT_EQ(waveform->GetDisplayName(), u"Waveform: IRE Y (7.5 Setup)");
  // A command of another kind is refused by returning false, and the type must still be 6
  // afterwards.
  EXPECT_FALSE(waveform->DoFlyoutMenuCommand(35911)) << "a histogram command";
  EXPECT_EQ(waveform->GetCurrentScope(), 6u);

  auto* vector = Open<VectorScope_TabPanel>();
  yului::utility::OS_Menu none;
  vector->PopulateFlyoutMenu(none);
  // The vectorscope has no types to choose from, so its flyout stays empty and it refuses the
  // other kinds' commands too.
  EXPECT_EQ(none.GetItemCount(), 0u);
  for (std::uint32_t command : {35901u, 35903u, 35911u, 35915u})
    EXPECT_FALSE(vector->DoFlyoutMenuCommand(command));
}

// Open A and B, close A, open C: C takes A's set, so no two open panels
// share one.
TEST_F(ScopePanelTest, APanelOpenedAfterAnotherClosedTakesTheFreedSet) {
  auto* a = Open<WaveformMonitor_TabPanel>();
  auto* b = Open<WaveformMonitor_TabPanel>();
  qd::property::IPropertySet* setA = a->GetSettings();
  // Without two distinct sets to begin with, the comparisons for `c` could not tell a freed set
  // from a shared one. Sets are compared by address.
  ASSERT_NE(setA, b->GetSettings());
  Close(a);
  auto* c = Open<WaveformMonitor_TabPanel>();
  EXPECT_EQ(c->GetSettings(), setA);
  EXPECT_NE(c->GetSettings(), b->GetSettings());
}

TEST_F(ScopePanelTest, NewPanelsShowTheirBarDefaultsAndTheGroupsOfTheirType) {
  auto* histogram = Open<Histogram_TabPanel>();
  auto* vector = Open<VectorScope_TabPanel>();
  auto* waveform = Open<WaveformMonitor_TabPanel>();
  const auto field = [](Scope_TabPanel* panel, const char* id) {
    return FindControl<UI_HotTextNumber>(panel->GetSettingsBar()->Controls(), id);
  };
  const auto shown = [](Scope_TabPanel* panel, const char* id) {
    return panel->GetSettingsBar()->Controls().at(id)->UI_IsShown();
  };
  ASSERT_TRUE(histogram->GetSettingsBar() && vector->GetSettingsBar() && waveform->GetSettingsBar());
  EXPECT_NEAR(field(histogram, "ID_HOT_INTENSITY")->GetValue(), 50, 1e-4);
  EXPECT_NEAR(field(histogram, "ID_HOT_ILLUMINATION")->GetValue(), 80, 1e-4);
  EXPECT_NEAR(field(vector, "ID_HOT_INTENSITY")->GetValue(), 90, 1e-4);
  EXPECT_NEAR(field(vector, "ID_HOT_GAIN")->GetValue(), 80, 1e-4);
  EXPECT_NEAR(field(waveform, "ID_HOT_INTENSITY")->GetValue(), 90, 1e-4);
  EXPECT_EQ(Value<std::uint32_t>(waveform->GetSettings(), "LineMode"), 0u) << "a new bar starts in full mode";
  // Groups: all for the vectorscope, no gain for a waveform, neither gain
  // nor line for a histogram.
  EXPECT_TRUE(shown(vector, "ID_VIEW_GAIN_CONTROLS"));
  EXPECT_TRUE(shown(vector, "ID_VIEW_FULL_LINE_GROUP"));
  EXPECT_FALSE(shown(waveform, "ID_VIEW_GAIN_CONTROLS"));
  EXPECT_TRUE(shown(waveform, "ID_VIEW_FULL_LINE_GROUP"));
  EXPECT_FALSE(shown(histogram, "ID_VIEW_GAIN_CONTROLS"));
  EXPECT_FALSE(shown(histogram, "ID_VIEW_FULL_LINE_GROUP"));
  EXPECT_TRUE(shown(histogram, "ID_VIEW_HISTOGRAM_CONTROLS"));
  // A 1080-line picture: the line field runs to 1080 and shows 0.5 as 540.
  UI_HotTextNumber* line = field(vector, "ID_HOT_LINE").get();
  EXPECT_EQ(line->GetMaxValue(), 1080);
  EXPECT_EQ(line->GetValue(), 540);
  // The device goes and no source reports a picture: 480 lines.
  link.height = 0;
  // The link's height has to be 0 before this call, because the bar works out its range again
  // during it. The line is kept as a fraction of the height, so 0.5 now shows as 0.5 x 480 = 240.
  vector->GetSettingsBar()->OnVideoInputLost(nullptr);
  EXPECT_EQ(line->GetMaxValue(), 480);
  EXPECT_EQ(line->GetValue(), 240);
}

TEST_F(ScopePanelTest, TypingALineSwitchesToLineModeAndStoresItForBothWaveformKinds) {
  auto* waveform = Open<WaveformMonitor_TabPanel>();
  ASSERT_TRUE(waveform->DoFlyoutMenuCommand(35901));  // YCbCr: Y
  ScopeSettings_SubView* bar = waveform->GetSettingsBar();
  ASSERT_NE(bar, nullptr);
  auto line = FindControl<UI_HotTextNumber>(bar->Controls(), "ID_HOT_LINE");
  auto radioLine = FindControl<yului::controls::UI_RadioButton>(bar->Controls(), "ID_RADIO_LINE");
  auto gain = FindControl<UI_HotTextNumber>(bar->Controls(), "ID_HOT_GAIN");
  ASSERT_TRUE(line && radioLine && gain);
  yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
  // An `ASSERT` in here leaves only the lambda, not the test; the checks after each call then show
  // that nothing was typed. The second Return ends the edit and commits the number.
  const auto type = [&](const QString& text) {
    // Return in the focused field opens its editor with the number selected.
    ASSERT_TRUE(line->UI_GainKeyboardFocus());
    driver.Key(Qt::Key_Return);
    ASSERT_TRUE(line->IsEditing());
    driver.Type(text);
    driver.Key(Qt::Key_Return);
  };
  testsupport::ChangeLog changes(analyzer);
  type("270");
  EXPECT_EQ(Value<std::uint32_t>(waveform->GetSettings(), "LineMode"), 1u);
  EXPECT_EQ(radioLine->GetValue(), 1);
  EXPECT_TRUE(gain->UI_IsDisabled());
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "SweepedLine2"), 0.25f);
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "SweepedRGBLine2"), 0.25f);
  // The number that is already there changes nothing.
  const auto before = changes.changes;
  type("270");
  EXPECT_EQ(changes.changes, before);
  // Focus shows the line on the Field Monitor; "Full" hides it.
  bar->ShowAnalyzerLine(true);
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "AnalyzerLine"), 0.25f);
  bar->ShowAnalyzerLine(false);
  // -1 means that no line is shown; shown lines are fractions of the height, such as 0.25.
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "AnalyzerLine"), -1.0f);
  // Shows the line again so that "Full" has something to hide. Otherwise `AnalyzerLine` would
  // already be -1 and the check after the key press would prove nothing.
  bar->ShowAnalyzerLine(true);
  auto radioFull = FindControl<yului::controls::UI_RadioButton>(bar->Controls(), "ID_RADIO_FULL");
  ASSERT_TRUE(radioFull->UI_GainKeyboardFocus());
  driver.Key(Qt::Key_Space);
  EXPECT_EQ(Value<std::uint32_t>(waveform->GetSettings(), "LineMode"), 0u);
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "AnalyzerLine"), -1.0f);
  EXPECT_FALSE(gain->UI_IsDisabled());
  // A histogram never shows a line.
  auto* histogram = Open<Histogram_TabPanel>();
  // The histogram's bar hides its line group, so the test sets line mode directly in the panel's
  // set. Even with `LineMode` at 1 and a request to show the line, the value must stay at -1.
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> mode(QDGetAtom("LineMode"), 1,
                                                                        histogram->GetSettings());
  mode = 1u;
  histogram->GetSettingsBar()->ShowAnalyzerLine(true);
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "AnalyzerLine"), -1.0f);
}

// A bar whose layout gave no controls (they were never set up) still keeps
// its keys and the analyzer line, and touches no control anywhere.
TEST_F(ScopePanelTest, ABarWithoutItsControlsFollowsItsKeysAlone) {
  // The test holds its own reference on this set and releases it at the end, after the bar has
  // gone.
  qd::property::IPropertySet* set = qd::property::CreatePropertySet();
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> type(QDGetAtom("currentScope"), 1, set);
  boost::intrusive_ptr<ScopeSettings_SubView> bar = new ScopeSettings_SubView(set);
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> mode(QDGetAtom("LineMode"), 0, set);
  qd::property::Property<float, qd::property::kTypeFloat32> gain(QDGetAtom("gain"), 0.8f, set);
  // No control is involved: the bar notices the key change in its set and writes the line
  // position, here 0.5, to the analyzer set.
  mode = 1u;
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "AnalyzerLine"), 0.5f) << "line mode shows the line";
  // From here to the format change nothing is compared; the steps pass by running through without
  // needing a control.
  gain = 0.3f;
  type = 7u;
  type = 12u;
  bar->RefreshLineControl();
  bar->OnVideoFormatChanged(nullptr, 1920, 1080, 1);
  bar->ShowAnalyzerLine(false);
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "AnalyzerLine"), -1.0f);
  // Going back to full mode with the line already hidden must leave it at -1.
  mode = 0u;
  EXPECT_FLOAT_EQ(Value<float>(analyzer, "AnalyzerLine"), -1.0f);
  bar.reset();
  set->Release();
}

}  // namespace
}  // namespace kelvra::ui

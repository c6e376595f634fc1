// The camera setup assistant in a workspace: the frame size slider and the
// measuring rectangle following each other, the frame switched off when
// the panel closes, Help, and the three meters it registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Source/UI/Aimwell/AimwellControls_SubView.h"
#include "Source/UI/Aimwell/Aimwell_SubWindowView.h"
#include "Source/UI/Aimwell/Aimwell_TabPanel.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/HelpPage.h"
#include "Source/UI/Scopes/tests/ScopeTestSupport.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "framework/math/Rect.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/windows/MeterBarWindow.h"
#include "yului/controls/UI_Slider.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using qd::math::Rect;
using scopetest::FakeLink;
using testsupport::Value;
using yulworkspace::workspace::Frame;
using yulworkspace::workspace::TabPanel;
using yulworkspace::workspace::Workspace;

// Lets the workspace make the panel from its kind id, which is how Open asks for it.
class Creator : public yulworkspace::workspace::TabCreator {
 public:
  Creator() : TabCreator(Aimwell_TabPanel::kKindId) {}
  TabPanel* CreateTabPanel(Workspace* w, Frame* f) override { return new Aimwell_TabPanel(w, f); }
};

// Members are built in this order and destroyed in reverse, so the app and its preferences exist
// before the workspace and the properties that use them, and outlast both. The fake link records
// the renderers and usage events that the tests count.
struct AimwellTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  FakeLink link;
  qd::property::IPropertySet* analyzer = app.Preferences().analyzer.Get();
  Workspace ws{u"Setup"};
  std::vector<std::string> pages;
  // These three use the keys and defaults of the view's own properties. A write here therefore
  // reaches the view as a change made elsewhere, and a read sees what the view has stored.
  qd::property::Property<Rect, qd::property::kTypeData> whiteCenter{
      QDGetAtom("WhiteCenter"), Rect{0.25f, 0.25f, 0.75f, 0.75f}, analyzer};
  qd::property::Property<float, qd::property::kTypeFloat32> frameSize{QDGetAtom("AimwellFrameSize"), 50.0f,
                                                                      analyzer};
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> frameEnabled{
      QDGetAtom("AimwellFrameEnabled"), 0, analyzer};

  AimwellTest() {
    // Collects the page ids in place of opening a help page.
    SetHelpPageOpener([this](const char* page) {
      pages.push_back(page);
      return 0;
    });
    ws.RegisterTabCreator(new Creator);
    ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 800, 600});
    ws.GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
  }
  ~AimwellTest() override {
    // The opener holds a pointer to this fixture, so it is replaced before the fixture goes. The
    // layout is cleared and the event queue drained next, while the link is still there for the
    // panels to unregister from; the shared instances go last.
    SetHelpPageOpener({});
    ws.ClearLayout();
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  // Null if the workspace gives no tab or one of another class. Draining lets pending events run
  // before a test looks at the panel.
  Aimwell_TabPanel* Open() {
    auto* panel = dynamic_cast<Aimwell_TabPanel*>(ws.CreateTab(Aimwell_TabPanel::kKindId));
    pump.Drain();
    return panel;
  }
  // Moves the slider with one arrow key, as a user would, to `value`: for
  // the step, the slider's grid starts at the lower value and its
  // increment is the whole move.
  void Slide(Aimwell_TabPanel* panel, double value) {
    auto slider =
        FindControl<yului::controls::UI_Slider>(panel->GetControls()->Controls(), "ID_SLIDER_FRAME");
    // A failed ASSERT leaves this helper and not the calling test.
    ASSERT_TRUE(slider);
    const double from = slider->GetValue();
    // From 50 to 60 the minimum becomes 50 and the increment 10, so one Right key lands on 60.
    // From 100 to 25 they are 25 and 75, and one Left key lands on 25.
    slider->SetIncrement(0);
    slider->SetMinValue(std::min(from, value));
    slider->SetIncrement(std::abs(value - from));
    ASSERT_TRUE(slider->UI_GainKeyboardFocus());
    yului::harness::UiDriver(pump, ws.GetMainTopLevelWindow())
        .Key(value > from ? Qt::Key_Right : Qt::Key_Left);
    // Puts the slider back to its usual foot with no step, so the next case does not start on this
    // move's grid.
    slider->SetIncrement(0);
    slider->SetMinValue(25);
  }
  // Reads through the pointer unchecked, so the panel must be open and its layout must hold the
  // slider.
  double SliderValue(Aimwell_TabPanel* panel) {
    return FindControl<yului::controls::UI_Slider>(panel->GetControls()->Controls(), "ID_SLIDER_FRAME")
        ->GetValue();
  }
};

// The cases cover free growth, a side stopped by the left edge, shrinking from the full picture, a
// width already at a quarter, and a side stopped by the top edge. The second keeps the size at 100
// though its width ends at 0.85, because the height alone counts; in the last the height is cut to
// 0.85 and the size becomes 85.
TEST_F(AimwellTest, TheSliderGrowsAndShrinksTheFrameAboutItsCentreWithinThePicture) {
  const struct {
    double from, to;
    Rect before, after;
    float size;
  } cases[] = {
      {50, 60, {0.25f, 0.25f, 0.75f, 0.75f}, {0.2f, 0.2f, 0.8f, 0.8f}, 60},
      {50, 100, {0.1f, 0.25f, 0.6f, 0.75f}, {0, 0, 0.85f, 1}, 100},
      {100, 25, {0, 0, 1, 1}, {0.375f, 0.375f, 0.625f, 0.625f}, 25},
      {50, 25, {0.375f, 0.25f, 0.625f, 0.75f}, {0.375f, 0.375f, 0.625f, 0.625f}, 25},
      {50, 100, {0.25f, 0.1f, 0.75f, 0.6f}, {0, 0, 1, 0.85f}, 85},
  };
  Aimwell_TabPanel* panel = Open();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetControls(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    SCOPED_TRACE(c.to);
    // The rectangle write makes the view work out size and slider again from the height, which in
    // each case matches `from`. The slider is set after it, so the move starts at the exact value.
    frameSize = static_cast<float>(c.from);
    whiteCenter = c.before;
    FindControl<yului::controls::UI_Slider>(panel->GetControls()->Controls(), "ID_SLIDER_FRAME")
        ->SetValue(c.from);
    Slide(panel, c.to);
    const Rect r = whiteCenter.Get();
    // The rectangle is in float fractions and the moves are computed in steps, so the checks allow
    // a small rounding error.
    EXPECT_NEAR(r.x1, c.after.x1, 1e-5);
    EXPECT_NEAR(r.y1, c.after.y1, 1e-5);
    EXPECT_NEAR(r.x2, c.after.x2, 1e-5);
    EXPECT_NEAR(r.y2, c.after.y2, 1e-5);
    EXPECT_NEAR(frameSize.Get(), c.size, 1e-4);
    // The slider follows the clamped frame (on the one-step grid of the
    // move, 85 shows as the nearest step).
    if (c.size != 85) {
      EXPECT_NEAR(SliderValue(panel), c.size, 1e-4);
    }
  }
}

// Follows one open panel from outside changes through to its removal. No event queue is drained
// between a property write and its check, so the view has to react within the write itself.
TEST_F(AimwellTest, AFrameSetElsewhereMovesTheSliderAndClosingTurnsTheFrameOff) {
  Aimwell_TabPanel* panel = Open();
  ASSERT_NE(panel->GetControls(), nullptr);
  // Dragged on the Field Monitor to half the picture's height.
  whiteCenter = Rect{0.1f, 0.2f, 0.6f, 0.7f};
  EXPECT_FLOAT_EQ(frameSize.Get(), 50.0f);
  EXPECT_EQ(SliderValue(panel), 50.0);
  // A height of 0.125 is a size of 12.5, below what the slider can show; the key keeps it and the
  // slider stands at 25.
  whiteCenter = Rect{0.4f, 0.4f, 0.525f, 0.525f};
  EXPECT_FLOAT_EQ(frameSize.Get(), 12.5f);
  EXPECT_EQ(SliderValue(panel), 25.0) << "the slider stops at its foot";
  // The check box follows the key either way.
  auto check =
      FindControl<yului::controls::UI_Checkbox>(panel->GetControls()->Controls(), "ID_CHK_FRAME_ENABLE");
  ASSERT_TRUE(check);
  frameEnabled = 1u;
  EXPECT_EQ(check->GetValue(), 1);
  ASSERT_TRUE(check->UI_GainKeyboardFocus());
  // The space key unticks the box, and the handler writes 0 to the key.
  yului::harness::UiDriver(pump, ws.GetMainTopLevelWindow()).Key(Qt::Key_Space);
  EXPECT_EQ(frameEnabled.Get(), 0u);
  // Turned on again, so that the 0 found after closing can come from nothing but the closing.
  frameEnabled = 1u;
  // Help, from the flyout and the button, opens the assistant's page.
  EXPECT_FALSE(panel->DoFlyoutMenuCommand(Aimwell_TabPanel::kHelpCommand));
  auto help =
      FindControl<yului::controls::UI_TextButton>(panel->GetControls()->Controls(), "ID_HELP_AIMWELL_MAIN");
  ASSERT_TRUE(help && help->UI_GainKeyboardFocus());
  yului::harness::UiDriver(pump, ws.GetMainTopLevelWindow()).Key(Qt::Key_Space);
  EXPECT_EQ(pages, (std::vector<std::string>{"ID_HELP_AIMWELL", "ID_HELP_AIMWELL"}));
  // Three meters, registered while the panel is open.
  EXPECT_EQ(link.registered.size(), 3u);
  ASSERT_TRUE(panel->GetFrame() != nullptr);
  // The panel pointer is not used after this line, since removal lets the panel go.
  panel->GetFrame()->RemoveTab(panel);
  pump.Drain();
  EXPECT_EQ(frameEnabled.Get(), 0u) << "the frame leaves the Field Monitor with the panel";
  EXPECT_TRUE(link.registered.empty());
  // Compares the whole list, so an extra or repeated usage event would fail too.
  EXPECT_EQ(link.events, (std::vector<std::string>{"Aimwell / Aimwell Panel / Aimwell Opened",
                                                   "Aimwell / Aimwell Panel / Aimwell Closed"}));
}

// Drives the meter view without a panel, in the order BindLayout uses: rectangle, window, kind,
// start.
TEST_F(AimwellTest, MeterViewsGiveTheirBarsTheKindsSizeAndLeaveNoRendererBehind) {
  for (std::uint32_t kind : {0u, 1u, 2u}) {
    boost::intrusive_ptr<Aimwell_SubWindowView> view = new Aimwell_SubWindowView;
    view->UI_SetLocalRectF({0, 0, 256, 40});
    view->CreateMeterWindow();
    view->SetMeterKind(kind);
    mezzanine::MeterBarWindow* window = view->GetMeterWindow();
    EXPECT_EQ(window->GetBarColor(), 0xFF0000FFu);
    EXPECT_EQ(window->GetBarWidth(), 256.0f);
    EXPECT_EQ(window->GetBarHeight(), kind == 1 ? 40.0f : 20.0f) << kind;
    // 7 lies above the last kind, so the call returns before it touches the renderer. The analysis
    // mask then tells which renderer is still there.
    view->SetMeterKind(7);  // another kind keeps the renderer
    EXPECT_EQ(view->GetRenderer()->GetAnalysisMask(), kind == 0 ? 0x10000u : kind == 1 ? 0x4000u : 0x8000u);
    view->StartMeter();
    // One entry, though SetMeterKind ran twice.
    EXPECT_EQ(link.registered.size(), 1u);
    // Widening the view alone has to widen the bar, from 256 to 300.
    view->UI_SetLocalRectF({0, 0, 300, 40});
    EXPECT_EQ(window->GetBarWidth(), 300.0f);
    // Dropped without StopMeter, so the destructor has to stop and unregister the renderer by
    // itself.
    view.reset();
    EXPECT_TRUE(link.registered.empty()) << "a running meter destroyed leaves no renderer";
  }
}

}  // namespace
}  // namespace kelvra::ui

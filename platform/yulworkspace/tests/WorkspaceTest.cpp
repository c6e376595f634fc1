/*
 * Tests the workspace through a shown main window: loading and saving layouts, hiding and cycling
 * panels, clicks on the tab strip, and maximising. MakeLayout turns short frame specs into the
 * property list that ApplyLayout reads, and Describe turns what SaveLayout wrote into text, so a
 * round trip is a comparison of strings. The counter in each CountingPanel shows whether a panel's
 * state travelled along. WorkspaceFixture registers the panel creators and shows the window before
 * a test body runs.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QMainWindow>
#include <QTest>
#include <cmath>

#include "WorkspaceTestPanels.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yului/controls/UI_SplitterView.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceUtils.h"

namespace {

using namespace yulworkspace::workspace;
using wstest::CountingPanel;
using yulcore::proplist::PropList;
using yulcore::proplist::PropListP;

// Position and size are fractions of the whole area: left 0.6 with width 0.4 reaches the right
// edge.
struct FrameSpec {
  double left, top, width, height;
  std::vector<std::pair<std::string, int>> tabs;  // type and counter
  // Index into tabs of the one shown in front.
  int active = 0;
};

// Children are found by numbered keys, frame-0 and tab-0 upward, with a count beside them. The
// count is what a reader goes by, so a test can change it to claim a frame that is not there.
PropList MakeLayout(const std::vector<FrameSpec>& specs) {
  PropList layout;
  PropList& frames = layout.SetList("frames");
  frames.SetInt32("count", static_cast<int>(specs.size()));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    PropList& f = frames.SetList("frame-" + std::to_string(i));
    f.SetFloat("left", specs[i].left);
    f.SetFloat("top", specs[i].top);
    f.SetFloat("width", specs[i].width);
    f.SetFloat("height", specs[i].height);
    f.SetInt32("active", specs[i].active);
    PropList& tabs = f.SetList("tabs");
    tabs.SetInt32("count", static_cast<int>(specs[i].tabs.size()));
    for (std::size_t t = 0; t < specs[i].tabs.size(); ++t) {
      PropList& tab = tabs.SetList("tab-" + std::to_string(t));
      tab.SetString("type", specs[i].tabs[t].first);
      tab.SetList("state").SetInt32("counter", specs[i].tabs[t].second);
    }
  }
  return layout;
}

// Frames of a saved layout as "left,top,width,height:type=counter,...;active".
std::vector<std::string> Describe(const PropList& layout) {
  std::vector<std::string> out;
  PropListP frames = layout.GetList("frames");
  if (!frames) return out;
  // A missing count reads as zero, so the frame is skipped over as empty and not as an error.
  for (int i = 0; i < frames->GetInt("count").value_or(0); ++i) {
    PropListP f = frames->GetList("frame-" + std::to_string(i));
    char rect[96];
    // Three decimals hide the rounding of fractions that went through splitters. The values are
    // read without a check, so the layout must have all four for each frame.
    std::snprintf(rect, sizeof rect, "%.3f,%.3f,%.3f,%.3f:", *f->GetFloat("left"), *f->GetFloat("top"),
                  *f->GetFloat("width"), *f->GetFloat("height"));
    std::string text = rect;
    PropListP tabs = f->GetList("tabs");
    for (int t = 0; t < tabs->GetInt("count").value_or(0); ++t) {
      PropListP tab = tabs->GetList("tab-" + std::to_string(t));
      // A state without a counter shows as -1, which no spec here uses.
      text += *tab->GetString("type") + "=" +
              std::to_string(tab->GetList("state")->GetInt("counter").value_or(-1)) + ",";
    }
    out.push_back(text + ";" + std::to_string(*f->GetInt("active")));
  }
  return out;
}

struct WorkspaceFixture : ::testing::Test {
  // Declared ahead of the workspace, so it is built first and destroyed last.
  yului::harness::UiPump pump;
  Workspace ws{u"Test"};
  void SetUp() override {
    // Creators must be known before a layout is applied, or its tabs would be reported as types
    // nobody makes.
    wstest::RegisterTestCreators(ws);
    ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 800, 600});
    ws.GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
  }
  // Finds the first panel of a type, hidden ones included, or null. Ask again after ApplyLayout,
  // since the panels of the earlier layout are gone then.
  CountingPanel* Panel(const std::string& type) {
    for (TabPanel* p : ws.GetAllTabPanels(true))
      if (p->GetTabType() == type) return static_cast<CountingPanel*>(p);
    return nullptr;
  }
};

TEST_F(WorkspaceFixture, LayoutsRoundTripThroughSplittersWithPanelState) {
  // Side by side; and an L: one frame on the left, two stacked on the right;
  // and a grid that no straight cut divides (a pinwheel) still loads.
  struct Case {
    const char* name;
    std::vector<FrameSpec> frames;
    std::vector<std::string> expected;
  } cases[] = {
      {"two frames",
       {{0, 0, 0.6, 1, {{"Test_Monitor", 5}}}, {0.6, 0, 0.4, 1, {{"Test_Scope", 1}, {"Test_List", 2}}, 1}},
       {"0.000,0.000,0.600,1.000:Test_Monitor=5,;0", "0.600,0.000,0.400,1.000:Test_Scope=1,Test_List=2,;1"}},
      {"an L of three",
       {{0, 0, 0.5, 1, {{"Test_Monitor", 1}}},
        {0.5, 0, 0.5, 0.3, {{"Test_Scope", 2}}},
        {0.5, 0.3, 0.5, 0.7, {{"Test_List", 3}}}},
       {"0.000,0.000,0.500,1.000:Test_Monitor=1,;0", "0.500,0.000,0.500,0.300:Test_Scope=2,;0",
        "0.500,0.300,0.500,0.700:Test_List=3,;0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> problems;
    ws.ApplyLayout(MakeLayout(c.frames), &problems);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    PropList saved;
    ws.SaveLayout(saved);
    EXPECT_EQ(Describe(saved), c.expected);
    // And again from what was saved: the same.
    ws.ApplyLayout(saved);
    PropList again;
    ws.SaveLayout(again);
    EXPECT_EQ(Describe(again), c.expected);
  }
  // The frames are placed in the window by the fractions.
  std::vector<Frame*> frames = ws.GetFrames();
  // The L of three, the last case, is still loaded at this point.
  ASSERT_EQ(frames.size(), 3u);
  yului::ui::RectF area = frames[0]->UI_GetRoot()->UI_GetLocalRectF(false);
  yului::ui::RectF left = frames[0]->UI_LocalToGlobalF(frames[0]->UI_GetLocalRectF(false));
  yului::ui::RectF right = frames[1]->UI_LocalToGlobalF(frames[1]->UI_GetLocalRectF(false));
  // Half the area give or take 4, which leaves room for the splitter bar and for rounding.
  EXPECT_NEAR(left.width, area.width / 2, 4);
  EXPECT_NEAR(right.x - left.x, area.width / 2, 4);

  // Each possible straight cut runs through a frame: x 0.4 through the monitor, x 0.6 through the
  // list, y 0.4 through the scope and y 0.7 through the meters. The middle, 0.4 to 0.6 by 0.4 to
  // 0.7, belongs to no frame. Just the numbers of frames and panels are checked, not their places.
  ws.ApplyLayout(MakeLayout({{0, 0, 0.6, 0.4, {{"Test_Monitor", 0}}},
                             {0.6, 0, 0.4, 0.7, {{"Test_Scope", 0}}},
                             {0.4, 0.7, 0.6, 0.3, {{"Test_List", 0}}},
                             {0, 0.4, 0.4, 0.6, {{"Test_Meters", 0}}}}));
  EXPECT_EQ(ws.GetFrames().size(), 4u);
  EXPECT_EQ(ws.GetAllTabPanels().size(), 4u);
}

TEST_F(WorkspaceFixture, BadPartsOfALayoutAreSkippedAndNamedTheRestLoads) {
  PropList layout = MakeLayout({{0, 0, 0.5, 1, {{"Test_Monitor", 1}, {"Nobody_Makes", 0}}},
                                {0.5, 0, 0.7, 1, {{"Test_Scope", 1}}},  // runs past the right edge
                                {0.5, 0, 0.5, 1, {{"Test_List", 4}}}});
  layout.GetList("frames")->SetInt32("count", 4);  // one frame more than there is
  layout.SetList("mainWindow").SetFloat("width", NAN);
  std::vector<std::string> problems;
  ws.ApplyLayout(layout, &problems);
  // One problem for each bad part, in this order: the unknown tab type, frame-1 reaching 0.5 + 0.7
  // = 1.2, frame-3 that the count promises but the list lacks, and the width that is not a number.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_NE(problems[0].find("Nobody_Makes"), std::string::npos);
  EXPECT_NE(problems[1].find("frame-1"), std::string::npos);
  EXPECT_NE(problems[2].find("frame-3"), std::string::npos);
  EXPECT_NE(problems[3].find("mainWindow"), std::string::npos);
  PropList saved;
  ws.SaveLayout(saved);
  // A bad tab costs just itself: the first frame stays with its monitor. A bad frame goes as a
  // whole, and the list after it still loads.
  EXPECT_EQ(Describe(saved), (std::vector<std::string>{"0.000,0.000,0.500,1.000:Test_Monitor=1,;0",
                                                       "0.500,0.000,0.500,1.000:Test_List=4,;0"}));
  // Nothing of a layout that is not one at all.
  PropList junk;
  // A string stands where the list of frames belongs.
  junk.SetString("frames", "many");
  ws.ApplyLayout(junk);
  EXPECT_TRUE(ws.GetFrames().empty());
  // The panels of the layout before must be destroyed too. The count is shared by the whole
  // process, so a panel leaked by an earlier test would also show here.
  EXPECT_EQ(wstest::LivePanels(), 0);
}

TEST_F(WorkspaceFixture, PanelsHideComeBackAndCycleAcrossFrames) {
  ws.ApplyLayout(MakeLayout({{0, 0, 0.5, 1, {{"Test_Monitor", 0}}}, {0.5, 0, 0.5, 1, {{"Test_Scope", 0}}}}));
  CountingPanel* scope = Panel("Test_Scope");
  scope->counter = 9;
  EXPECT_TRUE(WorkspaceUtils::ToggleTabState(&ws, "Test_Scope", false));
  EXPECT_TRUE(ws.IsHidden(scope));
  // Preset to the opposite of the expected answer, so the check fails if the call leaves it
  // untouched.
  bool shown = true;
  EXPECT_TRUE(WorkspaceUtils::TabIsShown(&ws, "Test_Scope", shown));
  EXPECT_FALSE(shown);
  // The hidden panel comes back (state and all) in the frame it left.
  EXPECT_EQ(WorkspaceUtils::CreateOrReanimateTab(&ws, "Test_Scope"), scope);
  EXPECT_EQ(scope->counter, 9);
  // Hiding took the second frame's one tab, and the panel is still expected back in that frame.
  EXPECT_EQ(scope->GetFrame(), ws.GetFrames()[1]);
  EXPECT_EQ(ws.GetFocusedTabPanel(), scope);
  // A kind with no panel yet is created in the focused frame.
  EXPECT_TRUE(WorkspaceUtils::ToggleTabState(&ws, "Test_List", true));
  EXPECT_EQ(Panel("Test_List")->GetFrame(), ws.GetFrames()[1]);
  EXPECT_EQ(ws.GetFocusedTabPanel(), Panel("Test_List"));
  // Cycling: Monitor, Scope, List, and around.
  std::vector<std::string> order;
  // Four steps over three panels: the focus starts on the list, so the first step already wraps
  // round to the monitor and the fourth wraps again.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(WorkspaceUtils::ChangeFocusTabPanel(&ws, true));
    order.push_back(ws.GetFocusedTabPanel()->GetTabType());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Test_Monitor", "Test_Scope", "Test_List", "Test_Monitor"}));
  // One step back from the monitor wraps the other way, to the list.
  ASSERT_TRUE(WorkspaceUtils::ChangeFocusTabPanel(&ws, false));
  EXPECT_EQ(ws.GetFocusedTabPanel()->GetTabType(), "Test_List");
  // Hidden panels are saved with their frame and come back with the layout.
  WorkspaceUtils::ToggleTabState(&ws, scope, false);
  PropList saved;
  ws.SaveLayout(saved);
  ws.ApplyLayout(saved);
  // Looked up afresh, because applying the layout replaced the panel that scope pointed to.
  scope = Panel("Test_Scope");
  ASSERT_TRUE(scope);
  EXPECT_TRUE(ws.IsHidden(scope));
  EXPECT_EQ(scope->counter, 9);
  WorkspaceUtils::ToggleTabState(&ws, scope, true);
  EXPECT_EQ(scope->GetFrame(), ws.GetFrames()[1]);
}

TEST_F(WorkspaceFixture, TabStripClicksActivateCloseAndOpenThePanelMenu) {
  ws.ApplyLayout(MakeLayout({{0, 0, 1, 1, {{"Test_Monitor", 0}, {"Test_Scope", 0}}}}));
  Frame* frame = ws.GetFrames()[0];
  yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
  // A third of the way along, not the middle, keeps the click on the title and clear of the close
  // box at the right end.
  auto centre = [](yului::ui::RectF r) { return yului::ui::PointF{r.x + r.width / 3, r.y + r.height / 2}; };
  driver.ClickAt(frame, centre(frame->GetTabRect(1)));
  EXPECT_EQ(frame->GetActiveTab()->GetTabType(), "Test_Scope");
  EXPECT_TRUE(frame->GetActiveTab()->UI_IsShown());
  EXPECT_FALSE(frame->GetTabs()[0]->UI_IsShown());
  {
    yului::harness::DialogScript script;
    // Set up before the click, since the popup menu opens and returns its choice while the click
    // is being handled. 7 is the command CountingPanel adds to its menu.
    script.ChooseMenuItem(7);
    yului::ui::RectF fly = frame->GetFlyoutRect();
    driver.ClickAt(frame, {fly.x + fly.width / 2, fly.y + fly.height / 2});
  }
  EXPECT_EQ(Panel("Test_Scope")->counter, 1);
  yului::ui::RectF tab = frame->GetTabRect(1);
  // The close box spans 5 to 15 units in from the tab's right edge, so 9 falls inside it.
  driver.ClickAt(frame, {tab.Right() - 9, tab.y + tab.height / 2});  // the close box
  EXPECT_TRUE(ws.IsHidden(Panel("Test_Scope")));
  // The last tab went, so the one before it becomes active.
  EXPECT_EQ(frame->GetActiveTab()->GetTabType(), "Test_Monitor");
}

TEST_F(WorkspaceFixture, AMaximisedFrameCoversTheAreaAndIsSavedAsSuch) {
  ws.ApplyLayout(MakeLayout({{0, 0, 0.5, 1, {{"Test_Monitor", 0}}},
                             {0.5, 0, 0.5, 0.5, {{"Test_Scope", 0}}},
                             {0.5, 0.5, 0.5, 0.5, {{"Test_List", 0}}}}));
  ws.FocusTab(Panel("Test_Scope"));
  QCursor::setPos(-100, -100);  // the pointer over no frame: the focused one is taken
  ASSERT_TRUE(WorkspaceUtils::ToggleThisFrameMaximizationState(&ws));
  Frame* frame = Panel("Test_Scope")->GetFrame();
  EXPECT_EQ(ws.GetMaximizedFrame(), frame);
  yului::ui::RectF area = ws.GetMainTopLevelWindow()->UI_GetLocalRectF(false);
  EXPECT_EQ(frame->UI_GetLocalRectF(false).width, area.width);
  PropList saved;
  ws.SaveLayout(saved);
  // The scope's frame is the second of three, hence index 1.
  EXPECT_EQ(saved.GetInt("maximizedFrame"), 1);
  // The frame is saved with its place in the split, not with the full area it covers at the
  // moment.
  EXPECT_EQ(Describe(saved)[1], "0.500,0.000,0.500,0.500:Test_Scope=0,;0");
  ws.ToggleFrameMaximized(frame);
  EXPECT_FALSE(ws.GetMaximizedFrame());
  // Back to half the width, as the layout gave it.
  EXPECT_NEAR(frame->UI_GetLocalRectF(false).width, area.width / 2, 4);
  ws.ApplyLayout(saved);
  EXPECT_EQ(ws.GetMaximizedFrame(), Panel("Test_Scope")->GetFrame());
  // The frames covered by the maximised one are still loaded.
  EXPECT_EQ(ws.GetFrames().size(), 3u);
}

}  // namespace

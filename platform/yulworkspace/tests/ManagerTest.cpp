/*
 * Checks the workspace manager end to end: built-in workspaces, the user's own, changes kept for a
 * workspace, and the last-used layout. ManagerFixture gives each test folder paths named after the
 * test, and each Run stands for one start of the program over those folders, so what one Run
 * writes the next can read. Order matters within a Run: creators are registered, the manager is
 * initialised, and then Start picks the workspace. Panels turns the outcome into text to compare.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "WorkspaceTestPanels.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yulcore/WholeFileWriter.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"
#include "yulworkspace/workspace/Manager.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceBuilder.h"
#include "yulworkspace/workspaceutils/WorkspaceDirs.h"

namespace {

using namespace yulworkspace::workspace;
using yulcore::proplist::PropList;

// Two built-in workspaces: "Production" (a monitor beside a list) and
// "Calibration" (the scope alone).
class TestProvider : public BuiltInWorkspaceProviderBase {
 public:
  // The order counts: GetWorkspaceNames is expected to list these two first, in this order, ahead
  // of the user's own.
  void GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) override {
    names.push_back(u"Production");
    names.push_back(u"Calibration");
  }
  WorkspaceBuilder* BuildBuiltInWorkspace(const std::u16string& name) override {
    std::vector<std::pair<const char*, double>> frames;
    if (name == u"Production")
      frames = {{"Test_Monitor", 0.5}, {"Test_List", 0.5}};
    else if (name == u"Calibration")
      frames = {{"Test_Scope", 1.0}};
    else
      return nullptr;
    // The caller owns the builder, so it is made after unknown names have already returned null.
    auto* builder = new WorkspaceBuilder(nullptr);
    PropList& list = builder->GetPropList().SetList("frames");
    list.SetInt32("count", static_cast<int>(frames.size()));
    // Frames stand side by side, so each starts where the widths before it end: for Production at
    // 0 and then at 0.5.
    double left = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      PropList& f = list.SetList("frame-" + std::to_string(i));
      f.SetFloat("left", left);
      f.SetFloat("top", 0);
      f.SetFloat("width", frames[i].second);
      f.SetFloat("height", 1);
      PropList& tabs = f.SetList("tabs");
      tabs.SetInt32("count", 1);
      tabs.SetList("tab-0").SetString("type", frames[i].first);
      left += frames[i].second;
    }
    SetMainWindowGlobalRect(builder->GetPropList(), {0, 0, 1920, 1080});
    return builder;
  }
};

// Keeps the workspace's own order, so the tests also check where a panel sits. The cast holds
// because RegisterTestCreators makes nothing but CountingPanels.
std::vector<std::string> Panels(Workspace& ws) {
  std::vector<std::string> types;
  for (TabPanel* p : ws.GetAllTabPanels())
    types.push_back(p->GetTabType() + "=" + std::to_string(static_cast<wstest::CountingPanel*>(p)->counter));
  return types;
}

struct ManagerFixture : ::testing::Test {
  yului::harness::UiPump pump;
  TestProvider provider;
  std::string root =
      kelvra::testkit::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::u16string user = yulcore::ToUTF16(root + "/User"), modified = yulcore::ToUTF16(root + "/Modified"),
                 last = yulcore::ToUTF16(root);

  // One run of the program: a workspace and its manager, started as the
  // framework starts them.
  struct Run {
    // Declared before the manager, which is given its address, and therefore destroyed after it.
    Workspace ws{u"Test"};
    Manager manager;
    Run(ManagerFixture& f) : manager(&ws, f.user, f.modified, f.last, &f.provider) {
      // Initialize can load the last-used layout at once, and its panels can be made only by
      // creators registered by then.
      wstest::RegisterTestCreators(ws);
      manager.Initialize();
    }
    // Falls back to Production when lastSet is empty or names no known workspace.
    void Start(const std::u16string& lastSet) {
      manager.ApplyDefaultMainWindowSize();
      manager.SetCurrentWorkspace(manager.HasNamedWorkspace(lastSet) ? lastSet : u"Production");
    }
  };
};

TEST_F(ManagerFixture, ChangesToAWorkspaceFollowItUntilReverted) {
  Run run(*this);
  run.Start(u"");
  EXPECT_EQ(run.manager.GetCurrentWorkspaceName(), u"Production");
  EXPECT_EQ(Panels(run.ws), (std::vector<std::string>{"Test_Monitor=0", "Test_List=0"}));
  static_cast<wstest::CountingPanel*>(run.ws.GetAllTabPanels()[0])->counter = 3;
  // The new tab lands in the monitor's frame, which is why it is expected between monitor and list
  // further down.
  run.ws.CreateTab("Test_Meters");
  // Leaving Production must keep its changes: coming back finds counter 3 and the added tab, until
  // the revert drops both.
  ASSERT_TRUE(run.manager.SetCurrentWorkspace(u"Calibration"));
  EXPECT_EQ(Panels(run.ws), (std::vector<std::string>{"Test_Scope=0"}));
  ASSERT_TRUE(run.manager.SetCurrentWorkspace(u"Production"));
  EXPECT_EQ(Panels(run.ws), (std::vector<std::string>{"Test_Monitor=3", "Test_Meters=0", "Test_List=0"}));
  ASSERT_TRUE(run.manager.RevertCurrentWorkspace());
  EXPECT_EQ(Panels(run.ws), (std::vector<std::string>{"Test_Monitor=0", "Test_List=0"}));
  // An unknown name is refused and the current workspace stays as it was.
  EXPECT_FALSE(run.manager.SetCurrentWorkspace(u"No Such"));
  EXPECT_EQ(run.manager.GetCurrentWorkspaceName(), u"Production");
}

TEST_F(ManagerFixture, UserWorkspacesAreSavedListedAndDeleted) {
  Run run(*this);
  run.Start(u"");
  int changes = 0;
  run.manager.AddChangeListener([&] { ++changes; });
  run.ws.CreateTab("Test_Scope");
  // A name that would leave the folder stays inside it.
  ASSERT_TRUE(run.manager.SaveCurrentWorkspaceAs(u"../Mine/Ω"));
  // In the file name '.' becomes %002E, '/' becomes %002F and Ω becomes %03A9: a percent sign and
  // the four hex digits of the UTF-16 unit. No slash is left to lead out of User.
  EXPECT_TRUE(std::filesystem::exists(root + "/User/%002E%002E%002FMine%002F%03A9.xml"));
  // A built-in's name and an empty name are both refused.
  EXPECT_FALSE(run.manager.SaveCurrentWorkspaceAs(u"Production"));
  EXPECT_FALSE(run.manager.SaveCurrentWorkspaceAs(u""));
  EXPECT_EQ(run.manager.GetWorkspaceNames(),
            (std::vector<std::u16string>{u"Production", u"Calibration", u"../Mine/Ω"}));
  EXPECT_EQ(run.manager.GetCurrentWorkspaceName(), u"../Mine/Ω");
  EXPECT_GE(changes, 1);
  // Listed again by the next run, with its panels.
  {
    // SaveState has not been called, so this run knows the name from the file that saving under it
    // wrote.
    Run next(*this);
    EXPECT_TRUE(next.manager.HasNamedWorkspace(u"../Mine/Ω"));
    ASSERT_TRUE(next.manager.SetCurrentWorkspace(u"../Mine/Ω"));
    EXPECT_EQ(Panels(next.ws), (std::vector<std::string>{"Test_Monitor=0", "Test_Scope=0", "Test_List=0"}));
  }
  EXPECT_FALSE(run.manager.DeleteWorkspace(u"Production"));
  ASSERT_TRUE(run.manager.DeleteWorkspace(u"../Mine/Ω"));
  // Deleting the workspace in use puts the manager back on Production.
  EXPECT_EQ(run.manager.GetCurrentWorkspaceName(), u"Production");
  EXPECT_FALSE(std::filesystem::exists(root + "/User/%002E%002E%002FMine%002F%03A9.xml"));
}

TEST_F(ManagerFixture, TheLayoutInUseAtExitComesBackAtTheNextStart) {
  {
    Run run(*this);
    run.Start(u"Calibration");
    run.ws.GetMainTopLevelWindow()->SetGlobalRect({30, 40, 900, 700});
    run.ws.CreateTab("Test_Meters");
    // Index 1 is the meters panel just created; the scope at index 0 keeps its counter of 0.
    static_cast<wstest::CountingPanel*>(run.ws.GetAllTabPanels()[1])->counter = 12;
    ASSERT_TRUE(run.manager.SaveState());
  }
  Run run(*this);
  // Initialize alone has brought the name back, as Start has not run yet.
  EXPECT_EQ(run.manager.GetCurrentWorkspaceName(), u"Calibration");
  run.ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 1920, 1080});  // as the program's start does
  run.Start(u"Calibration");
  // The built-in Calibration has just a scope, so the meters with 12 must come from the saved run.
  EXPECT_EQ(Panels(run.ws), (std::vector<std::string>{"Test_Scope=0", "Test_Meters=12"}));
  yului::ui::RectF r = run.ws.GetMainTopLevelWindow()->GetGlobalRect();
  // The saved 30 and 900 must win over the 0 and 1920 set before Start.
  EXPECT_EQ(r.x, 30);
  EXPECT_EQ(r.width, 900);
  // A last-used file that is not a layout: the workspace starts from its own.
  kelvra::testkit::WriteFile(root + "/LastUsed.xml", "<prop.map version=\"4\"><oops");
  Run broken(*this);
  broken.Start(u"Production");
  EXPECT_EQ(Panels(broken.ws), (std::vector<std::string>{"Test_Monitor=0", "Test_List=0"}));
  ASSERT_FALSE(broken.manager.GetProblems().empty());
  // The damaged file is reported by name, while the layout above is Production's own.
  EXPECT_NE(broken.manager.GetProblems()[0].find("LastUsed.xml"), std::string::npos);
}

TEST_F(ManagerFixture, AFailedWriteKeepsTheOldFile) {
  Run run(*this);
  run.Start(u"");
  ASSERT_TRUE(run.manager.SaveState());
  std::string before = kelvra::testkit::ReadFile(root + "/LastUsed.xml");
  run.ws.CreateTab("Test_Scope");
  // The replacement serves the whole process and fails each write, so it has to be taken out again
  // before the test ends.
  yulcore::filesupport::WholeFileWriter::SetWriter(
      [](const std::string&, const std::string&) { return false; });
  // EXPECT, not ASSERT: an early return here would leave the failing writer in place for later
  // tests.
  EXPECT_FALSE(run.manager.SaveState());
  yulcore::filesupport::WholeFileWriter::SetWriter(nullptr);
  EXPECT_EQ(kelvra::testkit::ReadFile(root + "/LastUsed.xml"), before);
}

TEST(WorkspaceDirsTest, AllThreeLieInTheWorkspacesFolderOfThePreferences) {
  auto dirs = yulworkspace::workspaceutils::GetWorkspaceDirs(u"Kelvra");
  // KELVRA_PREFS_DIR has to be set before the test runs, as the expected paths are built from it.
  std::string prefs = std::getenv("KELVRA_PREFS_DIR");
  EXPECT_EQ(yulcore::ToUTF8(dirs.lastUsed), prefs + "/Workspaces");
  EXPECT_EQ(yulcore::ToUTF8(dirs.user), prefs + "/Workspaces/User");
  EXPECT_EQ(yulcore::ToUTF8(dirs.modified), prefs + "/Workspaces/Modified");
}

}  // namespace

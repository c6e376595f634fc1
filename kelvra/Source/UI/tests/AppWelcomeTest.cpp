// The welcome step once the application is up: the welcome screen's
// choices, the project from the command line, another instance or the last
// run, the recent-project pruning and the first workspace.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using testsupport::AppHome;
using testsupport::FakeServices;
using yului::harness::DialogScript;
using yului::harness::UiDriver;
using Calls = std::vector<std::string>;

constexpr char kWelcome[] = "Welcome to Vostrel Kelvra";

struct AppWelcome : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  std::string projects = testkit::TempPath("projects");
  FakeServices* services = nullptr;
  std::unique_ptr<App> app;

  AppWelcome() { std::filesystem::create_directories(projects); }
  ~AppWelcome() override {
    if (app) app->Terminate();
    App::TakePendingProjectPath();
    // The Calibration workspace's scope panels drew on the crossbar's render
    // thread: it ends before the drawing layer goes.
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  // A started application whose welcome step has not run yet.
  void Start(const std::function<void(FakeServices&)>& setUp = {}) {
    auto fake = std::make_unique<FakeServices>(home.package);
    services = fake.get();
    if (setUp) setUp(*services);
    app = std::make_unique<App>(std::move(fake));
    services->app = app.get();
    ASSERT_TRUE(app->Initialize({}));
    // The recent list of earlier runs of this program stays behind.
    while (app->RecentFilesSize() > 0) app->RecentFilesRemove(*app->RecentFilesBegin());
    services->calls.clear();
  }
  std::u16string Project(const std::string& name) {
    const std::string path = projects + "/" + name + ".kvproj";
    std::ofstream(path) << "";
    return yulcore::ToUTF16(path);
  }
  // The calls of the project operations, and the two of the devices after
  // them (a device change of the system may refresh the devices any time).
  Calls Operations() const {
    Calls calls;
    for (const std::string& c : services->calls)
      if (c.find("Project") != std::string::npos) calls.push_back(c);
    return calls;
  }
  bool DevicesLookedForLast() const {
    const Calls& c = services->calls;
    return c.size() >= 2 && c[c.size() - 2] == "RefreshCaptureDevice" &&
           c.back() == "SelectLastPresentDevice";
  }
};

TEST_F(AppWelcome, EachChoiceRunsItsOperationAndAFailureBringsTheScreenBack) {
  using Act = std::function<void(AppWelcome&, yului::ui::OS_Dialog&)>;
  auto end = [](int id) -> Act { return [id](AppWelcome&, yului::ui::OS_Dialog& d) { d.EndDialog(id); }; };
  auto click = [](const char* control) -> Act {
    return [control](AppWelcome& t, yului::ui::OS_Dialog& d) { UiDriver(t.pump, &d).Click(control); };
  };
  struct Row {
    const char* what;
    bool recentProject;
    bool firstSucceeds;
    std::vector<Act> answers;
    Calls operations;
  } rows[] = {
      {"new project", false, true, {end(100)}, {"NewProjectWithDialog"}},
      {"open project", false, true, {end(101)}, {"OpenProjectWithDialog"}},
      {"a recent project", true, true, {click("ID_WELCOME_RECENT_0")}, {"OpenProject"}},
      {"the placeholder of no recent project",
       false,
       true,
       {click("ID_WELCOME_RECENT_0")},
       {"NewProjectWithDialog"}},
      {"a cancelled new project, then open",
       false,
       false,
       {end(100), end(101)},
       {"NewProjectWithDialog", "OpenProjectWithDialog"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::u16string recent;
    Start([&](FakeServices& s) { s.newProjectResult = row.firstSucceeds; });
    if (row.recentProject) app->AddRecentFile(recent = Project("Day 1"));
    {
      DialogScript script;
      for (const Act& act : row.answers)
        script.Answer(kWelcome, [&, act](yului::ui::OS_Dialog& d) { act(*this, d); });
      if (!row.firstSucceeds) {
        // Between the two screens the main window is usable.
        pump.Advance(20);
        EXPECT_EQ(script.Remaining(), 1u);
        EXPECT_FALSE(app->IsProjectOpen());
      }
      pump.Advance(20);
    }
    EXPECT_EQ(Operations(), row.operations);
    EXPECT_TRUE(DevicesLookedForLast());
    EXPECT_EQ(app->GetWelcomeStage(), 4);
    EXPECT_TRUE(app->IsProjectOpen());
    if (row.recentProject) {
      EXPECT_EQ(services->opened, std::vector<std::u16string>{recent});
    }
    app->Terminate();
    app.reset();
  }
}

TEST_F(AppWelcome, ExitEndsTheProgram) {
  Start();
  {
    DialogScript script;
    script.Answer(kWelcome, [](yului::ui::OS_Dialog& d) { d.EndDialog(102); });
    pump.Advance(20);
  }
  EXPECT_TRUE(app->IsEventLoopEnded());
  EXPECT_FALSE(app->IsProjectOpen());
}

TEST_F(AppWelcome, TheLastProjectOpensWithoutTheScreenWhenAutoLoadIsOn) {
  Start();
  const std::u16string last = Project("Last"), before = Project("Before");
  app->AddRecentFile(before);
  app->AddRecentFile(last);
  app->AutoLoadLastProject = 1u;
  pump.Advance(20);  // a welcome screen would fail the test
  EXPECT_EQ(services->opened, std::vector<std::u16string>{last});
  EXPECT_EQ(app->GetWelcomeStage(), 4);
}

TEST_F(AppWelcome, AProjectThatFailsToOpenBringsTheScreenBack) {
  // From the command line.
  Start([](FakeServices& s) { s.openResult = false; });
  App::SetPendingProjectPath(u"/shoots/gone.kvproj");
  {
    DialogScript script;
    script.Answer(kWelcome, [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
    pump.Advance(20);
    EXPECT_EQ(services->opened, std::vector<std::u16string>{u"/shoots/gone.kvproj"});
    EXPECT_FALSE(app->IsProjectOpen());
    pump.Advance(20);
  }
  EXPECT_TRUE(app->IsProjectOpen());
  EXPECT_EQ(app->GetWelcomeStage(), 4);

  // From another instance: it waits for the recording to stop; when it
  // fails and leaves no project open, the screen comes back.
  app->recording = 1u;
  App::SetPendingProjectPath(u"/shoots/handed.kvproj");
  pump.Advance(100);
  EXPECT_EQ(services->opened.size(), 1u) << "not while recording";
  app->recording = 0u;
  {
    DialogScript script;
    script.Answer(kWelcome, [](yului::ui::OS_Dialog& d) { d.EndDialog(101); });
    pump.Advance(20);
    EXPECT_EQ(services->opened.back(), u"/shoots/handed.kvproj");
    EXPECT_FALSE(app->IsProjectOpen());
    pump.Advance(20);
  }
  EXPECT_TRUE(app->IsProjectOpen());

  // A handed-over project that opens simply replaces the open one.
  services->openResult = true;
  App::SetPendingProjectPath(u"/shoots/next.kvproj");
  pump.Advance(20);
  EXPECT_EQ(services->opened.back(), u"/shoots/next.kvproj");
  EXPECT_TRUE(App::GetPendingProjectPath().empty());
}

TEST_F(AppWelcome, PruningDropsMissingProjectsAndKeepsTheOrder) {
  Start();
  const std::u16string a = Project("A"), b = Project("B"), c = Project("C");
  for (const auto& p : {c, b, a}) app->AddRecentFile(p);
  std::filesystem::remove(yulcore::ToUTF8(b));
  app->PruneRecentProjects();
  EXPECT_EQ(std::vector<std::u16string>(app->RecentFilesBegin(), app->RecentFilesEnd()),
            (std::vector<std::u16string>{a, c}));
}

TEST_F(AppWelcome, TheLastSetWorkspaceComesBackAndAMissingOneFallsBackToProduction) {
  for (auto [stored, expected] :
       {std::pair{u"Calibration", u"Calibration"}, std::pair{u"Gone", u"Production"}}) {
    Start([&](FakeServices&) {});
    app->GetDodPrivateSettings().SetString(u"sLastSetWorkspace", stored);
    app->InitMainWindowAndWorkspace();
    EXPECT_EQ(app->GetWorkspaceManager()->GetCurrentWorkspaceName(), expected);
    app->Terminate();
    app.reset();
  }
}

}  // namespace
}  // namespace kelvra::ui

namespace kelvra::ui {
namespace {

QMainWindow* MainWindow(App& app) { return app.GetWorkspace()->GetMainTopLevelWindow()->GetQMainWindow(); }

// While the welcome screen is up the main window is held off but not
// blocked: its close reaches the program and quits as Exit does, through the
// quit guard. The welcome screen's own close only closes it.
TEST_F(AppWelcome, TheMainWindowsCloseQuitsAsExitAndTheScreensOwnCloseOnlyClosesIt) {
  Start();
  {
    DialogScript script;
    script.Answer(kWelcome, [&](yului::ui::OS_Dialog&) {
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr)
          << "a modal screen swallows the main window's close";
      EXPECT_FALSE(MainWindow(*app)->centralWidget()->isEnabled());
      MainWindow(*app)->close();
    });
    pump.Advance(20);
  }
  EXPECT_TRUE(app->IsEventLoopEnded());
  EXPECT_EQ(Operations(), Calls{});
  app->Terminate();
  app.reset();

  // The quit guard has its say: a subproject still being saved keeps the
  // program running.
  Start([](FakeServices& s) { s.subprojectSaves = 1; });
  {
    DialogScript script;
    script.Answer(kWelcome, [&](yului::ui::OS_Dialog&) { MainWindow(*app)->close(); }).AnswerOK("Warning");
    pump.Advance(20);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_FALSE(app->IsEventLoopEnded());
  app->Terminate();
  app.reset();

  Start();
  {
    DialogScript script;
    script.Answer(kWelcome, [](yului::ui::OS_Dialog& d) { d.GetQDialog()->close(); });
    pump.Advance(20);
    pump.Advance(100);  // the screen would come back: an unexpected dialog
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_FALSE(app->IsEventLoopEnded());
  EXPECT_FALSE(app->IsProjectOpen());
  EXPECT_EQ(app->GetWelcomeStage(), 4);
  EXPECT_TRUE(MainWindow(*app)->centralWidget()->isEnabled());
  // Without the screen, the main window's close quits.
  MainWindow(*app)->close();
  EXPECT_TRUE(app->IsEventLoopEnded());
}

}  // namespace
}  // namespace kelvra::ui

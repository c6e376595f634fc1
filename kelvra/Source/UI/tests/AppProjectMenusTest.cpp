// The project operations as the user reaches them: the welcome screen, the
// File menu's commands and their dialogs, on the running program's services
// (which hand them to the application), with the Project panel stood in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../ShotList/tests/ShotListTestSupport.h"
#include "AppTestSupport.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "model/PrintExporter.h"
#include "model/testkit/ClipTestSupport.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/Menus.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
using testkit::RunTool;
using testsupport::AppHome;
using testsupport::RecordingServices;
using yului::harness::DialogScript;

constexpr char kWelcome[] = "Welcome to Vostrel Kelvra";
// The project and shot-list dialogs have no title of their own.
constexpr char kFileDialog[] = "";
constexpr zul::uisupport::CommandID kNewProject = 35101, kOpenProject = 35102, kFirstRecent = 35103,
                                    kExportFilteredShots = 35123, kExportSelectedShots = 35124,
                                    kExportSubproject = 35125;

std::u16string U16(const std::string& text) { return yulcore::ToUTF16(text); }

using kelvra::testkit::Sql;

// The program's services with a Project panel that shows `rows` and has
// `selected` selected.
struct PanelServices : RecordingServices {
  using RecordingServices::RecordingServices;
  bool panel = true;
  PrintExporter::Rows rows;
  std::vector<bool> exports;
  std::vector<CClipInfoPtr> selected;
  bool HasClipListPanel() override { return panel; }
  void GetExportRows(PrintExporter::Rows& into, bool selectedOnly) override {
    exports.push_back(selectedOnly);
    into = rows;
  }
  std::vector<CClipInfoPtr> GetSelectedClips() override { return selected; }
};

struct AppProjectMenus : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("shoots");
  PanelServices* services = nullptr;
  std::unique_ptr<App> app;

  void SetUp() override {
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    auto owned = std::make_unique<PanelServices>(home.package);
    services = owned.get();
    app = std::make_unique<App>(std::move(owned));
    ASSERT_TRUE(app->Initialize({}));
    while (app->RecentFilesSize() > 0) app->RecentFilesRemove(*app->RecentFilesBegin());
    app->BaseFolder = U16(base);
  }
  void TearDown() override {
    app->Terminate();
    App::TakePendingProjectPath();
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  // Runs the cache's worker and the results it posts until both are idle.
  // The clock stays where it is meanwhile: the application's first idle pass
  // would bring up the welcome screen it keeps pending from its start (the
  // welcome screen's own test answers it). No clip here has a media file, so
  // no save waits on the clock to try a held file again.
  void Settle() {
    for (int round = 0; round < 4; ++round) {
      if (ProjectCache* cache = ProjectCache::Get()) projecttest::WaitForWorker(*cache);
      if (ProjectCache* cache = app->GetSubprojectCache()) projecttest::WaitForWorker(*cache);
      app->RunPending();
    }
  }
  std::u16string Title() { return app->GetWorkspace()->GetMainTopLevelWindow()->GetTitle(); }
  CClipInfoPtr AddClip(int n) {
    CClipInfoPtr clip = projecttest::FullClip(nullptr, n, 1024);
    clip->SetStatus(1, false);
    clip->SetImportPath(app->GetProjectBin()->GetClipsFolderPath());
    clip->CommitChanges(false);
    EXPECT_GE(app->AddClipToProjectBin(clip), 0);
    return clip;
  }
  std::int32_t ClipCount() {
    std::int32_t count = 0;
    for (std::size_t b = 0; b < app->GetBinCount(); ++b) count += app->GetBinAt(b)->GetClipCount();
    return count;
  }
};

TEST_F(AppProjectMenus, TheWelcomeScreenMakesAProjectThatTheMenusReopen) {
  const std::string day1 = base + "/Day1/Day1.kvproj", day2 = base + "/Day2/Day2.kvproj";
  {
    DialogScript script;
    script.Answer(kWelcome, [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
    script.ChooseFiles(kFileDialog, {base + "/Day1.kvproj"});
    pump.Advance(20);
  }
  Settle();
  ASSERT_TRUE(std::filesystem::exists(day1)) << "the project gets a folder of its name";
  EXPECT_TRUE(app->IsProjectOpen());
  EXPECT_EQ(app->GetWelcomeStage(), 4);
  EXPECT_EQ(Title(), u"Vostrel Kelvra - " + U16(day1));
  EXPECT_EQ(Sql(day1, "PRAGMA integrity_check; SELECT name FROM m_project; SELECT count(*) FROM m_bins;"),
            "ok\nDay1\n1");

  // The name of an existing project is refused and asked again; Cancel
  // keeps the open project.
  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {base + "/Day1.kvproj"});
    script.AnswerOK("Project Exists");
    script.ChooseFiles(kFileDialog, {});
    app->OnCommand(kNewProject);
  }
  EXPECT_EQ(app->ProjectName.Get(), U16(day1));

  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {base + "/Day2.kvproj"});
    app->OnCommand(kNewProject);
  }
  Settle();
  EXPECT_EQ(Title(), u"Vostrel Kelvra - " + U16(day2));
  AddClip(0);
  Settle();

  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {day1});
    app->OnCommand(kOpenProject);
  }
  Settle();
  EXPECT_EQ(app->ProjectName.Get(), U16(day1));
  EXPECT_EQ(ClipCount(), 0);

  // The recent list holds the last opened first: its second entry is Day2.
  ASSERT_GE(app->RecentFilesSize(), 2u);
  EXPECT_EQ(*(app->RecentFilesBegin() + 1), U16(day2));
  app->OnCommand(kFirstRecent + 1);
  Settle();
  EXPECT_EQ(app->ProjectName.Get(), U16(day2));
  EXPECT_TRUE(app->IsProjectOpen());
  EXPECT_EQ(ClipCount(), 1);
  EXPECT_EQ(Title(), u"Vostrel Kelvra - " + U16(day2));
}

TEST_F(AppProjectMenus, ChangedClipsAreStoredWhenTheProgramGoesToTheBack) {
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day1/Day1.kvproj")));
  CClipInfoPtr clip = AddClip(0);
  Settle();
  clip->SetNote(u"changed");
  clip->CommitChanges(false);
  EXPECT_NE(clip->GetMetadataSaved(), 1);
  app->OnActivate(false);
  Settle();
  EXPECT_EQ(clip->GetMetadataSaved(), 1);
  EXPECT_EQ(Sql(base + "/Day1/Day1.kvproj",
                "SELECT count(*) FROM m_xmpBlobs WHERE instr(xmp_blob, X'6368616E676564') > 0;"),
            "1");
}

TEST_F(AppProjectMenus, TheShotListIsWrittenFromTheProjectPanelsRows) {
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day1/Day1.kvproj")));
  Settle();
  services->rows = {{u"Name", u"Good"}, {u"Shot \u00e9", u""}, {u"a\"b", u"True"}};
  const std::string csv = base + "/shots.csv";
  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {csv});
    app->OnCommand(kExportFilteredShots);
  }
  EXPECT_EQ(testkit::ReadFile(csv), "\"Name\",\"Good\"\n\"Shot \xC3\xA9\",\"\"\n\"a\"\"b\",\"True\"\n");
  if (testkit::HaveTool("python3")) {
    EXPECT_EQ(
        RunTool("python3 -c " +
                Quote("import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding='utf-8',newline='')):"
                      " print(repr(r))") +
                " " + Quote(csv)),
        "['Name', 'Good']\n['Shot \xC3\xA9', '']\n['a\"b', 'True']\n");
  }

  // Selected rows only: the header alone when nothing is selected.
  services->rows = {{u"Name", u"Good"}};
  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {csv});
    app->OnCommand(kExportSelectedShots);
  }
  EXPECT_EQ(testkit::ReadFile(csv), "\"Name\",\"Good\"\n");
  EXPECT_EQ(services->exports, (std::vector<bool>{false, true}));

  // A folder that is not there: "Export Failed", and nothing is written.
  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {base + "/gone/shots.csv"});
    script.AnswerOK("Export Failed");
    app->OnCommand(kExportFilteredShots);
  }
  EXPECT_FALSE(std::filesystem::exists(base + "/gone"));
  // Cancelled, or no Project panel: the panel is not asked.
  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {});
    app->OnCommand(kExportFilteredShots);
    services->panel = false;
    // The workspace's own Project panel leaves the application too.
    app->SetClipListPanel(nullptr);
    script.ChooseFiles(kFileDialog, {csv});
    app->OnCommand(kExportFilteredShots);
  }
  EXPECT_EQ(services->exports.size(), 3u);
  EXPECT_EQ(testkit::ReadFile(csv), "\"Name\",\"Good\"\n");
}

TEST_F(AppProjectMenus, TheSelectedClipsBecomeASubprojectThatOpens) {
  const std::string day1 = base + "/Day1/Day1.kvproj", sub = base + "/Pick/Pick.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  for (int n = 0; n < 4; ++n) AddClip(n);
  Settle();
  for (std::int32_t i = 1; i < 4; ++i) services->selected.push_back(app->GetProjectBin()->GetClipAt(i));
  std::filesystem::create_directories(base + "/Pick");
  {
    DialogScript script;
    script.ChooseFiles(kFileDialog, {sub});
    app->OnCommand(kExportSubproject);
  }
  EXPECT_EQ(services->SubprojectSavesInProgress(), 1) << "quitting waits for it";
  Settle();
  EXPECT_EQ(services->SubprojectSavesInProgress(), 0);
  ASSERT_TRUE(std::filesystem::exists(sub));
  EXPECT_EQ(
      Sql(sub,
          "PRAGMA integrity_check; SELECT (SELECT count(*) FROM m_project), (SELECT count(*) FROM m_bins), "
          "(SELECT count(*) FROM m_clips);"),
      "ok\n1|1|3");

  ASSERT_TRUE(app->OpenProject(U16(sub)));
  Settle();
  EXPECT_TRUE(app->IsProjectOpen());
  EXPECT_EQ(ClipCount(), 3);
}

TEST_F(AppProjectMenus, AnOpenedProjectsClipsAreTheProjectPanelsRowsWithNothingSelected) {
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  Settle();
  const std::vector<CClipInfoPtr> clips = {AddClip(0), AddClip(1), AddClip(2)};
  Settle();
  app->SaveModifiedClips();
  Settle();
  shotlisttest::FakePanel panel;
  services->panel = true;
  app->SetClipListPanel(&panel);
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  EXPECT_TRUE(panel.rows.empty());

  ASSERT_TRUE(app->OpenProject(U16(day1)));
  Settle();
  ASSERT_TRUE(app->IsProjectOpen());
  std::vector<std::u16string> names;
  for (const CClipInfoPtr& row : panel.rows) names.push_back(row->GetClipName());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Shot 0", u"Shot 1", u"Shot 2"}));
  EXPECT_TRUE(panel.selected.empty());
  app->SetClipListPanel(nullptr);
}

}  // namespace
}  // namespace kelvra::ui

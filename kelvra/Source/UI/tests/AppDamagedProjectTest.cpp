// Opening a project file that a pulled card or a crash left damaged: broken
// indexes are rebuilt and the user is told; damaged rows refuse the open, the
// user is told, and the file stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../model/tests/ProjectTestSupport.h"
#include "AppTestSupport.h"
#include "testing/Tools.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using testkit::Sql;
using testsupport::AppHome;
using testsupport::FakeServices;
using yului::harness::DialogScript;

std::u16string U16(const std::string& text) { return yulcore::ToUTF16(text); }

struct AppDamagedProject : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  cliptest::FreshUndo undo;
  std::unique_ptr<App> app;
  std::string base = testsupport::CasePath("shoots");
  testsupport::StatusTexts status;

  void SetUp() override {
    std::filesystem::create_directories(base);
    auto fake = std::make_unique<FakeServices>(home.package);
    FakeServices* services = fake.get();
    app = std::make_unique<App>(std::move(fake));
    services->app = app.get();
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    app->BaseFolder = U16(base);
    app->AddUserNotificationsUIListener(&status);
  }
  void TearDown() override {
    app->RemoveUserNotificationsUIListener(&status);
    app->Terminate();
  }
  void Settle() {
    for (int round = 0; round < 4; ++round) {
      if (ProjectCache* cache = ProjectCache::Get()) projecttest::WaitForWorker(*cache);
      app->RunPending();
    }
  }
  std::size_t ClipCount() {
    std::size_t count = 0;
    for (std::size_t b = 0; b < app->GetBinCount(); ++b) count += app->GetBinAt(b)->GetClipCount();
    return count;
  }
  // A closed project of two clips.
  std::string MakeProject(const std::string& name) {
    const std::string path = base + "/" + name + "/" + name + ".kvproj";
    EXPECT_TRUE(app->CreateProject(U16(path)));
    for (int n = 0; n < 2; ++n) {
      CClipInfoPtr clip = projecttest::FullClip(nullptr, n, 4096);
      clip->SetStatus(1, false);
      clip->SetImportPath(app->GetProjectBin()->GetClipsFolderPath());
      clip->CommitChanges(false);
      EXPECT_GE(app->AddClipToProjectBin(clip), 0);
    }
    Settle();
    EXPECT_TRUE(app->CreateProject(U16(base + "/Other" + name + "/Other" + name + ".kvproj")));
    Settle();
    // Closed, the file holds everything itself: no log beside it to replay.
    EXPECT_EQ(Sql(path, "PRAGMA journal_mode;"), "delete");
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM m_clips;"), "2");
    return path;
  }
};

TEST_F(AppDamagedProject, ABrokenIndexIsRebuiltAndTheUserIsTold) {
  const std::string path = MakeProject("Day1");
  ASSERT_TRUE(testkit::BreakSqliteRootPage(path, "sqlite_autoindex_m_clips_1"));
  ASSERT_NE(Sql(path, "PRAGMA integrity_check;"), "ok");

  EXPECT_TRUE(app->OpenProject(U16(path)));
  Settle();
  EXPECT_TRUE(app->IsProjectOpen());
  EXPECT_EQ(ClipCount(), 2u);
  EXPECT_TRUE(status.WaitFor(pump, u"was damaged: its indexes were rebuilt from its clips."));
  app->CreateProject(U16(base + "/Day2/Day2.kvproj"));
  Settle();
  EXPECT_EQ(Sql(path, "PRAGMA integrity_check; SELECT count(*) FROM m_clips;"), "ok\n2");
}

TEST_F(AppDamagedProject, DamagedRowsAreRefusedTheUserIsToldAndTheFileStaysAsItWas) {
  const std::string path = MakeProject("Day1");
  ASSERT_TRUE(testkit::BreakSqliteRootPage(path, "m_clips"));
  const std::string before = testkit::ReadFile(path);

  EXPECT_FALSE(app->OpenProject(U16(path)));
  Settle();
  EXPECT_FALSE(app->IsProjectOpen());
  EXPECT_EQ(ClipCount(), 0u);
  EXPECT_TRUE(status.WaitFor(pump, u"is damaged and was not opened. The file was left as it was."));
  app->CreateProject(U16(base + "/Day2/Day2.kvproj"));
  Settle();
  EXPECT_EQ(testkit::ReadFile(path), before);
}

}  // namespace
}  // namespace kelvra::ui

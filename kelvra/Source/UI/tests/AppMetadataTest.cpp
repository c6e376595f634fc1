/*
 * Runs an App on recording services through a project's life (none open, created, searched, left
 * for another and reopened) and checks what its metadata index and search filter do. Clips added
 * to the open project are stored and indexed by workers, so the tests call Settle before they read
 * a clip's state, the filter or the index file. Row counts come from the sqlite3 tool reading that
 * file, not from the program's own view.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "model/testkit/ProjectTestSupport.h"
#include "shotlist/MetadataCache.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using testsupport::AppHome;
using testsupport::RecordingServices;

std::u16string U16(const std::string& text) { return yulcore::ToUTF16(text); }

// Member order matters: app is built from home.package, so home must come first, and app is
// destroyed before undo, home and pump.
struct AppMetadata : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  cliptest::FreshUndo undo;
  std::unique_ptr<App> app = std::make_unique<App>(std::make_unique<RecordingServices>(home.package));
  std::string base = testkit::TempPath("metadata-shoots");
  void SetUp() override {
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    app->BaseFolder = U16(base);
    // What the start-up defines.
    ResetMetadataSchemasForTesting();
    // The reset comes first, so definitions left by an earlier test can't mix with these. TearDown
    // resets again, but only after Terminate, so the application shuts down with its schemas still
    // defined.
    InitializeMetadata();
  }
  void TearDown() override {
    app->Terminate();
    ResetMetadataSchemasForTesting();
  }

  // The clock moves while the worker is busy, as the program's does, so a
  // save that finds a clip's file held tries again on it instead of waiting
  // for good.
  void Settle() {
    // One stage can give work to another: functions run by RunPending may queue more for the
    // workers. Four rounds cover the chains used here; a longer one would need more. Both caches
    // are fetched anew each round because a project may open or close in between, and either may
    // be null.
    for (int round = 0; round < 4; ++round) {
      if (MetadataCache* index = app->GetMetadataCache()) index->WaitUntilIdle();
      if (ProjectCache* cache = ProjectCache::Get())
        projecttest::WaitForWorker(*cache, [this] { pump.Advance(1); });
      app->RunPending();
    }
  }
  // The name is set and committed before the clip joins the bin, so indexing starts from the final
  // name.
  CClipInfoPtr AddClip(int n, const std::u16string& name) {
    CClipInfoPtr clip = projecttest::FullClip(nullptr, n, 4096);
    clip->SetStatus(Placeholder, false);
    clip->SetClipName(name);
    clip->CommitChanges(false);
    EXPECT_GE(app->AddClipToProjectBin(clip), 0);
    return clip;
  }
  // Returns the tool's raw output, so two rows read as "2\n".
  std::string IndexRows(const std::string& project) {
    const std::string file = yulcore::ToUTF8(MetadataCache::GetIndexFolder()) + project + ".kvmdc";
    return testkit::RunTool("sqlite3 '" + file + "' 'SELECT count(*) FROM UIDTable;'");
  }
};

TEST_F(AppMetadata, WithoutAProjectEveryClipPassesAndNothingIsSearched) {
  const CClipInfoPtr clip = projecttest::FullClip(nullptr, 1, 4096);
  app->SearchText = u"anything";
  app->SearchMetadata(true);
  EXPECT_EQ(app->GetMetadataCache(), nullptr);
  EXPECT_TRUE(app->ClipPassesSearch(clip));
}

TEST_F(AppMetadata, AProjectsClipsAreIndexedSearchedAndFoundAgainAfterAReopen) {
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  Settle();
  const CClipInfoPtr twelve = AddClip(1, u"scene 12");
  const CClipInfoPtr other = AddClip(2, u"scene 13");
  Settle();
  ASSERT_NE(app->GetMetadataCache(), nullptr);
  // This settled value is the baseline for the suppressed update further down.
  EXPECT_EQ(twelve->GetSearchDBStatus(), 0);

  // The words are in the other order than in the name, so "scene 12" passes on both words, while
  // "scene 13" fails although it shares one.
  app->SearchText = u"12 scene";
  app->ApplySearchFilter();
  EXPECT_TRUE(app->ClipPassesSearch(twelve));
  EXPECT_FALSE(app->ClipPassesSearch(other));

  // While a screenplay import holds the search, nothing is searched.
  const std::int32_t searches = app->GetMetadataCache()->SearchesRun();
  app->SuspendSearch(true);
  app->SearchText = u"13";
  app->SearchMetadata(true);
  EXPECT_EQ(app->GetMetadataCache()->SearchesRun(), searches);
  app->SuspendSearch(false);
  // The text set during the suspension is still in place, so this call searches for 13, and the
  // clip that failed before now passes.
  app->SearchMetadata(false);
  EXPECT_TRUE(app->ClipPassesSearch(other));

  // Suppressed updates neither queue nor count; additions still do.
  app->SuspendMetadataCache(true);
  // There is no Settle before the checks: it would finish a wrongly queued update and hide it.
  app->UpdateClipInMetadataCache(twelve);
  EXPECT_EQ(twelve->GetSearchDBStatus(), 0);
  EXPECT_EQ(app->GetMetadataCache()->GetPending(), 0);
  app->SuspendMetadataCache(false);

  app->SearchText = u"";
  app->SearchMetadata(false);
  EXPECT_TRUE(app->ClipPassesSearch(other));
  EXPECT_TRUE(app->ClipPassesSearch(twelve));

  // Another project closes this one and its index.
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  EXPECT_EQ(IndexRows("Day1"), "2\n");
  ASSERT_TRUE(app->OpenProject(U16(day1)));
  Settle();
  ASSERT_NE(app->GetMetadataCache(), nullptr);
  EXPECT_EQ(app->GetMetadataCache()->GetPending(), 0);
  // Still one row for each clip: reopening hasn't indexed them a second time.
  EXPECT_EQ(IndexRows("Day1"), "2\n");
  app->SearchText = u"13";
  app->ApplySearchFilter();
  EXPECT_EQ(app->GetMetadataCache()->GetSearchText(), u"13");
}

}  // namespace
}  // namespace kelvra::ui

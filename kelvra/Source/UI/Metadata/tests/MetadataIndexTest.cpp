/*
 * Checks the metadata index end to end on real SQLite files. A test makes clips in memory, queues
 * them to a MetadataCache and waits until its worker is idle, then looks at the result through the
 * cache's search or by running the sqlite3 shell on the file. Calls meant for the owner's thread,
 * such as listener events, sit in the fixture's delayer until a test runs it. Every test begins
 * with an emptied preferences folder and freshly set up schemas.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBFoundation/ThreadedWorkQueue.h"
#include "MetadataDB.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "model/testkit/ClipTestSupport.h"
#include "shell/Dir.h"
#include "shotlist/MetadataCache.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/DefinitionFiles.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;
using cliptest::FreshUndo;
using cliptest::MakeClip;
using cliptest::TestHost;

// A column's key is the namespace followed by the prefixed property name, so the scene is this
// string plus "xmpDM:scene".
constexpr const char* kDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

std::string Prefs() { return yulcore::ToUTF8(yulcore::filesupport::Dir::PrefDir().FullPath()); }

// Asks the database code for the column name, so that the SQL in the tests follows the index's own
// naming rule.
std::string Column(const std::string& key) {
  return yulcore::ToUTF8(tagvault::MetadataDB::MakeIndexColumnName(yulcore::ToUTF16(key)));
}

// Keeps the events in the order they arrive, so a test can compare the whole sequence and notice a
// doubled start or end.
class Recorder : public MetadataCache::MetadataCacheListener {
 public:
  void IndexingStarted() override { events.push_back("started"); }
  void IndexingFinished() override { events.push_back("finished"); }
  std::vector<std::string> events;
};

class MetadataIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable must be set before Prefs() is called: the next line deletes whatever folder
    // Prefs() reports.
    setenv("KELVRA_PREFS_DIR", testkit::TempPath("index-prefs").c_str(), 1);
    fs::remove_all(Prefs());
    ResetMetadataSchemasForTesting();
    InitializeMetadata();
  }
  // Some tests register custom schemas, which outlive the test's own objects and would otherwise
  // add columns to the next test's tables.
  void TearDown() override { ResetMetadataSchemasForTesting(); }

  // A clip that is ready to be indexed. InitializeXMP comes before the fields are set; a clip
  // without XMP gets no row, as a test below shows. An empty `note` leaves the note unset.
  CClipInfoPtr Clip(const std::u16string& scene, const std::u16string& note = u"") {
    CClipInfoPtr clip = MakeClip(&host);
    clip->CreateGUID();
    clip->InitializeXMP(nullptr, "");
    clip->SetScene(scene);
    if (!note.empty()) clip->SetNote(note);
    clip->CommitChanges(false);
    return clip;
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. The cache is
  // returned even if opening failed.
  std::unique_ptr<MetadataCache> OpenCache(const std::u16string& project = u"Day 1") {
    auto cache = std::make_unique<MetadataCache>(&delayer);
    EXPECT_TRUE(cache->Open(project));
    return cache;
  }

  std::string File(const std::u16string& project = u"Day 1") {
    return yulcore::ToUTF8(MetadataCache::GetIndexFolder() + project + u".kvmdc");
  }

  // The statement stands in double quotes on the command line, so SQL passed here has to use
  // single quotes. The shell prints one line a row, with columns separated by "|".
  std::string Shell(const std::string& sql, const std::u16string& project = u"Day 1") {
    return testkit::RunTool("sqlite3 '" + File(project) + "' \"" + sql + "\"");
  }

  // Returns scenes, not clips: two found clips with the same scene count as one entry.
  std::set<std::u16string> Found(MetadataCache& cache, const std::vector<CClipInfoPtr>& clips) {
    std::set<std::u16string> found;
    for (const auto& clip : clips)
      if (cache.IsInSearchResults(clip->GetGUID())) found.insert(clip->GetScene());
    return found;
  }

  // Caches are locals of the test bodies and so are destroyed before these members, which matters
  // because each cache holds a pointer to `delayer`.
  TestHost host;
  FreshUndo undo;
  qd::ctrl::CallBackDelayer delayer{qd::ctrl::CallBackDelayer::Scheduling::kByOwner};
};

TEST_F(MetadataIndexTest, AFirstLoadWritesEveryRowAndAReloadQueuesNothing) {
  std::vector<CClipInfoPtr> clips;
  for (int i = 0; i < 200; ++i) clips.push_back(Clip(u"Scene " + yulcore::ToUTF16(std::to_string(i))));
  {
    auto cache = OpenCache();
    Recorder recorder;
    cache->AddListener(&recorder);
    // With indexing paused, all 200 clips are in the queue before the first is written. Otherwise
    // the worker could run dry in between and report more than one burst.
    cache->PauseIndexing();
    EXPECT_EQ(cache->QueueProjectClips(clips, false), 200);
    cache->ResumeIndexing();
    cache->WaitUntilIdle();
    // The listener's calls are posted to the delayer, so `events` is complete only after this.
    delayer.RunPending();
    // One burst: one start, one end.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "finished"}));
    // The recorder is declared after the cache and is destroyed before it, so it has to be taken
    // off the list first.
    cache->RemoveListener(&recorder);
  }
  // The cache is closed by now, so this checks what really reached the file.
  EXPECT_EQ(Shell("SELECT count(*) FROM UIDTable; PRAGMA integrity_check;"), "200\nok\n");
  // The two tables are tied together by rowid alone: UIDTable holds the clip's GUID and
  // StringTable the texts.
  EXPECT_EQ(Shell("SELECT " + Column(std::string(kDM) + "xmpDM:scene") +
                  " FROM StringTable s JOIN UIDTable u ON u.rowid = s.rowid WHERE u.UID = '" +
                  yulcore::ToUTF8(clips[7]->GetGUID()) + "';"),
            "Scene 7\n");
  // A status of 0 means that no update of the clip is outstanding.
  for (const auto& clip : clips) EXPECT_EQ(clip->GetSearchDBStatus(), 0);

  auto again = OpenCache();
  // A new cache on the same file must recognise each clip as unchanged from what is stored there.
  EXPECT_EQ(again->QueueProjectClips(clips, false), 0);
  EXPECT_EQ(again->GetPending(), 0);
}

TEST_F(MetadataIndexTest, AClipStoredWithAnUnfinishedUpdateIsWrittenAgain) {
  const CClipInfoPtr clip = Clip(u"Old");
  {
    auto cache = OpenCache();
    cache->QueueProjectClips({clip}, false);
    cache->WaitUntilIdle();
  }
  // Changed, but the program ended before the index caught up.
  clip->SetScene(u"New");
  clip->CommitChanges(false);
  // The raised count is what such an interrupted update leaves on the clip, and no cache is open
  // to bring it down.
  clip->AddToSearchDBStatus(1);
  {
    auto cache = OpenCache();
    EXPECT_EQ(cache->QueueProjectClips({clip}, true), 0);  // suppressed: only the count goes back
    EXPECT_EQ(clip->GetSearchDBStatus(), 0);
    // Raised again because the suppressed call has just reset it; the next call must find the clip
    // in its unfinished state.
    clip->AddToSearchDBStatus(1);
    EXPECT_EQ(cache->QueueProjectClips({clip}, false), 1);
    cache->WaitUntilIdle();
    EXPECT_EQ(clip->GetSearchDBStatus(), 0);
  }
  // A count of 1 shows that the old row was replaced and not joined by a second one. With a single
  // row, the plain column beside count(*) is that row's value.
  EXPECT_EQ(
      Shell("SELECT count(*) || ' ' || " + Column(std::string(kDM) + "xmpDM:scene") + " FROM StringTable;"),
      "1 New\n");
}

TEST_F(MetadataIndexTest, ProjectsOfOneNameShareTheFileAndKeepTheirRows) {
  const CClipInfoPtr first = Clip(u"From the first folder");
  const CClipInfoPtr second = Clip(u"From the second folder");
  // Each round opens and closes its own cache and queues only one clip. The second round must
  // leave the first clip's row alone although that clip is not in its list.
  for (const auto& clip : {first, second}) {
    auto cache = OpenCache(u"Shoot");
    cache->QueueProjectClips({clip}, false);
    cache->WaitUntilIdle();
  }
  EXPECT_EQ(Shell("SELECT count(*) FROM UIDTable;", u"Shoot"), "2\n");
  auto cache = OpenCache(u"Shoot");
  EXPECT_TRUE(cache->IsIndexed(first->GetGUID()));
  EXPECT_TRUE(cache->IsIndexed(second->GetGUID()));
}

// SQLite compares column names without regard to case, so "Scene" and "scene" would collide if
// they were used as they are. The test also keeps one cache open throughout, so the existing table
// has to be widened in place.
TEST_F(MetadataIndexTest, ACustomSchemaWidensTheTableAndCaseDifferingNamesEachGetAColumn) {
  const CClipInfoPtr clip = Clip(u"Kept");
  auto cache = OpenCache();
  cache->QueueProjectClips({clip}, false);
  cache->WaitUntilIdle();
  // Taken before the schema is registered; exactly two more columns are expected afterwards.
  const std::string before = Shell("SELECT count(*) FROM pragma_table_info('StringTable');");

  const std::string definition =
      "<?xml version='1.0' encoding='UTF-8'?><xmp_definitions>"
      "<xmp_schema prefix='crew' namespace='http://example.org/crew/' label='Crew'>"
      "<xmp_property name='Scene' category='external' label='Scene' type='text'/>"
      "<xmp_property name='scene' category='external' label='scene' type='text'/>"
      "</xmp_schema></xmp_definitions>";
  auto schemas = yulmetadata::ParseBufferAndRegisterDefinitions(definition.data(), definition.size());
  ASSERT_EQ(schemas.size(), 1u);
  std::set<yulmetadata::SchemaDefinitionPtr> added(schemas.begin(), schemas.end());
  RewriteCustomSchemas(added);

  const CClipInfoPtr other = Clip(u"Second");
  other->GetXMPMeta().SetProperty("http://example.org/crew/", "crew:Scene", "Upper");
  other->GetXMPMeta().SetProperty("http://example.org/crew/", "crew:scene", "lower");
  cache->InsertClip(other);
  cache->WaitUntilIdle();
  EXPECT_EQ(std::stoi(Shell("SELECT count(*) FROM pragma_table_info('StringTable');")),
            std::stoi(before) + 2);
  // A NULL in a || chain makes the whole result NULL, hence the coalesce for the two new columns,
  // which the older row never filled. The scene needs none, as both rows have one.
  EXPECT_EQ(Shell("SELECT coalesce(" + Column("http://example.org/crew/crew:Scene") +
                  ", 'null') || '|' || coalesce(" + Column("http://example.org/crew/crew:scene") +
                  ", 'null') || '|' || " + Column(std::string(kDM) + "xmpDM:scene") +
                  " FROM StringTable ORDER BY rowid;"),
            "null|null|Kept\nUpper|lower|Second\n");
  // The word stands only in one of the added columns, so a hit shows that those are searched as
  // well.
  ASSERT_TRUE(cache->Search(u"lower"));
  EXPECT_EQ(Found(*cache, {clip, other}), std::set<std::u16string>{u"Second"});
}

TEST_F(MetadataIndexTest, NoXMPNoRowAndMarkerCommentsJoinedWithSpaces) {
  // Has a GUID but no InitializeXMP call, which is the case that must not produce a row.
  const CClipInfoPtr bare = MakeClip(&host);
  bare->CreateGUID();
  const CClipInfoPtr marked = Clip(u"Marked");
  // Each non-empty comment is followed by a space and an empty one adds nothing, so the three
  // markers give "first third " with one space in the middle and one at the end. The brackets in
  // the query make the last space visible.
  marked->AddUserDefect(1 * CClipInfo::kTicksPerSecond, u"first");
  marked->AddUserDefect(2 * CClipInfo::kTicksPerSecond, u"");
  marked->AddUserDefect(3 * CClipInfo::kTicksPerSecond, u"third");
  auto cache = OpenCache();
  cache->QueueProjectClips({bare, marked}, false);
  cache->WaitUntilIdle();
  // One line of output proves two things: only one clip has a row, and its UID is that of the
  // marked clip, since the comparison prints 1.
  EXPECT_EQ(
      Shell("SELECT u.UID = '" + yulcore::ToUTF8(marked->GetGUID()) + "', '[' || s." +
            Column("Comment Markers") + " || ']' FROM UIDTable u JOIN StringTable s ON u.rowid = s.rowid;"),
      "1|[first third ]\n");
  // The clip without a row still counts as dealt with, so it is not left waiting for an update.
  EXPECT_EQ(bare->GetSearchDBStatus(), 0);
}

TEST_F(MetadataIndexTest, ADamagedFileIsMadeAgain) {
  // No cache has been opened in this test yet, so the folder may not exist.
  fs::create_directories(yulcore::ToUTF8(MetadataCache::GetIndexFolder()));
  {
    std::ofstream junk(File(), std::ios::binary);
    // A SQLite file begins with a fixed header string, so 4096 times "x" can't be opened as a
    // database.
    junk << std::string(4096, 'x');
  }
  const CClipInfoPtr clip = Clip(u"After the repair");
  auto cache = OpenCache();
  EXPECT_TRUE(cache->IsOpen());
  cache->QueueProjectClips({clip}, false);
  cache->WaitUntilIdle();
  // The repaired file has to be usable at once in the same session, for writing and for searching.
  ASSERT_TRUE(cache->ApplySearch(u"repair", {}, false));
  EXPECT_TRUE(cache->IsInSearchResults(clip->GetGUID()));
  EXPECT_EQ(Shell("PRAGMA integrity_check; SELECT count(*) FROM UIDTable;"), "ok\n1\n");
}

TEST_F(MetadataIndexTest, MoreSchemaPathsThanSQLiteTakesAreCutToItsLimit) {
  std::string definition =
      "<?xml version='1.0' encoding='UTF-8'?><xmp_definitions>"
      "<xmp_schema prefix='wide' namespace='http://example.org/wide/' label='Wide'>";
  // SQLite's default limit is 2000 columns a table, so 2100 properties go past it even before the
  // common schemas are counted.
  for (int i = 0; i < 2100; ++i)
    definition +=
        "<xmp_property name='p" + std::to_string(i) + "' category='external' label='P' type='text'/>";
  definition += "</xmp_schema></xmp_definitions>";
  auto schemas = yulmetadata::ParseBufferAndRegisterDefinitions(definition.data(), definition.size());
  std::set<yulmetadata::SchemaDefinitionPtr> added(schemas.begin(), schemas.end());
  RewriteCustomSchemas(added);
  bool truncated = false;
  const auto keys = MetadataCache::BuildColumnKeys(&truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(keys.size(), MetadataCache::kMaxColumns);
  // The marker comments are kept as the last key, so the cut falls on the schema paths before it.
  EXPECT_EQ(keys.back(), u"Comment Markers");

  const CClipInfoPtr clip = Clip(u"Wide");
  auto cache = OpenCache();
  cache->QueueProjectClips({clip}, false);
  cache->WaitUntilIdle();
  // Confirms with a real table that SQLite accepts this many columns and that a row can still be
  // written.
  EXPECT_EQ(Shell("SELECT count(*) FROM pragma_table_info('StringTable'); SELECT count(*) FROM UIDTable;"),
            std::to_string(MetadataCache::kMaxColumns) + "\n1\n");
}

// ---- the search ----

TEST_F(MetadataIndexTest, WordsInAnyOrderInsideWordsAndUnderscoreAsWritten) {
  const std::vector<CClipInfoPtr> clips = {Clip(u"scene 12", u"take 3"), Clip(u"scene 12", u"take 4"),
                                           Clip(u"shot_1"), Clip(u"shotx1")};
  auto cache = OpenCache();
  cache->QueueProjectClips(clips, false);
  cache->WaitUntilIdle();
  struct Case {
    std::u16string text;
    std::set<std::u16string> scenes;
  };
  // Words may come in any order and from different columns, as in "3 take 12", and may be parts of
  // words, as in "cen". In a LIKE pattern "_" stands for any one character, so "shot_1" would also
  // find "shotx1" if it were not escaped; "shot" rightly finds both.
  const Case cases[] = {
      {u"scene 12 take 3", {u"scene 12"}},
      {u"3 take 12", {u"scene 12"}},
      {u"cen", {u"scene 12"}},
      {u"shot_1", {u"shot_1"}},
      {u"shot", {u"shot_1", u"shotx1"}},
      {u"nothing", {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cache->ApplySearch(c.text, {}, false)) << yulcore::ToUTF8(c.text);
    // Found() won't do here, because two clips share the scene "scene 12"; the note is added to
    // tell them apart.
    std::set<std::u16string> found;
    for (const auto& clip : clips)
      if (cache->IsInSearchResults(clip->GetGUID())) found.insert(clip->GetScene() + u"/" + clip->GetNote());
    // A text with "take" in it is meant for the clip with the note "take 3" only. So "scene 12
    // take 3" wants one clip and "cen" wants both clips of scene 12.
    std::set<std::u16string> wanted;
    for (const auto& clip : clips)
      if (c.scenes.count(clip->GetScene()) &&
          (c.text.find(u"take") == std::u16string::npos || clip->GetNote() == u"take 3"))
        wanted.insert(clip->GetScene() + u"/" + clip->GetNote());
    EXPECT_EQ(found, wanted) << yulcore::ToUTF8(c.text);
  }
}

TEST_F(MetadataIndexTest, SearchRunsOnlyWhenTheTextChangesOrIsForced) {
  const CClipInfoPtr clip = Clip(u"scene 12");
  auto cache = OpenCache();
  cache->QueueProjectClips({clip}, false);
  cache->WaitUntilIdle();
  const std::u16string uid = clip->GetGUID();
  // Even a forced call runs no search while the text is empty.
  ASSERT_TRUE(cache->ApplySearch(u"", {}, true));  // the load's call: columns only
  EXPECT_EQ(cache->SearchesRun(), 0);
  EXPECT_TRUE(cache->Passes(u"", uid));
  ASSERT_TRUE(cache->ApplySearch(u"scene", {}, false));
  EXPECT_EQ(cache->SearchesRun(), 1);
  ASSERT_TRUE(cache->ApplySearch(u"scene", {}, false));
  EXPECT_EQ(cache->SearchesRun(), 1);
  // The text is the same as before, so only the force flag makes the count go up.
  ASSERT_TRUE(cache->ApplySearch(u"scene", {}, true));
  EXPECT_EQ(cache->SearchesRun(), 2);
  EXPECT_TRUE(cache->Passes(u"scene", uid));
  // One column that does not hold the word.
  ASSERT_TRUE(cache->ApplySearch(u"scene", {u"http://purl.org/dc/elements/1.1/dc:title"}, true));
  EXPECT_FALSE(cache->Passes(u"scene", uid));
  // The same word limited to the column that does hold it; together with the failing case above,
  // this shows that the column list is obeyed.
  ASSERT_TRUE(cache->ApplySearch(
      u"scene", {std::u16string(u"http://ns.adobe.com/xmp/1.0/DynamicMedia/xmpDM:scene")}, true));
  EXPECT_TRUE(cache->Passes(u"scene", uid));
  // Emptying the text clears without a search.
  ASSERT_TRUE(cache->ApplySearch(u"", {}, false));
  // Adds up as one for the new text, one for the forced repeat and one for each of the two column
  // choices. The repeat without force and the emptied text add none.
  EXPECT_EQ(cache->SearchesRun(), 4);
  EXPECT_EQ(cache->GetSearchText(), u"");
  // Having no search and having no hits are different: the result set is empty now, yet Passes
  // lets every clip through for an empty text.
  EXPECT_FALSE(cache->IsInSearchResults(uid));
  EXPECT_TRUE(cache->Passes(u"", uid));
}

TEST_F(MetadataIndexTest, AClipAddedDuringASearchShowsUntilTheNextSearch) {
  const CClipInfoPtr clip = Clip(u"scene 12");
  auto cache = OpenCache();
  cache->QueueProjectClips({clip}, false);
  cache->WaitUntilIdle();
  ASSERT_TRUE(cache->ApplySearch(u"scene", {}, false));
  const CClipInfoPtr added = Clip(u"unrelated");
  cache->InsertClip(added);
  // Asked before waiting for the worker, so the clip shows although no search has found it and its
  // text doesn't match.
  EXPECT_TRUE(cache->Passes(u"scene", added->GetGUID()));
  cache->WaitUntilIdle();
  // Forced because the text has not changed; the clip is now judged by its row and drops out.
  ASSERT_TRUE(cache->ApplySearch(u"scene", {}, true));
  EXPECT_FALSE(cache->Passes(u"scene", added->GetGUID()));
}

TEST_F(MetadataIndexTest, ASearchDuringABurstWaitsForTheRunningRequestOnly) {
  std::vector<CClipInfoPtr> clips;
  for (int i = 0; i < 400; ++i) clips.push_back(Clip(u"scene " + yulcore::ToUTF16(std::to_string(i))));
  auto cache = OpenCache();
  // The worker is held by a request of its own before the burst is queued,
  // however fast it would index: the whole burst is still queued when the
  // search runs.
  class Hold final : public KWB::ThreadedQueueRequest {
   public:
    // Execute blocks the worker until the promise is fulfilled, which makes the timing of this
    // test independent of the machine's speed.
    explicit Hold(std::shared_future<void> go) : go_(std::move(go)) {}
    void Execute() override { go_.wait(); }

   private:
    std::shared_future<void> go_;
  };
  std::promise<void> release;
  ASSERT_EQ(cache->GetWorkQueue()->QueueRequest(new Hold(release.get_future().share())), 0);
  cache->QueueProjectClips(clips, false);
  // The promise is fulfilled only further down, so a search that waited for the whole queue would
  // never return here.
  EXPECT_TRUE(cache->Search(u"scene"));
  // The burst goes on after the search.
  EXPECT_EQ(cache->GetPending(), 400);
  // Must come before WaitUntilIdle, which would otherwise wait for the blocked worker for ever.
  release.set_value();
  cache->WaitUntilIdle();
  ASSERT_TRUE(cache->ApplySearch(u"scene", {}, true));
  EXPECT_TRUE(cache->Passes(u"scene", clips.back()->GetGUID()));
}

TEST_F(MetadataIndexTest, ADeleteRemovesTheRowAndPostsItsSearchToTheOwnersQueue) {
  const CClipInfoPtr clip = Clip(u"scene 12");
  auto cache = OpenCache();
  int searches = 0;
  // Counts how often the owner is asked to search again after a delete.
  cache->SetDeleteHandler([&] { ++searches; });
  cache->QueueProjectClips({clip}, false);
  cache->WaitUntilIdle();
  // Gives the clip an outstanding update, which the delete has to settle too: the status is 0 at
  // the end.
  clip->AddToSearchDBStatus(1);
  cache->DeleteClip(clip);
  cache->WaitUntilIdle();
  EXPECT_EQ(searches, 0);  // not on the worker
  // The handler runs here, on the thread that empties the delayer, and not when the worker removes
  // the row.
  delayer.RunPending();
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(clip->GetSearchDBStatus(), 0);
  EXPECT_EQ(Shell("SELECT count(*) FROM UIDTable;"), "0\n");
}

TEST_F(MetadataIndexTest, ClosingDiscardsTheIndexsCallsOnly) {
  const CClipInfoPtr clip = Clip(u"scene 12");
  int others = 0;
  // A call from someone else in the same delayer, posted before the cache exists. It has to
  // survive when the cache withdraws its own.
  delayer.PostFunction([&] { ++others; });
  {
    auto cache = OpenCache();
    Recorder recorder;
    cache->AddListener(&recorder);
    cache->QueueProjectClips({clip}, false);
    cache->WaitUntilIdle();
    // The delayer has not been run yet, so the listener's calls are still waiting in it when the
    // cache stops.
    cache->Stop(false);
    cache->RemoveListener(&recorder);
  }
  // RunPending returns how many calls it ran: just the foreign one, with none left that could
  // reach the destroyed recorder.
  EXPECT_EQ(delayer.RunPending(), 1u);
  EXPECT_EQ(others, 1);
}

TEST_F(MetadataIndexTest, UIEditsDuringIndexingReadAConsistentCopy) {
  std::vector<CClipInfoPtr> clips;
  for (int i = 0; i < 20; ++i) clips.push_back(Clip(u"scene"));
  auto cache = OpenCache();
  cache->QueueProjectClips(clips, false);
  // Makes 200 updates of 20 clips while the worker may still be reading earlier states of the same
  // clips.
  for (int round = 0; round < 10; ++round) {
    for (const auto& clip : clips) {
      clip->SetScene(u"scene " + yulcore::ToUTF16(std::to_string(round)));
      clip->CommitChanges(false);
      // Raises the outstanding count before each update is handed over, as for any changed clip.
      clip->AddToSearchDBStatus(1);
      cache->UpdateClip(clip);
    }
    // The result is not checked, as it depends on how far the worker has got; the point is to
    // search while rows are being written.
    cache->ApplySearch(u"scene", {}, true);
  }
  cache->WaitUntilIdle();
  // The last round writes "scene 9". Each clip passes only if its newest text, and not one from an
  // earlier round, ended up in the index.
  ASSERT_TRUE(cache->ApplySearch(u"scene 9", {}, true));
  for (const auto& clip : clips) EXPECT_TRUE(cache->Passes(u"scene 9", clip->GetGUID()));
}

}  // namespace
}  // namespace kelvra::ui

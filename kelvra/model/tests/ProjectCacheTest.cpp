/*
 * Runs ProjectCache on real SQLite files and checks what reaches the disk, the listeners and the
 * clips. Adding a clip to a bin can queue a request; the cache's worker carries it out and posts
 * the result to a CallBackDelayer, whose RunPending hands it to the listeners. Settle does those
 * two steps in that order, so tests look at results after it or after Terminate. The stored state
 * is then read from outside with Sql, or by a second cache in ReadBack. Later tests damage the
 * file, fill the disk, kill the program and mount the file read-only.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "framework/ctrl/CallBackDelayer.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/SmallDisk.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace projecttest {
namespace {

using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;
using kelvra::testkit::TempPath;

using kelvra::testkit::Sql;

// Standard error is merged into the result, so a Python traceback shows up in the caller's
// comparison instead of getting lost.
std::string Python(const std::string& script) { return RunTool("python3 -c " + Quote(script) + " 2>&1"); }

// A cache on a database of its own, with a listener and the delayer the
// application would run at idle.
struct CacheFixture : ::testing::Test {
  StoreHost host;
  cliptest::FreshUndo undo;
  // Results wait here until a test calls RunPending, which keeps delivery on the test's own thread
  // and at a moment it picks.
  qd::ctrl::CallBackDelayer delayer{qd::ctrl::CallBackDelayer::Scheduling::kByOwner};
  RecordingListener listener;
  std::string path = TempPath("Day1.kvproj");

  // The write-ahead log and its shared-memory file go together with the database, since SQLite
  // could otherwise apply an old log to a new file. Tests that loop over cases call this again by
  // hand, because the framework runs it once per test; the cache of the round before must be gone
  // by then.
  void SetUp() override {
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path + end);
  }

  // The process-wide cache, which bins queue their clips on.
  std::unique_ptr<ProjectCache> Open(const std::string& file) {
    // Create sets up the process-wide instance and the unique_ptr takes it over, so the cache ends
    // with the test's scope. The listener and the delayer are fixture members and outlive it.
    ProjectCache::Create(&delayer);
    std::unique_ptr<ProjectCache> cache(ProjectCache::Get());
    cache->AddListener(&listener);
    EXPECT_EQ(cache->OpenDatabase(yulcore::ToUTF16(file)), 0);
    return cache;
  }
  // Waits for the worker and delivers what it posted.
  void Settle(ProjectCache& cache) {
    // The order matters: results are posted while the worker runs, so running the delayer first
    // would miss those that come later.
    WaitForWorker(cache);
    delayer.RunPending();
  }
  // The clips of the file's first bin, read through a new cache.
  std::vector<CClipInfoPtr> ReadBack(const std::string& file, CClipBin& bin) {
    // This cache is made directly and not through Create, so the process-wide one stays as it is.
    // The reader is declared before the cache and therefore outlives it.
    RecordingListener reader;
    auto cache = std::make_unique<ProjectCache>(&delayer);
    cache->AddListener(&reader);
    EXPECT_EQ(cache->OpenDatabase(yulcore::ToUTF16(file)), 0);
    cache->EnumClips(&bin);
    Settle(*cache);
    cache->RemoveListener(&reader);
    EXPECT_EQ(reader.enumerated.size(), 1u);
    // The expectation above does not stop the test, so a missing answer gives an empty list and
    // the caller's own size check fails instead of an index out of range.
    return reader.enumerated.empty() ? std::vector<CClipInfoPtr>{} : reader.enumerated[0].first;
  }
};

void ExpectSameParts(const StoredParts& a, const StoredParts& b) {
  EXPECT_EQ(a.row.clip_guid, b.row.clip_guid);
  EXPECT_EQ(a.row.clipname, b.row.clipname);
  EXPECT_EQ(a.row.filename, b.row.filename);
  EXPECT_EQ(a.row.filepath, b.row.filepath);
  EXPECT_EQ(a.row.status, b.row.status);
  EXPECT_EQ(a.row.duration, b.row.duration);
  EXPECT_EQ(a.row.file_count, b.row.file_count);
  EXPECT_EQ(a.row.sequence, b.row.sequence);
  EXPECT_EQ(a.packet, b.packet);
  EXPECT_EQ(a.history, b.history);
  // ASSERT leaves this helper alone, not the calling test. It guards the indexing below: with two
  // alerts against one, the loop would read past the end of b.
  ASSERT_EQ(a.alerts.size(), b.alerts.size());
  for (std::size_t i = 0; i < a.alerts.size(); ++i) {
    EXPECT_EQ(a.alerts[i].type, b.alerts[i].type);
    EXPECT_EQ(a.alerts[i].start_TC, b.alerts[i].start_TC);
    EXPECT_EQ(a.alerts[i].end_TC, b.alerts[i].end_TC);
    EXPECT_EQ(a.alerts[i].intensity, b.alerts[i].intensity);
  }
  ASSERT_EQ(a.markers.size(), b.markers.size());
  for (std::size_t i = 0; i < a.markers.size(); ++i) {
    EXPECT_EQ(a.markers[i].start_TC, b.markers[i].start_TC);
    EXPECT_EQ(a.markers[i].note, b.markers[i].note);
  }
  EXPECT_EQ(a.thumbnail, b.thumbnail);
}

// A bin finds the clips it holds, and only those, through every way in and
// out; a clip held twice is still found after one of its places goes.
TEST(ClipBin, FindsTheClipsItHoldsAndNoOther) {
  cliptest::FreshUndo undo;
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
  const CClipInfoPtr a = cliptest::MakeClip(), b = cliptest::MakeClip(), c = cliptest::MakeClip();
  EXPECT_FALSE(bin.FindClip(a.get()));
  // No cache is opened in this test; the tests that want a clip stored pass true as the second
  // argument.
  bin.AddClip(a, false, false);
  bin.AddClip(b, false, false);
  bin.AddClip(b, false, false);
  EXPECT_EQ(bin.FindClip(a.get()), a);
  EXPECT_EQ(bin.FindClip(b.get()), b);
  EXPECT_FALSE(bin.FindClip(c.get()));
  // The bin holds a, b, b. After one b goes, the other is at index 1, which is the place
  // RemoveClipAt empties next. A clip the bin does not hold gives -1.
  EXPECT_EQ(bin.RemoveClip(b), 1);
  EXPECT_EQ(bin.FindClip(b.get()), b);
  bin.RemoveClipAt(1);
  EXPECT_FALSE(bin.FindClip(b.get()));
  EXPECT_EQ(bin.RemoveClip(c), -1);
  bin.RemoveClipAt(0);
  EXPECT_FALSE(bin.FindClip(a.get()));
  EXPECT_EQ(bin.GetClipCount(), 0);
}

TEST_F(CacheFixture, ClipsComeBackWithEveryPartAndTheShellFindsTheFileSound) {
  auto cache = Open(path);
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{PROJECT}");
  cache->InsertBin(&bin);
  std::vector<StoredParts> written;
  for (int n = 0; n < 3; ++n) {
    CClipInfoPtr clip = FullClip(&host, n, 4096);
    bin.AddClip(clip, true, false);
    // The parts are noted down now, with the packet meant for saving, so that they can be compared
    // with what a new cache reads from the file.
    written.push_back(PartsOf(*clip, clip->GetXMPPacketForSave()));
  }
  cache->EnumBins(u"{PROJECT}");
  Settle(*cache);
  ASSERT_EQ(listener.inserted.size(), 3u);
  ASSERT_EQ(listener.bins.size(), 1u);
  ASSERT_EQ(listener.bins[0].size(), 1u);
  EXPECT_EQ(listener.bins[0][0].bin_guid, bin.GetBinRecord().bin_guid);
  EXPECT_EQ(listener.bins[0][0].name, u"Clips");
  EXPECT_TRUE(host.Failures().empty());
  // Read while the cache still has the file open; after Terminate the same query has to answer
  // differently.
  EXPECT_EQ(Sql(path, "PRAGMA journal_mode;"), "wal");
  cache->Terminate(true);

  // Closed, the file is an ordinary rollback-journal database again.
  EXPECT_EQ(Sql(path, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(Sql(path, "PRAGMA journal_mode;"), "delete");
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  // Three clips give three rows in each table that holds one row per clip, and 3 x 2 = 6 alerts in
  // m_defects. The last two numbers are the byte lengths of one stored history and one stored
  // thumbnail.
  EXPECT_EQ(
      Sql(path,
          "SELECT (SELECT count(*) FROM m_clips), (SELECT count(*) FROM m_xmpBlobs), (SELECT count(*) FROM "
          "m_audioHistories), (SELECT count(*) FROM m_thumbnails), (SELECT count(*) FROM m_defects), "
          "(SELECT count(*) FROM m_userDefects), (SELECT length(audio_hist) FROM m_audioHistories LIMIT 1), "
          "(SELECT length(thumbnail) FROM m_thumbnails LIMIT 1);"),
      "3|3|3|3|6|3|8224|9300");

  const std::vector<CClipInfoPtr> clips = ReadBack(path, bin);
  ASSERT_EQ(clips.size(), 3u);
  for (std::size_t i = 0; i < clips.size(); ++i) {
    // Pairing by index relies on the clips coming back in the order they were added. The packet
    // read from the file must equal the one prepared for saving.
    ExpectSameParts(written[i], PartsOf(*clips[i], clips[i]->GetXMPRecord().xmp_blob));
    EXPECT_EQ(clips[i]->GetXMPRecord().modified, "not-a-date-time");  // the media file is not there
  }
}

TEST_F(CacheFixture, ResultsReachTheListenersNewestFirstAndNoneAreKeptForLateOnes) {
  auto cache = Open(path);
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
  // Nobody listens: the result is dropped, not kept for a later listener.
  cache->RemoveListener(&listener);
  cache->EnumClips(&bin);
  Settle(*cache);
  EXPECT_EQ(delayer.PendingCount(), 0u);

  std::vector<std::string> order;
  RecordingListener first, second;
  first.name = "first";
  second.name = "second";
  // Both listeners write into one list, which makes the order between them visible.
  first.order = second.order = &order;
  cache->AddListener(&first);
  cache->AddListener(&second);
  // A listener added twice is told twice, so one result makes three entries.
  cache->AddListener(&first);
  cache->EnumClips(&bin);
  Settle(*cache);
  EXPECT_EQ(order, (std::vector<std::string>{"first:clips", "second:clips", "first:clips"}));
  EXPECT_TRUE(listener.enumerated.empty());
  // An empty bin still answers, with the bin.
  ASSERT_EQ(second.enumerated.size(), 1u);
  EXPECT_TRUE(second.enumerated[0].first.empty());
  EXPECT_EQ(second.enumerated[0].second, &bin);
  // These listeners are declared after the cache and are destroyed before it, so they have to be
  // taken off first or the cache would keep pointers to dead objects. The one added twice is
  // removed twice.
  cache->RemoveListener(&first);
  cache->RemoveListener(&first);
  cache->RemoveListener(&second);
}

TEST_F(CacheFixture, AnUpdateRewritesWhatChangedAndKeepsWhatTheClipNoLongerCarries) {
  auto cache = Open(path);
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
  CClipInfoPtr clip = FullClip(&host, 1);
  bin.AddClip(clip, true, false);
  Settle(*cache);
  const StoredParts before = PartsOf(*clip, clip->GetXMPPacketForSave());

  // Without alerts and comment markers their rows go; an invalid analysis
  // position and no thumbnail leave the stored history and thumbnail alone.
  clip->ClearAllDefects();
  clip->RemoveUserDefectAt(30 * kSecond, 12, false);
  clip->SetAnalysisPosition(yulmediatypes::kTime_Invalid);
  clip->ClearThumbnail();
  clip->SetNote(u"changed");
  clip->CommitChanges(false);
  // The mark has to be 0 here, or the 1 expected after the update would prove nothing.
  ASSERT_EQ(clip->GetMetadataSaved(), 0);
  cache->UpdateClip(clip);
  Settle(*cache);
  EXPECT_EQ(clip->GetMetadataSaved(), 1);
  // The update also refreshes the record the clip holds in memory, not just the row in the file.
  EXPECT_EQ(clip->GetXMPRecord().xmp_blob, clip->GetXMPPacketForSave());
  EXPECT_EQ(clip->GetXMPRecord().modified, "not-a-date-time");
  cache->Terminate(true);

  // Both alert and marker rows are gone, while the history and the thumbnail keep their one row
  // each. Their contents are compared with the earlier ones below.
  EXPECT_EQ(Sql(path,
                "SELECT (SELECT count(*) FROM m_defects), (SELECT count(*) FROM m_userDefects), "
                "(SELECT count(*) FROM m_audioHistories), (SELECT count(*) FROM m_thumbnails);"),
            "0|0|1|1");
  const std::vector<CClipInfoPtr> clips = ReadBack(path, bin);
  ASSERT_EQ(clips.size(), 1u);
  const StoredParts after = PartsOf(*clips[0], clips[0]->GetXMPRecord().xmp_blob);
  EXPECT_EQ(after.history, before.history);
  EXPECT_EQ(after.thumbnail, before.thumbnail);
  EXPECT_NE(after.packet, before.packet);
  EXPECT_NE(after.packet.find("changed"), std::string::npos);
}

TEST_F(CacheFixture, NewClipsWithoutHistoryOrThumbnailGetNoSuchRows) {
  auto cache = Open(path);
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
  CClipInfoPtr clip = FullClip(&host, 2);
  // The same two settings that leave stored rows alone in an update create no rows at all in an
  // insert. The result is one clip row and none in the other two tables, not rows with empty
  // blobs.
  clip->SetAnalysisPosition(yulmediatypes::kTime_Invalid);
  clip->ClearThumbnail();
  bin.AddClip(clip, true, false);
  Settle(*cache);
  cache->Terminate(true);
  EXPECT_EQ(Sql(path,
                "SELECT (SELECT count(*) FROM m_clips), (SELECT count(*) FROM m_audioHistories), "
                "(SELECT count(*) FROM m_thumbnails);"),
            "1|0|0");
}

TEST_F(CacheFixture, AbandonedRequestsWriteNothingWhileFinishedOnesRunToTheEnd) {
  for (const bool finish : {false, true}) {
    SCOPED_TRACE(finish);
    // Each round needs an empty file, or the clips of one round would be counted in the next.
    SetUp();
    auto cache = Open(path);
    CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
    // The worker starts none of them before the cache stops (a stop
    // overrides the pause).
    cache->GetWorkQueue()->Pause();
    for (int n = 0; n < 5; ++n) bin.AddClip(FullClip(&host, n), true, false);
    // The listener serves both rounds, so what it heard earlier is dropped before the count that
    // matters.
    listener.inserted.clear();
    cache->Terminate(finish);
    // Terminate has ended the worker by now, so this delivers whatever was posted up to the stop,
    // and the count below is final.
    delayer.RunPending();
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM m_clips;"), finish ? "5" : "0");
    // Abandoned requests post nothing; finished ones post before the
    // delayer is forgotten.
    EXPECT_EQ(listener.inserted.size(), finish ? 5u : 0u);
  }
}

TEST_F(CacheFixture, SaveWritesTheMetadataBeforeTheRowAndLeavesStoredClipsAlone) {
  auto cache = Open(path);
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
  CClipInfoPtr clip = FullClip(&host, 3);
  clip->SetStatus(5, false);  // offline: the write-back has no media to write into
  bin.AddClip(clip, true, false);
  Settle(*cache);
  // Being stored by the insert is not enough: the clip still asks for a save, because its metadata
  // has not been written back yet.
  ASSERT_TRUE(clip->NeedsSave());
  cache->SaveClip(clip);
  Settle(*cache);
  EXPECT_EQ(host.metadataSaves, 1);
  ASSERT_EQ(listener.metadataSaved.size(), 1u);
  EXPECT_EQ(clip->GetMetadataSaved(), 1);
  // Saved and stored, with a media file that did not change: nothing is queued.
  ASSERT_FALSE(clip->NeedsSave());
  ASSERT_FALSE(clip->NeedsMetadataSave());
  // With the queue paused a request would stay in it and be counted. Without the pause the worker
  // could take it before Pending is read, and the zero would prove nothing.
  cache->GetWorkQueue()->Pause();
  cache->SaveClip(clip);
  EXPECT_EQ(cache->GetWorkQueue()->Pending(), 0u);
  cache->GetWorkQueue()->Resume();
}

// The file refuses one table's writes, as a full disk would at that moment.
void RefuseWrites(const std::string& db, const std::string& table) {
  // The trigger fires before a row goes in and aborts the statement with a text that the failure
  // report can be searched for. The table has to exist already, so a cache must have opened the
  // file once. The final SELECT prints a word that shows the script ran to its end.
  EXPECT_EQ(Sql(db, "CREATE TRIGGER refuse BEFORE INSERT ON " + table +
                        " BEGIN SELECT RAISE(ABORT, 'disk refused'); END; SELECT 'made';"),
            "made");
}

TEST_F(CacheFixture, AClipLandsWholeOrNotAtAllAndAFailureIsReportedOnce) {
  {
    // Opening and closing the cache once creates the tables that the trigger needs.
    auto cache = Open(path);
    cache->Terminate(true);
  }
  RefuseWrites(path, "m_thumbnails");
  auto cache = Open(path);
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
  CClipInfoPtr clip = FullClip(&host, 4);
  bin.AddClip(clip, true, false);
  Settle(*cache);
  // The insert is reported to the listener as done, the failure once.
  EXPECT_EQ(listener.inserted.size(), 1u);
  ASSERT_EQ(host.Failures().size(), 1u);
  EXPECT_NE(host.Failures()[0].find("Shot 4"), std::string::npos);
  EXPECT_NE(host.Failures()[0].find("disk refused"), std::string::npos);
  // Only the thumbnail table refuses, yet the clip, packet, history and alert tables are empty
  // too: the parts of a clip are written in one transaction and roll back together.
  EXPECT_EQ(Sql(path,
                "SELECT (SELECT count(*) FROM m_clips), (SELECT count(*) FROM m_xmpBlobs), "
                "(SELECT count(*) FROM m_audioHistories), (SELECT count(*) FROM m_defects);"),
            "0|0|0|0");

  // An update that fails is no store either; the next one that lands writes
  // the clip whole, row included.
  clip->SetNote(u"later");
  clip->CommitChanges(false);
  cache->UpdateClip(clip);
  Settle(*cache);
  // The count runs over the whole test: one failure from the insert and one from this update. The
  // clip stays marked as not saved, so a later save still picks it up.
  EXPECT_EQ(host.Failures().size(), 2u);
  EXPECT_EQ(clip->GetMetadataSaved(), 0);
  EXPECT_TRUE(clip->NeedsMetadataSave());
  EXPECT_EQ(Sql(path, "SELECT count(*) FROM m_xmpBlobs;"), "0");
  EXPECT_EQ(Sql(path, "DROP TRIGGER refuse; SELECT 'gone';"), "gone");
  // The failed insert left no clip row, so this update has to add the row itself and not just
  // change the parts. One clip and one thumbnail show that it did.
  cache->UpdateClip(clip);
  Settle(*cache);
  EXPECT_EQ(clip->GetMetadataSaved(), 1);
  EXPECT_EQ(Sql(path, "SELECT (SELECT count(*) FROM m_clips), (SELECT count(*) FROM m_thumbnails);"), "1|1");
}

TEST_F(CacheFixture, AChangeDuringTheWriteKeepsTheClipUnstored) {
  auto cache = Open(path);
  CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
  CClipInfoPtr clip = FullClip(&host, 5);
  bin.AddClip(clip, true, false);
  Settle(*cache);
  // A request that runs right after the update copied the clip, as an edit
  // on the UI thread could.
  struct Edit : KWB::ThreadedQueueRequest {
    CClipInfoPtr clip;
    void Execute() override { clip->MarkModified(true); }
  };
  // The pause lets both requests line up before either runs, so the edit is sure to follow
  // directly after the update. Otherwise the worker could finish the update before the edit is
  // queued.
  cache->GetWorkQueue()->Pause();
  cache->UpdateClip(clip);
  clip->SetMetadataSaved(0);
  auto* edit = new Edit;
  edit->clip = clip;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> held(edit);
  // The stored mark is taken when the update copies the clip; the edit
  // after it wins.
  cache->GetWorkQueue()->QueueRequest(edit);
  cache->GetWorkQueue()->Resume();
  Settle(*cache);
  EXPECT_EQ(clip->GetMetadataSaved(), 0);
}

// Rows a damaged or foreign program could leave, made with Python's sqlite3.
struct Damage {
  const char* what;
  const char* python;  // run with `db` the connection and `g` the clip's GUID
};

// Alerts and comment markers, read for a whole bin at once, reach their own
// clips: clips with none, one or several, clips of equal sequence stored out
// of order, and two bins in one file.
TEST_F(CacheFixture, EachClipOfEachBinGetsItsOwnAlertsAndMarkers) {
  // Both bins belong to the same project, so clips can be told apart by their bin alone.
  CClipBin bins[2] = {CClipBin(yulcore::ToUTF16(TempPath("project")), u"{P}"),
                      CClipBin(yulcore::ToUTF16(TempPath("project")), u"{P}")};
  std::map<std::u16string, StoredParts> written;
  {
    auto cache = Open(path);
    for (int n = 0; n < 8; ++n) {
      CClipInfoPtr clip = FullClip(&host, n);
      // Of the eight clips, 1 and 5 have no alerts or markers, and 2 and 6 get three equal alerts
      // and a second marker. Even numbers go to the first bin and odd ones to the second, so each
      // bin mixes ordinary clips with special ones.
      if (n % 4 == 1) {
        // No alert or marker at all.
        clip = cliptest::MakeClip(&host);
        clip->CreateGUID();
      } else if (n % 4 == 2) {
        tagvault::DefectsTblStruct extra;
        extra.type = 5;
        extra.start_TC = 40 * kSecond + n;
        extra.end_TC = extra.start_TC + kSecond;
        extra.intensity = 0.75;
        clip->LoadDefectRows(std::vector<tagvault::DefectsTblStruct>(3, extra));
        clip->AddUserDefect(50 * kSecond, u"second note " + yulcore::ToUTF16(std::to_string(n)));
      }
      // Clips 0 to 3 get sequence 100 and clips 4 to 7 get 90, so the clips added last must be
      // read first. In the first bin that puts 4 and 6 ahead of 0 and 2.
      clip->SetSequence(static_cast<float>(100 - 10 * (n / 4)));  // shared, later ones first
      clip->FillClipsTblStruct();
      bins[n % 2].AddClip(clip, true, false);
      // The GUID is the key, because reading order differs from adding order here and an index
      // would pair the wrong clips.
      written[clip->GetGUID()] = PartsOf(*clip, clip->GetXMPPacketForSave());
    }
    Settle(*cache);
    cache->Terminate(true);
  }
  for (CClipBin& bin : bins) {
    const std::vector<CClipInfoPtr> clips = ReadBack(path, bin);
    ASSERT_EQ(clips.size(), 4u);
    for (std::size_t i = 0; i < clips.size(); ++i) {
      SCOPED_TRACE(yulcore::ToUTF8(clips[i]->GetGUID()));
      if (i > 0) {
        // Equal neighbours are allowed, since clips share sequence numbers; their order among
        // themselves is left open.
        EXPECT_LE(clips[i - 1]->GetSequence(), clips[i]->GetSequence()) << "in sequence order";
      }
      ASSERT_EQ(written.count(clips[i]->GetGUID()), 1u);
      ExpectSameParts(written[clips[i]->GetGUID()], PartsOf(*clips[i], clips[i]->GetXMPRecord().xmp_blob));
    }
  }
  EXPECT_TRUE(host.Failures().empty());
}

TEST_F(CacheFixture, DamagedPartsAreLeftEmptyAndReportedAndEveryClipIsKept) {
  // A good history is 8224 bytes long, as the first cache test shows, so 100 bytes are too few and
  // 9000 too many. In the stride case 0xfffffff0 reads as -16 when taken as a signed 32-bit
  // number. The last two cases rename a table, so the read fails for the whole bin and not for one
  // clip.
  const Damage cases[] = {
      {"short history",
       "db.execute('UPDATE m_audioHistories SET audio_hist=zeroblob(100) WHERE clip_guid=?',(g,))"},
      {"long history",
       "db.execute('UPDATE m_audioHistories SET audio_hist=zeroblob(9000) WHERE clip_guid=?',(g,))"},
      {"thumbnail shorter than its record",
       "db.execute('UPDATE m_thumbnails SET thumbnail=zeroblob(10) WHERE clip_guid=?',(g,))"},
      {"thumbnail whose rows overflow",
       "db.execute('UPDATE m_thumbnails SET thumbnail=? WHERE clip_guid=?',"
       "(struct.pack('<4I',64,0x7fffffff,0x7fffffff,0)+bytes(68)+bytes(16),g))"},
      {"thumbnail with a negative stride",
       "db.execute('UPDATE m_thumbnails SET thumbnail=? WHERE clip_guid=?',"
       "(struct.pack('<3I',64,36,0xfffffff0)+bytes(72)+bytes(100),g))"},
      {"thumbnail missing its last row",
       "db.execute('UPDATE m_thumbnails SET thumbnail=substr(thumbnail,1,length(thumbnail)-256) WHERE "
       "clip_guid=?',(g,))"},
      {"alerts unreadable", "db.execute('ALTER TABLE m_defects RENAME TO m_defects_gone')"},
      {"comment markers unreadable", "db.execute('ALTER TABLE m_userDefects RENAME TO m_userDefects_gone')"},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.what);
    SetUp();
    // The host is shared by all cases, and the check below expects exactly one failure for each.
    host.failures.clear();
    CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
    std::vector<StoredParts> written;
    {
      auto cache = Open(path);
      for (int n = 0; n < 5; ++n) {
        CClipInfoPtr clip = FullClip(&host, n);
        bin.AddClip(clip, true, false);
        written.push_back(PartsOf(*clip, clip->GetXMPPacketForSave()));
      }
      Settle(*cache);
      cache->Terminate(true);
    }
    const std::string third = yulcore::ToUTF8(written[2].row.clip_guid);
    // The word is printed after the commit, so any error on the way gives a different output and
    // stops the test before it reads an undamaged file.
    const std::string out = Python("import sqlite3,struct\ndb=sqlite3.connect(" + Quote(path) + ")\ng='" +
                                   third + "'\n" + damage.python + "\ndb.commit()\nprint('damaged')");
    ASSERT_EQ(out, "damaged\n");
    const std::vector<CClipInfoPtr> clips = ReadBack(path, bin);
    ASSERT_EQ(clips.size(), 5u);
    // One report is expected even where a missing table costs all five clips their alerts or
    // markers, because those are read once for the bin.
    ASSERT_EQ(host.Failures().size(), 1u);
    for (int n = 0; n < 5; ++n) {
      const StoredParts read = PartsOf(*clips[n], clips[n]->GetXMPRecord().xmp_blob);
      EXPECT_EQ(read.row.clip_guid, written[n].row.clip_guid);
      EXPECT_EQ(read.packet, written[n].packet);
    }
    // The damaged part is empty; what else the clip had is there.
    const StoredParts read = PartsOf(*clips[2], clips[2]->GetXMPRecord().xmp_blob);
    const std::string what = damage.what;
    // The expectations are chosen by words in the case's label. A new case needs "history",
    // "thumbnail" or "alerts" in its label; anything else is checked as damaged comment markers.
    if (what.find("history") != std::string::npos) {
      // A damaged history comes back as a full-sized block of zeros, not as an empty vector,
      // unlike the thumbnail.
      EXPECT_EQ(read.history, std::vector<std::uint8_t>(kelvra::ui::ClipAudioHistory::kBytes, 0));
      EXPECT_EQ(read.thumbnail, written[2].thumbnail);
    } else if (what.find("thumbnail") != std::string::npos) {
      EXPECT_TRUE(read.thumbnail.empty());
      EXPECT_EQ(read.history, written[2].history);
    } else if (what.find("alerts") != std::string::npos) {
      EXPECT_TRUE(read.alerts.empty());
      EXPECT_EQ(read.markers.size(), 1u);
    } else {
      EXPECT_TRUE(read.markers.empty());
      EXPECT_EQ(read.alerts.size(), 2u);
    }
  }
}

// A file of its own in a child process, which ends without returning.
template <class Child>
int RunChild(Child child) {
  // The parent gets the process id back and has to wait for it. The child leaves through _exit, so
  // it does not go on with the remaining tests or run the parent's exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // This code stays if the callable throws, so an exception in the child is seen as a failure by
    // the parent.
    int code = 1;
    try {
      code = child();
    } catch (...) {
    }
    // _exit does not flush stdio buffers, so output still held in them would be lost without this.
    std::fflush(nullptr);
    ::_exit(code);
  }
  return pid;
}

TEST_F(CacheFixture, AFullDiskLeavesWholeClipsAndASoundFile) {
  {
    // The cache makes the tables and is closed again before the fork. A forked child gets just the
    // calling thread, so a cache still open would be there without its worker.
    auto cache = Open(path);
    cache->Terminate(true);
  }
  const std::string report = TempPath("full.txt");
  const int pid = RunChild([&] {
    // The process may grow no file past 400 KB: the project's log fills up
    // within a few dozen clips.
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit counts per file and holds for the child alone; the parent reads the database
    // afterwards without it.
    const rlimit limit{400 * 1024, 400 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child builds its own host, delayer and cache, since what it changes in its copy of the
    // fixture is not seen by the parent.
    StoreHost childHost;
    qd::ctrl::CallBackDelayer childDelayer(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
    ProjectCache::Create(&childDelayer);
    ProjectCache& cache = *ProjectCache::Get();
    if (cache.OpenDatabase(yulcore::ToUTF16(path)) != 0) return 2;
    CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
    for (int n = 0; n < 60; ++n) bin.AddClip(FullClip(&childHost, n), true, false);
    WaitForWorker(cache);
    cache.Terminate(true);
    // The number of failures goes through a file, because the child's memory is gone when it ends.
    std::ofstream(report) << childHost.Failures().size();
    return 0;
  });
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const int failures = std::stoi(kelvra::testkit::ReadFile(report));
  // Some clips must fail and some must land, or the test would not have met a disk that fills up
  // part-way.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, 60);
  EXPECT_EQ(Sql(path, "PRAGMA integrity_check;"), "ok");
  // Every clip the file holds is whole.
  const std::string parts =
      "SELECT count(*) FROM m_clips c WHERE (SELECT count(*) FROM m_xmpBlobs x WHERE "
      "x.clip_guid=c.clip_guid)=1 AND "
      "(SELECT count(*) FROM m_audioHistories a WHERE a.clip_guid=c.clip_guid)=1 AND (SELECT count(*) FROM "
      "m_thumbnails t WHERE t.clip_guid=c.clip_guid)=1 AND (SELECT count(*) FROM m_defects d WHERE "
      "d.clip_guid=c.clip_guid)=2 AND (SELECT count(*) FROM m_userDefects u WHERE "
      "u.clip_guid=c.clip_guid)=1;";
  const std::string clips = Sql(path, "SELECT count(*) FROM m_clips;");
  EXPECT_EQ(Sql(path, parts), clips);
  // A clip is either stored or reported once. With 20 failures, for example, 40 rows must be
  // there.
  EXPECT_EQ(std::stoi(clips), 60 - failures);
  // The parts tables hold as many rows as there are clips, so no part is left over from a clip
  // that failed.
  EXPECT_EQ(Sql(path, "SELECT (SELECT count(*) FROM m_xmpBlobs), (SELECT count(*) FROM m_thumbnails);"),
            clips + "|" + clips);
}

TEST_F(CacheFixture, AKilledProgramLeavesASoundFileWithEveryCommittedClip) {
  {
    auto cache = Open(path);
    cache->Terminate(true);
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int pid = RunChild([&] {
    ::close(pipeEnds[0]);
    // Every clip the listener hears of has been committed.
    struct Reporter : ProjectCache::ProjectListener {
      int fd;
      void BinsEnumerated(std::vector<tagvault::BinsTblStruct>) override {}
      void ClipsEnumerated(std::vector<CClipInfoPtr>, CClipBin*) override {}
      void ClipMetadataSaved(CClipInfoPtr) override {}
      void ClipInserted(CClipInfoPtr clip) override {
        // A write this short goes into a pipe in one piece, so a kill leaves no half line for the
        // parent to read.
        const std::string line = yulcore::ToUTF8(clip->GetGUID()) + "\n";
        if (::write(fd, line.data(), line.size()) < 0) ::_exit(3);
      }
    } reporter;
    reporter.fd = pipeEnds[1];
    StoreHost childHost;
    qd::ctrl::CallBackDelayer childDelayer(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
    ProjectCache::Create(&childDelayer);
    ProjectCache& cache = *ProjectCache::Get();
    cache.AddListener(&reporter);
    if (cache.OpenDatabase(yulcore::ToUTF16(path)) != 0) return 2;
    CClipBin bin(yulcore::ToUTF16(TempPath("project")), u"{P}");
    // Ten times more clips than the parent waits for, so the kill is meant to hit while work is
    // still going on. Running the delayer after each one sends the reports out early.
    for (int n = 0; n < 10000; ++n) {
      bin.AddClip(FullClip(&childHost, n), true, false);
      childDelayer.RunPending();
    }
    // The child does not end by itself, which is why the parent can insist that a signal ended it.
    for (;;) {
      WaitForWorker(cache);
      childDelayer.RunPending();
    }
  });
  ::close(pipeEnds[1]);
  // Kills and collects the child if an assertion leaves the test early. After the normal wait the
  // pid is set to 0, because the system may give that number to another process.
  struct Reap {
    int pid;
    ~Reap() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  // Kill it once 1,000 clips are known to have landed.
  std::string heard;
  char buffer[4096];
  std::size_t lines = 0;
  while (lines < 1000) {
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    // The parent has closed its own writing end, so a child that ends too soon gives a read of 0
    // and fails here instead of blocking.
    ASSERT_GT(got, 0);
    heard.append(buffer, static_cast<std::size_t>(got));
    // A read can stop in the middle of a line, so line feeds are counted over everything heard so
    // far.
    lines = static_cast<std::size_t>(std::count(heard.begin(), heard.end(), '\n'));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  reap.pid = 0;
  ASSERT_TRUE(WIFSIGNALED(status));
  // Lines written before the kill are still in the pipe and count as promises too. The loop ends
  // because no process holds the writing end any longer.
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) heard.append(buffer, got);
  ::close(pipeEnds[0]);

  EXPECT_EQ(Sql(path, "PRAGMA integrity_check;"), "ok");
  std::set<std::string> stored;
  // The joins leave out a clip that lacks its packet or its thumbnail, so such a clip is missing
  // from the set.
  std::istringstream rows(Sql(path,
                              "SELECT c.clip_guid FROM m_clips c JOIN m_xmpBlobs x USING (clip_guid) JOIN "
                              "m_thumbnails t USING (clip_guid);"));
  for (std::string guid; std::getline(rows, guid);) stored.insert(guid);
  std::istringstream committed(heard);
  std::size_t checked = 0;
  for (std::string guid; std::getline(committed, guid); ++checked)
    EXPECT_TRUE(stored.count(guid) == 1) << guid;
  EXPECT_GE(checked, 1000u);
  // The file may hold clips whose report was not sent before the kill, but those must be whole as
  // well: the plain count equals the joined one.
  EXPECT_EQ(Sql(path, "SELECT count(*) FROM m_clips;"), std::to_string(stored.size()));
}

TEST_F(CacheFixture, AReadOnlyProjectOpensAndRefusesEachWriteOnce) {
  kelvra::testkit::SmallDisk disk(16);
  if (!disk.Ready()) GTEST_SKIP() << disk.Why();
  const std::string file = disk.Path() + "/Day1.kvproj";
  CClipBin bin(yulcore::ToUTF16(disk.Path()), u"{P}");
  {
    auto cache = Open(file);
    for (int n = 0; n < 3; ++n) bin.AddClip(FullClip(&host, n), true, false);
    Settle(*cache);
    cache->Terminate(true);
  }
  // Taken after the cache has closed, when the log has been folded back in, so the file alone can
  // be compared byte for byte at the end.
  const std::vector<std::uint8_t> before = kelvra::testkit::ReadBytes(file);
  ASSERT_TRUE(kelvra::testkit::RunCommand("mount -o remount,ro " + Quote(disk.Path())));
  const std::vector<CClipInfoPtr> clips = ReadBack(file, bin);
  EXPECT_EQ(clips.size(), 3u);
  EXPECT_TRUE(host.Failures().empty());

  listener.inserted.clear();
  auto cache = Open(file);
  CClipInfoPtr added = FullClip(&host, 9);
  bin.AddClip(added, true, false);
  cache->UpdateClip(clips[0]);
  Settle(*cache);
  EXPECT_EQ(listener.inserted.size(), 1u);
  // One failure for the added clip and one for the update. The listener still hears of the insert,
  // so the host's report is what tells that it failed.
  EXPECT_EQ(host.Failures().size(), 2u);
  EXPECT_NE(clips[0]->GetMetadataSaved(), 1);
  cache->Terminate(true);
  EXPECT_EQ(kelvra::testkit::ReadBytes(file), before);
  kelvra::testkit::RunCommand("mount -o remount,rw " + Quote(disk.Path()));
}

}  // namespace
}  // namespace projecttest

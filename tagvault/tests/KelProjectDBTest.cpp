/*
 * Tests the project database class against real files, from a new file's schema through row round
 * trips, removals, refused opens, index repair, write-ahead logging and mapped reads. What the
 * class writes is cross-checked with the sqlite3 shell, and a file that must stay untouched is
 * compared byte for byte. Most checks through the shell or on bytes come after Terminate, when the
 * connection no longer holds the file; the logging tests look in while it is still open on
 * purpose. The helpers at the top build rows whose contents expose mixed-up columns, and later
 * ones build damaged files by editing the schema table or the header.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "KelProjectDB.h"
#include "SQLFunctions.h"
#include "TestSupport.h"
#include "testing/Tools.h"

namespace tagvault {
namespace {

using test::FreshPath;
using test::ReadFileBytes;
using test::Shell;
using test::U16;

// Texts that break naive SQL and naive encodings.
const std::u16string kAwkward = u"Take 'one'; DROP TABLE m_clips; -- \"\u00e9t\u00e9\" \u4e2d\U0001F3AC";

// Builds a clip whose values betray a mistake in binding or reading: the small integers from
// status to file_count all differ, so two swapped columns show up. duration, frame_dur and
// filesize need more than 32 bits, and start_TC and end_TC sit at the two ends of the 64-bit
// range. The guid also goes into shot_guid and clipname, so rows of different clips cannot pass
// for one another.
ClipsTblStruct MakeClip(const std::u16string& guid, const std::u16string& bin, double sequence) {
  ClipsTblStruct c;
  c.clip_guid = guid;
  c.bin_guid = bin;
  c.shot_guid = u"shot-" + guid;
  c.status = 3;
  c.save_state = 2;
  c.rel_path = 1;
  c.srch_status = 4;
  c.locate = 5;
  c.discont = 6;
  c.del_scene = 7;
  c.script_based = 8;
  c.file_count = 9;
  c.format = -1;
  c.duration = 254016000000LL * 3600;
  c.position = -2;
  c.frame_dur = 8475667200;
  c.filesize = 5'000'000'000LL;
  c.analysis_pos = 11;
  c.base_TC = 762048000000LL;
  c.inPt_TC = -1;
  c.outPt_TC = -1;
  c.start_TC = INT64_MIN;
  c.end_TC = INT64_MAX;
  c.clipname = kAwkward + guid;
  c.filename = u"O'Brien.avi";
  c.rootname = u"O'Brien";
  c.fileext = u"avi";
  c.filepath = u"/media/card 1/\u00c9t\u00e9/O'Brien.avi";
  c.sequence = sequence;
  c.aspect_rat = 16.0 / 9.0;
  return c;
}

// An audio history has one valid length, kAudioHistoryBlobSize, which the shell reports below as
// 8224 bytes; rows of 100 or 8225 bytes are refused when read.
std::string AudioBytes(char fill) { return std::string(kAudioHistoryBlobSize, fill); }

// Lays out a thumbnail as the store expects it: a fixed record whose first three 32-bit words are
// width, height and stride, then height times stride pixel bytes. For 4, 3 and 16 that makes 48
// bytes after the record. The reader checks the blob's length against these words, so a change to
// the layout has to be made here as well.
std::string ThumbnailBytes(int32_t width, int32_t height, int32_t stride) {
  std::string bytes(kThumbnailRecordSize, '\0');
  // Writes the word byte by byte, lowest byte first, so the result does not depend on the byte
  // order of the machine that runs the test.
  auto put = [&](int word, int32_t v) {
    for (int k = 0; k < 4; ++k) bytes[word * 4 + k] = static_cast<char>((uint32_t(v) >> (8 * k)) & 0xFF);
  };
  put(0, width);
  put(1, height);
  put(2, stride);
  // Multiplying by 7 before cutting to a byte gives a pattern that repeats only after 256 bytes,
  // so pixels that come back shifted or out of place do not compare equal.
  for (int64_t i = 0; i < int64_t(height) * stride; ++i) bytes.push_back(static_cast<char>(i * 7));
  return bytes;
}

// Compares column by column so that a failure names the field. A column added to the clip table
// needs a line here and a telling value in MakeClip, or nothing tests it. The two doubles are
// compared exactly, which holds because SQLite keeps REAL values as 8-byte floating point.
void ExpectSameClip(const ClipsTblStruct& a, const ClipsTblStruct& b) {
  EXPECT_EQ(a.clip_guid, b.clip_guid);
  EXPECT_EQ(a.bin_guid, b.bin_guid);
  EXPECT_EQ(a.shot_guid, b.shot_guid);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.save_state, b.save_state);
  EXPECT_EQ(a.rel_path, b.rel_path);
  EXPECT_EQ(a.srch_status, b.srch_status);
  EXPECT_EQ(a.locate, b.locate);
  EXPECT_EQ(a.discont, b.discont);
  EXPECT_EQ(a.del_scene, b.del_scene);
  EXPECT_EQ(a.script_based, b.script_based);
  EXPECT_EQ(a.file_count, b.file_count);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.duration, b.duration);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.frame_dur, b.frame_dur);
  EXPECT_EQ(a.filesize, b.filesize);
  EXPECT_EQ(a.analysis_pos, b.analysis_pos);
  EXPECT_EQ(a.base_TC, b.base_TC);
  EXPECT_EQ(a.inPt_TC, b.inPt_TC);
  EXPECT_EQ(a.outPt_TC, b.outPt_TC);
  EXPECT_EQ(a.start_TC, b.start_TC);
  EXPECT_EQ(a.end_TC, b.end_TC);
  EXPECT_EQ(a.clipname, b.clipname);
  EXPECT_EQ(a.filename, b.filename);
  EXPECT_EQ(a.rootname, b.rootname);
  EXPECT_EQ(a.fileext, b.fileext);
  EXPECT_EQ(a.filepath, b.filepath);
  EXPECT_EQ(a.sequence, b.sequence);
  EXPECT_EQ(a.aspect_rat, b.aspect_rat);
}

// Checks the three parts of the error state together. The state outlives later successful calls
// until the next open, so a match proves a fresh failure only if the object held no error, or a
// different one, before the call under test.
void ExpectError(const KelProjectDB& db, int sqliteCode) {
  long code = 0;
  int sqlite = 0;
  std::u16string message;
  db.GetDBErrorCode(code);
  db.GetSQLiteErrorCode(sqlite);
  db.GetDBErrorString(message);
  EXPECT_EQ(code, kDBErrorSQLite);
  EXPECT_EQ(sqlite, sqliteCode);
  EXPECT_FALSE(message.empty());
}

// Both values start at -1, so a getter that leaves its argument alone fails the check instead of
// passing as zero.
void ExpectNoError(const KelProjectDB& db) {
  long code = -1;
  int sqlite = -1;
  db.GetDBErrorCode(code);
  db.GetSQLiteErrorCode(sqlite);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sqlite, 0);
}

// Compares the stored CREATE statements word for word, in rowid order, which is the order the
// tables were created in. A changed type, column or order therefore fails here, even where the
// class would still read its own files.
TEST(KelProjectDBTest, NewFileHasExactlyTheNineTablesInOrder) {
  const auto path = FreshPath("new.kvproj");
  KelProjectDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  ExpectNoError(db);
  db.Terminate();

  EXPECT_EQ(
      Shell(path, "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid;"),
      "CREATE TABLE m_project (proj_guid TEXT PRIMARY KEY, version TEXT, name TEXT, director TEXT, "
      "direct_photo TEXT, client TEXT, copyright TEXT, clip_count INTEGER)\n"
      "CREATE TABLE m_bins (bin_guid TEXT PRIMARY KEY, proj_guid TEXT, name TEXT, desc TEXT)\n"
      "CREATE TABLE m_clips (clip_guid TEXT PRIMARY KEY, bin_guid TEXT, shot_guid TEXT, status INTEGER, "
      "save_state INTEGER, rel_path INTEGER, srch_status INTEGER, locate INTEGER, discont INTEGER, "
      "del_scene INTEGER, script_based INTEGER, file_count INTEGER, format INTEGER, duration INTEGER, "
      "position INTEGER, frame_dur INTEGER, filesize INTEGER, analysis_pos INTEGER, base_TC INTEGER, "
      "inPt_TC INTEGER, outPt_TC INTEGER, start_TC INTEGER, end_TC INTEGER, clipname TEXT, filename TEXT, "
      "rootname TEXT, fileext TEXT, filepath TEXT, sequence REAL, aspect_rat REAL)\n"
      "CREATE TABLE m_xmpBlobs (clip_guid TEXT PRIMARY KEY, modified TEXT, xmp_blob BLOB)\n"
      "CREATE TABLE m_audioHistories (clip_guid TEXT PRIMARY KEY, audio_hist BLOB)\n"
      "CREATE TABLE m_thumbnails (clip_guid TEXT PRIMARY KEY, thumbnail BLOB)\n"
      "CREATE TABLE m_defects (defect_id INTEGER PRIMARY KEY, clip_guid TEXT, type INTEGER, "
      "start_TC INTEGER, end_TC INTEGER, intensity REAL)\n"
      "CREATE TABLE m_userDefects (user_def_id INTEGER PRIMARY KEY, clip_guid TEXT, start_TC INTEGER, "
      "end_TC INTEGER, note TEXT)\n"
      "CREATE TABLE m_subclips (subclip_id INTEGER PRIMARY KEY, clip_guid TEXT, name TEXT, inPt_TC INTEGER, "
      "outPt_TC INTEGER, start_TC INTEGER, end_TC INTEGER, startOff_TC INTEGER, endOff_TC INTEGER)\n");
  // Column order as the shell sees it, independent of the statement text.
  EXPECT_EQ(
      Shell(path, "SELECT group_concat(name, ',') FROM pragma_table_info('m_clips');"),
      "clip_guid,bin_guid,shot_guid,status,save_state,rel_path,srch_status,locate,discont,del_scene,"
      "script_based,file_count,format,duration,position,frame_dur,filesize,analysis_pos,base_TC,inPt_TC,"
      "outPt_TC,start_TC,end_TC,clipname,filename,rootname,fileext,filepath,sequence,aspect_rat\n");
  // The shell reads the encoding and page size from the file itself. The logging test below builds
  // its size limit on the same 2048-byte pages.
  EXPECT_EQ(Shell(path, "PRAGMA encoding; PRAGMA page_size; PRAGMA integrity_check;"),
            "UTF-16le\n2048\nok\n");
  EXPECT_TRUE(KelProjectDB::IsDatabaseFile(U16(path)));

  // Opening it again creates nothing.
  const std::string before = ReadFileBytes(path);
  ASSERT_TRUE(db.Initialize(U16(path)));
  db.Terminate();
  EXPECT_EQ(ReadFileBytes(path), before);
}

// Gives each test an open, empty project in a file of its own, as GoogleTest constructs the
// fixture anew every time. Tests that look at the file through the shell or compare its bytes call
// Terminate first, and reopen with Initialize if they go on.
class ProjectFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = FreshPath("project.kvproj");
    ASSERT_TRUE(db.Initialize(U16(path)));
    ASSERT_TRUE(db.SetSynchronousMode(false));
  }
  std::filesystem::path path;
  KelProjectDB db;
};

TEST_F(ProjectFile, EveryRowRoundTripsWithQuotesAndNonAscii) {
  ProjectTblStruct project{u"proj-1",   u"1.0",          kAwkward,       u"D'Arcy",
                           u"\u00c5sa", u"Client \"X\"", u"\u00a9 2026", 42};
  ASSERT_TRUE(db.InsertProject(project));
  BinsTblStruct bin{u"bin-1", u"proj-1", kAwkward, u"it's a bin"};
  ASSERT_TRUE(db.InsertBin(bin));
  ClipsTblStruct clip = MakeClip(u"clip-1", u"bin-1", 1.5);
  ASSERT_TRUE(db.InsertClip(clip));
  xmpBlobsTblStruct xmp{u"clip-1", "1766000000", "<x:xmpmeta>caf\xc3\xa9 'q'</x:xmpmeta>"};
  ASSERT_TRUE(db.InsertXMP(xmp));
  std::string audio = AudioBytes('\x7f');
  AudioHistoriesTblStruct audioRow{u"clip-1", reinterpret_cast<unsigned char*>(audio.data()),
                                   static_cast<int32_t>(audio.size())};
  ASSERT_TRUE(db.InsertAudioHistory(audioRow));
  std::string thumb = ThumbnailBytes(4, 3, 16);
  ThumbnailsTblStruct thumbRow{u"clip-1", reinterpret_cast<unsigned char*>(thumb.data()),
                               static_cast<int32_t>(thumb.size())};
  ASSERT_TRUE(db.InsertThumbnail(thumbRow));
  // Both rows carry defect_id 0 although that column is the table's integer primary key. Storing
  // the given id would make the second insert collide with the first, so success here shows that
  // the id is not taken from the struct.
  std::vector<DefectsTblStruct> defects{{0, u"clip-1", 3, 10, 20, 0.25}, {0, u"clip-1", 4, 30, 40, 1.0}};
  ASSERT_TRUE(db.InsertDefects(defects));
  std::vector<UserDefectsTblStruct> notes{{0, u"clip-1", 5, 6, kAwkward}, {0, u"clip-1", 7, 8, u""}};
  ASSERT_TRUE(db.InsertUserDefects(notes));
  std::vector<SubclipsTblStruct> subclips{{0, u"clip-1", u"sub 'a'", 1, 2, 3, 4, 5, 6}};
  ASSERT_TRUE(db.InsertSubclips(subclips));
  ExpectNoError(db);

  ProjectTblStruct readProject;
  // The row was inserted with a count of 42. Setting 99 beforehand tells a count left alone from
  // one that was read from the file.
  readProject.clip_count = 99;
  ASSERT_TRUE(db.RetrieveProject(readProject));
  EXPECT_EQ(readProject.proj_guid, project.proj_guid);
  EXPECT_EQ(readProject.name, project.name);
  EXPECT_EQ(readProject.director, project.director);
  EXPECT_EQ(readProject.direct_photo, project.direct_photo);
  EXPECT_EQ(readProject.client, project.client);
  EXPECT_EQ(readProject.copyright, project.copyright);
  EXPECT_EQ(readProject.clip_count, 99);  // the caller's count stays

  std::vector<BinsTblStruct> bins;
  ASSERT_TRUE(db.RetrieveBins(u"proj-1", bins));
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_EQ(bins[0].name, kAwkward);
  EXPECT_EQ(bins[0].desc, u"it's a bin");

  std::vector<ClipsTblStruct> clips;
  ASSERT_TRUE(db.RetrieveClips(u"bin-1", clips));
  ASSERT_EQ(clips.size(), 1u);
  ExpectSameClip(clips[0], clip);

  ClipsTblStruct one;
  xmpBlobsTblStruct oneXmp;
  ASSERT_TRUE(db.RetrieveClip(u"clip-1", one, oneXmp));
  ExpectSameClip(one, clip);
  EXPECT_EQ(oneXmp.modified, xmp.modified);
  EXPECT_EQ(oneXmp.xmp_blob, xmp.xmp_blob);

  // The blob comes back as memory the caller owns and must release with std::free, as the test
  // does after comparing it. The thumbnail read below works the same way.
  AudioHistoriesTblStruct readAudio;
  ASSERT_TRUE(db.RetrieveAudioHistory(u"clip-1", readAudio));
  ASSERT_EQ(readAudio.audio_hist_size, kAudioHistoryBlobSize);
  EXPECT_EQ(std::memcmp(readAudio.audio_hist, audio.data(), audio.size()), 0);
  std::free(readAudio.audio_hist);

  ThumbnailsTblStruct readThumb;
  ASSERT_TRUE(db.RetrieveThumbnail(u"clip-1", readThumb));
  ASSERT_EQ(readThumb.thumbnail_size, static_cast<int32_t>(thumb.size()));
  EXPECT_EQ(std::memcmp(readThumb.thumbnail, thumb.data(), thumb.size()), 0);
  std::free(readThumb.thumbnail);

  std::vector<DefectsTblStruct> readDefects;
  ASSERT_TRUE(db.RetrieveDefects(u"clip-1", readDefects));
  ASSERT_EQ(readDefects.size(), 2u);
  EXPECT_EQ(readDefects[1].type, 4);
  EXPECT_EQ(readDefects[1].start_TC, 30);
  EXPECT_EQ(readDefects[1].intensity, 1.0);
  // The row's real key is not handed back: the field stays 0 after a read, so callers cannot use
  // it to address a single defect.
  EXPECT_EQ(readDefects[1].defect_id, 0);

  std::vector<UserDefectsTblStruct> readNotes;
  ASSERT_TRUE(db.RetrieveUserDefects(u"clip-1", readNotes));
  ASSERT_EQ(readNotes.size(), 2u);
  EXPECT_EQ(readNotes[0].note, kAwkward);
  EXPECT_EQ(readNotes[1].end_TC, 8);
  // The project row says 42, yet the answer is 1: the number comes from the clips whose bin
  // belongs to the project, here clip-1 by way of bin-1, and not from the clip_count column.
  EXPECT_EQ(db.GetTotalClipCount(u"proj-1"), 1);
  ExpectNoError(db);
  db.Terminate();

  // The shell sees the same texts and bytes, and the file is sound.
  EXPECT_EQ(Shell(path, "SELECT clipname, filepath FROM m_clips;"),
            "Take 'one'; DROP TABLE m_clips; -- \"\xc3\xa9t\xc3\xa9\" \xe4\xb8\xad\xf0\x9f\x8e\xac"
            "clip-1|"
            "/media/card 1/\xc3\x89t\xc3\xa9/O'Brien.avi\n");
  // The packet is stored with a terminating zero byte, which is why the length is one more than
  // the string's and the last byte reads 00. The reads above gave back the string without it, so
  // writer and reader must change together.
  EXPECT_EQ(Shell(path, "SELECT modified, length(xmp_blob), hex(substr(xmp_blob, -1)) FROM m_xmpBlobs;"),
            "1766000000|" + std::to_string(xmp.xmp_blob.size() + 1) + "|00\n");
  EXPECT_EQ(Shell(path, "SELECT length(audio_hist) FROM m_audioHistories; SELECT count(*) FROM m_subclips;"),
            "8224\n1\n");
  EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(ProjectFile, ClipsComeBackInSequenceAndUpdatesMoveThem) {
  // The insertion order differs from the order of the sequence values: 2.0, 1.5 and 3.0 must come
  // back as b, a, c. Reading by row order would give a, b, c.
  for (auto [guid, seq] : {std::pair{u"a", 2.0}, {u"b", 1.5}, {u"c", 3.0}}) {
    ClipsTblStruct clip = MakeClip(guid, u"bin-1", seq);
    ASSERT_TRUE(db.InsertClip(clip));
  }
  std::vector<ClipsTblStruct> clips;
  ASSERT_TRUE(db.RetrieveClips(u"bin-1", clips));
  ASSERT_TRUE(db.RetrieveClips(u"bin-1", clips));  // appends, never empties
  ASSERT_EQ(clips.size(), 6u);
  EXPECT_EQ(clips[0].clip_guid, u"b");
  EXPECT_EQ(clips[1].clip_guid, u"a");
  EXPECT_EQ(clips[2].clip_guid, u"c");
  EXPECT_EQ(clips[3].clip_guid, u"b");

  // UpdateClip finds its row by clip_guid and rewrites the rest, so one call can move a clip to
  // another bin. ExpectSameClip below then covers the update statement's columns as the round trip
  // covers the insert's.
  ClipsTblStruct moved = MakeClip(u"a", u"bin-2", 0.5);
  moved.clipname = u"renamed";
  ASSERT_TRUE(db.UpdateClip(moved));
  ClipsTblStruct unknown = MakeClip(u"nobody", u"bin-1", 1.0);
  ASSERT_TRUE(db.UpdateClip(unknown));  // no such row: nothing changes
  clips.clear();
  ASSERT_TRUE(db.RetrieveClips(u"bin-2", clips));
  ASSERT_EQ(clips.size(), 1u);
  ExpectSameClip(clips[0], moved);
  ClipsTblStruct none;
  xmpBlobsTblStruct noneXmp;
  EXPECT_FALSE(db.RetrieveClip(u"nobody", none, noneXmp));
  ExpectNoError(db);  // a missing clip fails without an error
}

TEST_F(ProjectFile, PerClipTablesUpdateRemoveAndRemoveEntirely) {
  ClipsTblStruct clip = MakeClip(u"c1", u"bin", 1);
  ASSERT_TRUE(db.InsertClip(clip));
  std::vector<DefectsTblStruct> defects{{0, u"c1", 1, 0, 1, 0.5}};
  ASSERT_TRUE(db.InsertDefects(defects));
  std::vector<DefectsTblStruct> empty;
  // An update takes the clip whose rows it clears from the first element. An empty list names no
  // clip, so the call succeeds and removes nothing; it is no way to delete a clip's defects.
  ASSERT_TRUE(db.UpdateDefects(empty));  // keeps the rows
  std::vector<DefectsTblStruct> read;
  ASSERT_TRUE(db.RetrieveDefects(u"c1", read));
  EXPECT_EQ(read.size(), 1u);

  // Two clips in one update: only the first element's clip is cleared first.
  std::vector<UserDefectsTblStruct> notes{{0, u"c2", 1, 2, u"other"}};
  ASSERT_TRUE(db.InsertUserDefects(notes));
  // The row "other" of c2 survives because the first element names c1, and "y" is then added to
  // it, which makes two rows for c2. A caller who wants a clip's rows replaced must pass that
  // clip's rows in a call of their own.
  std::vector<UserDefectsTblStruct> mixed{{0, u"c1", 1, 2, u"x"}, {0, u"c2", 3, 4, u"y"}};
  ASSERT_TRUE(db.UpdateUserDefects(mixed));
  std::vector<UserDefectsTblStruct> c2;
  ASSERT_TRUE(db.RetrieveUserDefects(u"c2", c2));
  EXPECT_EQ(c2.size(), 2u);

  xmpBlobsTblStruct xmp{u"c1", "1", "first"};
  ASSERT_TRUE(db.InsertXMP(xmp));
  xmp.xmp_blob = "second";
  ASSERT_TRUE(db.UpdateXMP(xmp));
  xmpBlobsTblStruct readXmp;
  ASSERT_TRUE(db.RetrieveXMP(u"c1", readXmp));
  EXPECT_EQ(readXmp.xmp_blob, "second");
  xmpBlobsTblStruct untouched{u"keep", "k", "k"};
  // A clip without a packet is no failure: the call answers true and leaves the struct as it was.
  // A caller that reuses a struct would keep the previous clip's packet, so it has to clear it or
  // look at what came back.
  ASSERT_TRUE(db.RetrieveXMP(u"no-such-clip", untouched));
  EXPECT_EQ(untouched.xmp_blob, "k");

  std::vector<SubclipsTblStruct> subclips{{0, u"c1", u"s", 1, 2, 3, 4, 5, 6}};
  ASSERT_TRUE(db.InsertSubclips(subclips));
  // Removing a clip has to reach the per-clip tables as well as its own row. The string expected
  // below lists the counts in order: clips 0, defects 0, user defects 2, packets 0 and subclips 0.
  // A guid that has no rows is accepted too.
  ASSERT_TRUE(db.RemoveClipEntirely(u"c1"));
  ASSERT_TRUE(db.RemoveClipEntirely(u"unknown"));
  db.Terminate();
  EXPECT_EQ(Shell(path,
                  "SELECT (SELECT count(*) FROM m_clips) || (SELECT count(*) FROM m_defects) || "
                  "(SELECT count(*) FROM m_userDefects) || (SELECT count(*) FROM m_xmpBlobs) || "
                  "(SELECT count(*) FROM m_subclips);"),
            "00200\n");  // c2's two comment markers stay
}

TEST_F(ProjectFile, DuplicateIdsFailAndKeepTheFirstRowAndTheError) {
  ClipsTblStruct clip = MakeClip(u"dup", u"bin", 1);
  ASSERT_TRUE(db.InsertClip(clip));
  xmpBlobsTblStruct xmp{u"dup", "1", "packet"};
  ASSERT_TRUE(db.InsertXMP(xmp));
  // Closing first gives a settled file to compare with, and reopening clears the error state, so
  // the constraint error below can only come from the inserts that follow.
  db.Terminate();
  const std::string before = ReadFileBytes(path);
  ASSERT_TRUE(db.Initialize(U16(path)));

  ClipsTblStruct second = MakeClip(u"dup", u"other-bin", 9);
  EXPECT_FALSE(db.InsertClip(second));
  ExpectError(db, SQLITE_CONSTRAINT);
  xmpBlobsTblStruct secondXmp{u"dup", "2", "other"};
  EXPECT_FALSE(db.InsertXMP(secondXmp));
  ExpectError(db, SQLITE_CONSTRAINT);

  // The error stays across later successes until the next open.
  std::vector<BinsTblStruct> bins;
  ASSERT_TRUE(db.RetrieveBins(u"any", bins));
  ExpectError(db, SQLITE_CONSTRAINT);
  db.Terminate();
  EXPECT_EQ(ReadFileBytes(path), before);
  ASSERT_TRUE(db.Initialize(U16(path)));
  ExpectNoError(db);
}

// The thumbnail record takes 84 bytes, so "tiny" with 83 lacks a whole one. "cut" has 12 + 82 = 94
// bytes and thus 10 of its 48 pixel bytes, "extra" has 134 and thus 50, two too many, and
// "negative" holds just the record with a height of -1. Too much data is refused like too little:
// the length has to match exactly.
TEST_F(ProjectFile, DamagedBlobsAreRefusedNotOverRead) {
  db.Terminate();
  // Rows as a damaged file could hold them, written behind the library's back.
  Shell(
      path,
      "INSERT INTO m_audioHistories VALUES ('short', zeroblob(100));"
      "INSERT INTO m_audioHistories VALUES ('long', zeroblob(8225));"
      "INSERT INTO m_audioHistories VALUES ('empty', NULL);"
      "INSERT INTO m_thumbnails VALUES ('tiny', zeroblob(83));"
      // width 4, height 3, stride 16 claims 48 pixel bytes; only 10 follow
      "INSERT INTO m_thumbnails VALUES ('cut', CAST(x'040000000300000010000000' || zeroblob(82) AS BLOB));"
      "INSERT INTO m_thumbnails VALUES ('extra', CAST(x'040000000300000010000000' || zeroblob(122) AS BLOB));"
      "INSERT INTO m_thumbnails VALUES ('negative', CAST(x'04000000ffffffff10000000' || zeroblob(72) AS "
      "BLOB));");
  const std::string before = ReadFileBytes(path);
  ASSERT_TRUE(db.Initialize(U16(path)));
  // Read as they come, and from the file's map as a bin's clips are read.
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "read");
    if (mapped) {
      ASSERT_TRUE(db.BeginMappedRead());
    }
    for (const char16_t* guid : {u"short", u"long", u"empty"}) {
      SCOPED_TRACE(std::string(guid, guid + std::char_traits<char16_t>::length(guid)));
      AudioHistoriesTblStruct row;
      EXPECT_FALSE(db.RetrieveAudioHistory(guid, row));
      // A refused read leaves the pointer null and the size zero, so the caller has no memory to
      // release and no partial blob to misread. A row whose blob is NULL counts as damaged as
      // well.
      EXPECT_EQ(row.audio_hist, nullptr);
      EXPECT_EQ(row.audio_hist_size, 0);
      EXPECT_TRUE(row.clip_guid.empty());
      ExpectError(db, SQLITE_CORRUPT);
    }
    for (const char16_t* guid : {u"tiny", u"cut", u"extra", u"negative"}) {
      SCOPED_TRACE(std::string(guid, guid + std::char_traits<char16_t>::length(guid)));
      ThumbnailsTblStruct row;
      EXPECT_FALSE(db.RetrieveThumbnail(guid, row));
      EXPECT_EQ(row.thumbnail, nullptr);
    }
    // BeginMappedRead opens a transaction that has to be ended before Terminate and the byte
    // comparison; a rollback is enough, as nothing was written.
    if (mapped) db.RollbackTransaction();
  }
  db.Terminate();
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(KelProjectDBFiles, BadFilesAreRefusedAndLeftUnchanged) {
  struct Case {
    const char* name;
    std::string setupSql;  // run through the shell; empty: raw bytes below
    std::string bytes;
    int sqliteCode;
  };
  // The second file is a valid SQLite database that SQLite itself opens without complaint. The
  // same SQLITE_NOTADB for it shows that the class also looks at which tables are there and
  // reports a stranger's database as if it were no database.
  const Case cases[] = {
      {"text.kvproj", "", "<?xml version=\"1.0\"?><project>an older project format</project>\n",
       SQLITE_NOTADB},
      {"foreign.kvproj",
       "CREATE TABLE photos (id INTEGER PRIMARY KEY, path TEXT); INSERT INTO photos VALUES (1, 'a');", "",
       SQLITE_NOTADB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = FreshPath(c.name);
    if (c.setupSql.empty()) {
      test::WriteFileBytes(path, c.bytes);
    } else {
      Shell(path, c.setupSql);
    }
    const std::string before = ReadFileBytes(path);
    KelProjectDB db;
    EXPECT_FALSE(db.Initialize(U16(path)));
    ExpectError(db, c.sqliteCode);
    db.Terminate();
    EXPECT_EQ(ReadFileBytes(path), before);
  }
}

TEST(KelProjectDBFiles, EmptyFilesBecomeProjects) {
  const auto zero = FreshPath("zero.kvproj");
  test::WriteFileBytes(zero, "");
  const auto blank = FreshPath("blank.kvproj");
  // Setting user_version makes the shell write a header page, so this file has bytes but no
  // tables, while the other one has no bytes. Both lack tables of another program, which is what
  // separates them from the foreign file refused above.
  Shell(blank, "PRAGMA user_version = 3;");  // an SQLite file without tables
  for (const auto& path : {zero, blank}) {
    KelProjectDB db;
    ASSERT_TRUE(db.Initialize(U16(path)));
    db.Terminate();
    EXPECT_EQ(Shell(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table'; PRAGMA integrity_check;"),
              "9\nok\n");
  }
}

TEST(KelProjectDBFiles, LockedFileFailsWithBusyAndKeepsItsContent) {
  const auto path = FreshPath("locked.kvproj");
  {
    KelProjectDB db;
    ASSERT_TRUE(db.Initialize(U16(path)));
    ClipsTblStruct clip = MakeClip(u"c", u"b", 1);
    ASSERT_TRUE(db.InsertClip(clip));
  }
  const std::string before = ReadFileBytes(path);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // In rollback-journal mode an exclusive transaction keeps other connections from reading as well
  // as writing, so even the look at the schema during an open meets SQLITE_BUSY.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

  KelProjectDB fresh;  // opening a project that another connection holds
  EXPECT_FALSE(fresh.Initialize(U16(path)));
  ExpectError(fresh, SQLITE_BUSY);

  // The lock is released for the open and taken again afterwards, so the two cases are kept apart:
  // an open that meets the lock, and an open project whose later calls meet it. Neither holder
  // transaction writes, so the bytes compared at the end must not change.
  sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
  KelProjectDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
  ClipsTblStruct other = MakeClip(u"d", u"b", 2);
  EXPECT_FALSE(db.InsertClip(other));
  ExpectError(db, SQLITE_BUSY);
  ClipsTblStruct row;
  xmpBlobsTblStruct xmp;
  EXPECT_FALSE(db.RetrieveClip(u"c", row, xmp));  // single-row reads do not wait
  sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  db.Terminate();
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(KelProjectDBFiles, IsDatabaseFileReadsTheHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    bool expected;
  };
  // The answer is false only where the leading bytes contradict the 15 letters "SQLite format 3".
  // The 16th byte is not looked at, and a file too short to judge, or missing as below, gives
  // true. A true answer therefore does not promise that the file will open.
  const Case cases[] = {
      {"xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", false},
      {"zero-first", std::string(1, '\0') + "SQLite format 3" + std::string(10, 'x'), false},
      {"shifted", " SQLite format 3" + std::string(10, '\0'), false},
      {"other-16th-byte", "SQLite format 3X" + std::string(10, '\0'), true},
      {"too-short", "SQLite", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = FreshPath(c.name);
    test::WriteFileBytes(path, c.bytes);
    EXPECT_EQ(KelProjectDB::IsDatabaseFile(U16(path)), c.expected);
  }
  EXPECT_TRUE(KelProjectDB::IsDatabaseFile(U16(FreshPath("missing"))));
}

// Only a database that holds tables and none of them a project's is another
// program's; asking reads it and changes nothing.
TEST(KelProjectDBFiles, IsForeignDatabaseOnlyForTablesWithoutAProject) {
  if (!kelvra::testkit::HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  struct Case {
    const char* name;
    const char* sql;  // made by the sqlite3 shell; null for the text below
    bool expected;
  };
  const Case cases[] = {
      {"foreign", "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');", true},
      {"project", "CREATE TABLE m_project (proj_guid TEXT); CREATE TABLE m_bins (bin_guid TEXT);", false},
      {"no-tables", "PRAGMA user_version = 3;", false},
      {"text", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = FreshPath(c.name);
    if (c.sql != nullptr)
      ASSERT_TRUE(kelvra::testkit::RunCommand("sqlite3 " + kelvra::testkit::Quote(path) + " " +
                                              kelvra::testkit::Quote(c.sql)));
    else
      test::WriteFileBytes(path, "SQLite format 3 is what this note is about\n");
    const std::string before = ReadFileBytes(path);
    EXPECT_EQ(KelProjectDB::IsForeignDatabase(U16(path)), c.expected);
    EXPECT_EQ(ReadFileBytes(path), before);
  }
  EXPECT_FALSE(KelProjectDB::IsForeignDatabase(U16(FreshPath("missing"))));
}

TEST(KelProjectDBFiles, ClosedObjectAnswersMisuseInsteadOfCrashing) {
  KelProjectDB db;
  ClipsTblStruct clip = MakeClip(u"c", u"b", 1);
  EXPECT_FALSE(db.InsertClip(clip));
  ExpectError(db, SQLITE_MISUSE);
  std::vector<ClipsTblStruct> clips;
  EXPECT_FALSE(db.RetrieveClips(u"b", clips));
  EXPECT_FALSE(db.RemoveClipEntirely(u"c"));
  // The count has no separate success flag, so -1 stands for failure; 0 would read as a project
  // without clips.
  EXPECT_EQ(db.GetTotalClipCount(u"p"), -1);
  EXPECT_FALSE(db.SetSynchronousMode(false));
}

// ---- damaged project files ----

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A project of three clips A, B and C in one bin, where the clip table's
// primary-key index has lost B (a write torn between a table page and its
// index page). The sqlite3 shell hides the index from the schema while it adds
// B's row, then puts the index back as it was.
std::filesystem::path ProjectWhoseIndexLostAClip(const std::string& name) {
  const auto path = FreshPath(name);
  {
    KelProjectDB db;
    // This helper returns a value, so it uses EXPECT: GoogleTest's ASSERT macros return without
    // one and compile only in functions returning void. The lambdas further down that build files
    // follow the same rule.
    EXPECT_TRUE(db.Initialize(U16(path)));
    for (auto [guid, sequence] : {std::pair{u"A", 1.0}, std::pair{u"C", 3.0}}) {
      ClipsTblStruct clip = MakeClip(guid, u"bin", sequence);
      EXPECT_TRUE(db.InsertClip(clip));
    }
  }
  // The index's root page must be noted now, because the next step deletes the only schema row
  // that records it. Its pages stay in the file, still listing A and C.
  const std::string root =
      Trimmed(Shell(path, "SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_m_clips_1';"));
  // The PRIMARY KEY words have to go together with the index's row, as SQLite expects an automatic
  // index for such a key. The schema edit, the insert and the restoring edit are separate shell
  // runs, since a connection works from the schema it has parsed: the insert needs one that knows
  // no such index.
  Shell(path,
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = replace(sql, '(clip_guid TEXT PRIMARY KEY,', '(clip_guid TEXT,') "
        "WHERE name = 'm_clips';"
        "DELETE FROM sqlite_master WHERE name = 'sqlite_autoindex_m_clips_1';");
  Shell(path,
        "INSERT INTO m_clips (clip_guid, bin_guid, clipname, sequence) VALUES ('B', 'bin', 'take B', 2);");
  // Restores the constraint and points the index at its old root page. The last column is NULL
  // because SQLite keeps no statement for an index it makes itself. From here on the schema
  // promises a unique key over rows of which the index has never seen B.
  Shell(path,
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = replace(sql, '(clip_guid TEXT,', '(clip_guid TEXT PRIMARY KEY,') "
        "WHERE name = 'm_clips';"
        "INSERT INTO sqlite_master VALUES ('index', 'sqlite_autoindex_m_clips_1', 'm_clips', " +
            root + ", NULL);");
  return path;
}

TEST(KelProjectDBDamage, ADamagedIndexLetsASecondClipOfOneGuidInAndQuickCheckMissesIt) {
  // What the open has to guard against, shown on a copy by SQLite alone.
  const auto path = ProjectWhoseIndexLostAClip("lost-index.kvproj");
  // quick_check leaves out the comparison of index entries with table rows, so it calls this file
  // sound; only integrity_check notices that B is missing. An open that relied on the quicker
  // check would let the damage through.
  EXPECT_EQ(Shell(path, "PRAGMA quick_check;"), "ok\n");
  EXPECT_NE(Shell(path, "PRAGMA integrity_check;"), "ok\n");
  // The uniqueness test asks the index, which has no B, so the insert passes. NOT INDEXED then
  // scans the table and counts 2 rows, while the lookup through the index sees only the new one:
  // the older clip is still there but cannot be found by its guid.
  EXPECT_EQ(
      Shell(path,
            "INSERT INTO m_clips (clip_guid, bin_guid, clipname, sequence) VALUES ('B', 'bin', 'new B', 4);"
            "SELECT count(*) FROM m_clips NOT INDEXED WHERE clip_guid = 'B';"
            "SELECT group_concat(clipname) FROM m_clips WHERE clip_guid = 'B';"),
      "2\nnew B\n");
}

TEST(KelProjectDBDamage, DamagedIndexesAreRebuiltAtOpenAndTheProjectReadsWhole) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> make;
  };
  const Case cases[] = {
      {"index lost a row", [] { return ProjectWhoseIndexLostAClip("lost-row.kvproj"); }},
      {"index page broken",
       [] {
         // REINDEX first repairs the key index, so the broken root page of m_clips_bin_guid is the
         // only damage left. The two cases thus cover an index with a missing entry and one whose
         // page cannot be read.
         auto path = ProjectWhoseIndexLostAClip("broken-index.kvproj");
         Shell(path, "REINDEX;");
         EXPECT_TRUE(kelvra::testkit::BreakSqliteRootPage(path.string(), "m_clips_bin_guid"));
         return path;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.make();
    // Guards the test itself: if the damage had not taken, the open would have nothing to repair
    // and the checks below would mean little.
    ASSERT_NE(Shell(path, "PRAGMA integrity_check;"), "ok\n");
    KelProjectDB db;
    ASSERT_TRUE(db.Initialize(U16(path)));
    EXPECT_TRUE(db.IndexesRebuilt());
    ExpectNoError(db);
    // Looks B up by its guid, the very entry the key index had lost. The list of the bin follows
    // with sequences 1, 2 and 3, so the expected ABC proves both that no clip is missing and that
    // the order is right.
    EXPECT_TRUE(db.HasClip(u"B"));
    std::vector<ClipsTblStruct> clips;
    ASSERT_TRUE(db.RetrieveClips(u"bin", clips));
    std::u16string guids;
    for (const auto& clip : clips) guids += clip.clip_guid;
    EXPECT_EQ(guids, u"ABC");
    // A second B is refused again, which shows that the rebuilt index enforces the key; before the
    // repair the same insert went through.
    ClipsTblStruct second = MakeClip(u"B", u"bin", 4);
    EXPECT_FALSE(db.InsertClip(second));
    ExpectError(db, SQLITE_CONSTRAINT);
    db.Terminate();
    EXPECT_EQ(Shell(path, "PRAGMA integrity_check; SELECT count(*) FROM m_clips WHERE clip_guid = 'B';"),
              "ok\n1\n");
    ASSERT_TRUE(db.Initialize(U16(path)));  // sound now: nothing more to rebuild
    EXPECT_FALSE(db.IndexesRebuilt());
  }
}

// The header's text-encoding field (4 bytes at 56) set to zero, as a torn
// write of page 1 leaves it: the sqlite3 shell then finds the schema
// malformed, whatever this program's own connection would read.
std::filesystem::path WithoutTextEncoding(std::filesystem::path path) {
  std::string bytes = ReadFileBytes(path);
  // The field ends at byte 60, so a shorter file would mean that the project was not written as
  // expected.
  EXPECT_GT(bytes.size(), 60u);
  bytes.replace(56, 4, std::string(4, '\0'));
  test::WriteFileBytes(path, bytes);
  EXPECT_NE(Shell(path, "PRAGMA integrity_check;").find("malformed database schema"), std::string::npos);
  return path;
}

TEST(KelProjectDBDamage, DamagedRowsRefuseTheOpenAndLeaveTheFileUntouched) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> make;
  };
  const Case cases[] = {
      {"two rows of one guid",
       [] {
         // The second B slips past the index that lost the first. Rebuilding cannot help here,
         // because a unique index over two equal guids cannot be made, and choosing one of the
         // rows would lose a clip; so the open is refused.
         auto path = ProjectWhoseIndexLostAClip("two-rows.kvproj");
         Shell(path,
               "INSERT INTO m_clips (clip_guid, bin_guid, clipname, sequence) VALUES ('B', 'bin', 'B2', 4);");
         return path;
       }},
      {"clip table page broken",
       [] {
         auto path = ProjectWhoseIndexLostAClip("broken-table.kvproj");
         // With the indexes made whole first, only the table's own root page is damaged. An index
         // can be rebuilt from its table, but there is nothing to rebuild the table's rows from.
         Shell(path, "REINDEX;");
         EXPECT_TRUE(kelvra::testkit::BreakSqliteRootPage(path.string(), "m_clips"));
         return path;
       }},
      {"no text encoding in the header",
       [] {
         auto path = FreshPath("no-encoding.kvproj");
         {
           KelProjectDB db;
           EXPECT_TRUE(db.Initialize(U16(path)));
           ClipsTblStruct clip = MakeClip(u"A", u"bin", 1);
           EXPECT_TRUE(db.InsertClip(clip));
         }
         return WithoutTextEncoding(path);
       }},
      // A repair the open would otherwise make and keep.
      {"no text encoding and an index to rebuild",
       [] { return WithoutTextEncoding(ProjectWhoseIndexLostAClip("no-encoding-lost-row.kvproj")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.make();
    const std::string before = ReadFileBytes(path);
    KelProjectDB db;
    EXPECT_FALSE(db.Initialize(U16(path)));
    EXPECT_FALSE(db.IndexesRebuilt());
    ExpectError(db, SQLITE_CORRUPT);
    std::u16string message;
    db.GetDBErrorString(message);
    EXPECT_NE(message.find(u"damaged"), std::u16string::npos);
    db.Terminate();
    // The refusal must not leave a half-made repair in the file, nor a journal beside it, which
    // SQLite could take for an interrupted transaction at the next open.
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  }
}

// Clip number `n` of bin "{bin}" with `pixels` as its thumbnail, written in
// one transaction; the clip's row goes to `made` when given.
bool InsertNumberedClip(KelProjectDB& db, int n, const std::string& pixels, ClipsTblStruct* made = nullptr) {
  // The number serves as the clip's sequence too, so RetrieveClips hands the clips back in the
  // order of n and a test can pair them with its own list by position. The thumbnail struct only
  // points into `pixels`, which must live until the call returns. A failing step skips those after
  // it, the commit included, so callers assert on the result before going on.
  const std::string number = std::to_string(n);
  const std::u16string guid = u"{clip-" + std::u16string(number.begin(), number.end()) + u"}";
  ClipsTblStruct clip = MakeClip(guid, u"{bin}", n);
  ThumbnailsTblStruct thumbnail;
  thumbnail.clip_guid = guid;
  thumbnail.thumbnail = reinterpret_cast<unsigned char*>(const_cast<char*>(pixels.data()));
  thumbnail.thumbnail_size = static_cast<int32_t>(pixels.size());
  const bool written =
      db.BeginTransaction() && db.InsertClip(clip) && db.InsertThumbnail(thumbnail) && db.CommitTransaction();
  if (made != nullptr) *made = clip;
  return written;
}

// A long run of writes in write-ahead-log mode: the log is copied back into
// the file while the writer goes on and never grows far past the writer's
// own limit; the file stays sound throughout and ends as a plain database.
TEST(KelProjectDBLog, LongRunsOfWritesAreCopiedBackAndTheLogStaysBounded) {
  const auto path = FreshPath("log.kvproj");
  const std::string log = path.string() + "-wal";
  // A log left from an earlier run would distort the sizes measured below.
  std::filesystem::remove(log);
  KelProjectDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  ASSERT_TRUE(db.SetWriteAheadLogging(true));
  // Each clip row with a thumbnail of about 120 KB, one transaction each:
  // half as much again as the writer's limit in all.
  const int64_t limitBytes = int64_t(KelProjectDB::kWriterCheckpointPages) * (2048 + 24);
  // 188 rows of 640 bytes make 120320 pixel bytes, to which the record is added. The clip count
  // follows from the real size, so the run stays at one and a half times the limit when
  // kWriterCheckpointPages changes.
  const std::string pixels = ThumbnailBytes(160, 188, 640);
  const int clips = static_cast<int>(limitBytes * 3 / 2 / static_cast<int64_t>(pixels.size()));
  uintmax_t largestLog = 0;
  for (int n = 0; n < clips; ++n) {
    ASSERT_TRUE(InsertNumberedClip(db, n, pixels));
    std::error_code error;
    // With an error code file_size does not throw but returns the largest possible value, so a log
    // that does not exist fails the bound below instead of passing as empty.
    largestLog = std::max(largestLog, std::filesystem::file_size(log, error));
  }
  // A checkpoint may still be copying when the writer reaches its limit, so
  // the log can pass it by what is written meanwhile, never by the whole run.
  EXPECT_LT(largestLog, static_cast<uintmax_t>(limitBytes * 5 / 4));
  // The rows reached the file itself while the writer's connection is open.
  EXPECT_GT(std::filesystem::file_size(path), static_cast<uintmax_t>(limitBytes / 2));
  EXPECT_EQ(Shell(path, "PRAGMA integrity_check; SELECT count(*) FROM m_thumbnails;"),
            "ok\n" + std::to_string(clips) + "\n");
  // Leaving write-ahead mode before the close brings the remaining pages into the file and removes
  // the log, so the project can be moved as a single file; the shell then reports the ordinary
  // "delete" journal mode.
  ASSERT_TRUE(db.SetWriteAheadLogging(false));
  db.Terminate();
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(Shell(path, "PRAGMA journal_mode; SELECT count(*) FROM m_clips;"),
            "delete\n" + std::to_string(clips) + "\n");
}

// The log's writes are gathered per transaction: once a commit returns, its
// rows are in the log for every other connection, this process's or another's,
// and a reader never meets a frame that was announced but not yet written.
TEST(KelProjectDBLog, EveryCommitIsReadAtOnceByAnotherConnection) {
  const auto path = FreshPath("readers.kvproj");
  KelProjectDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  ASSERT_TRUE(db.SetWriteAheadLogging(true));
  // One connection and one prepared statement serve the whole loop, so each round tests whether a
  // reader that was already open notices the newest commit. The subqueries pick the highest rowid,
  // which is the clip just inserted.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(reader,
                         "SELECT count(*), (SELECT length(thumbnail) FROM m_thumbnails ORDER BY rowid DESC "
                         "LIMIT 1), (SELECT clipname FROM m_clips ORDER BY rowid DESC LIMIT 1) FROM m_clips;",
                         -1, &read, nullptr),
      SQLITE_OK);
  // The blob sizes vary widely: round 0 has one row of 4000 bytes, while round 49 has 50 rows of
  // 4000 + 37 * 49 = 5813 bytes, 290650 in all before the record is added.
  for (int n = 0; n < 200; ++n) {
    // Sizes that end transactions at every offset within a page and that
    // pass the gathering buffer's own write size now and then.
    const std::string pixels = ThumbnailBytes(16 + n % 7, 1 + n % 50, 4000 + 37 * n);
    ClipsTblStruct clip;
    ASSERT_TRUE(InsertNumberedClip(db, n, pixels, &clip));

    // The step comes straight after the commit, without a wait or a retry, so a commit that
    // returned before its frames could be read would show as an old count or an error.
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW) << sqlite3_errmsg(reader);
    EXPECT_EQ(sqlite3_column_int(read, 0), n + 1);
    EXPECT_EQ(sqlite3_column_int(read, 1), static_cast<int>(pixels.size()));
    const auto* name = static_cast<const char16_t*>(sqlite3_column_text16(read, 2));
    EXPECT_EQ(std::u16string(name != nullptr ? name : u""), clip.clipname);
    // The reset ends the reader's transaction. Without it the statement would stay on its old
    // snapshot, the next step would report the end of the rows, and the log could not be fully
    // reset while the reader held on to it.
    sqlite3_reset(read);
  }
  sqlite3_finalize(read);
  sqlite3_close(reader);
  EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok\n");
  ASSERT_TRUE(db.SetWriteAheadLogging(false));
  db.Terminate();
}

// A mapped read gives what a plain read gives, from pages in the file and in
// the write-ahead log alike, and the map goes with its transaction however it
// ends; a read begun inside another transaction is refused and maps nothing.
TEST(KelProjectDBMappedRead, ReadsTheFileAndTheLogAlikeAndDropsTheMapAfter) {
  // Derives from the store to reach the connection it keeps, because mmap_size belongs to a
  // connection: asking through the shell would report the shell's own setting. The result starts
  // at -1, which matches neither value expected below.
  struct Project : KelProjectDB {
    int64_t MapSize() {
      int64_t bytes = -1;
      std::u16string message;
      EXPECT_EQ(ExecuteSQLQueryInt(db, "PRAGMA mmap_size;", bytes, message), SQLITE_OK);
      return bytes;
    }
  };
  const auto path = FreshPath("mapped.kvproj");
  Project db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  ASSERT_TRUE(db.SetWriteAheadLogging(true));
  constexpr int kClips = 40;
  std::vector<std::string> pixels;
  for (int n = 0; n < kClips; ++n) {
    // The first half copied back into the file, the rest left in the log.
    if (n == kClips / 2) {
      // Switching the log off and on again moves the first 20 clips into the main file, and the 20
      // that follow begin a new log. The mapped read below must therefore draw on both places.
      ASSERT_TRUE(db.SetWriteAheadLogging(false) && db.SetWriteAheadLogging(true));
    }
    pixels.push_back(ThumbnailBytes(16 + n % 7, 1 + n % 50, 4000 + 37 * n));
    ASSERT_TRUE(InsertNumberedClip(db, n, pixels.back()));
  }
  EXPECT_EQ(db.MapSize(), 0);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ASSERT_TRUE(db.BeginMappedRead());
    EXPECT_EQ(db.MapSize(), KelProjectDB::kMappedReadBytes);
    std::vector<ClipsTblStruct> clips;
    ASSERT_TRUE(db.RetrieveClips(u"{bin}", clips));
    ASSERT_EQ(clips.size(), static_cast<size_t>(kClips));
    for (int n = 0; n < kClips; ++n) {
      ThumbnailsTblStruct row;
      // clips[n] belongs to pixels[n] because the clips come back by sequence, and the sequence is
      // n. Taking the bytes from the wrong source, file or log, would show as a difference here.
      ASSERT_TRUE(db.RetrieveThumbnail(clips[n].clip_guid, row));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(row.thumbnail), row.thumbnail_size), pixels[n])
          << n;
      std::free(row.thumbnail);
    }
    if (commit)
      EXPECT_TRUE(db.CommitTransaction());
    else
      db.RollbackTransaction();
    // Checked after the commit and after the rollback, since either way of ending the transaction
    // has to take the map down. Ordinary calls that follow then read without a map again.
    EXPECT_EQ(db.MapSize(), 0);
  }
  ASSERT_TRUE(db.BeginTransaction());
  // The refusal must leave the outer transaction as it was: the commit two lines on still has to
  // succeed, and the map size must still be zero.
  EXPECT_FALSE(db.BeginMappedRead());
  EXPECT_EQ(db.MapSize(), 0);
  EXPECT_TRUE(db.CommitTransaction());
  ASSERT_TRUE(db.SetWriteAheadLogging(false));
  db.Terminate();
}

}  // namespace
}  // namespace tagvault

#include "KelProjectDB.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "SQLFunctions.h"
#include "SqlHelpers.h"
#include "Statement.h"
#include "StatementCache.h"
#include "Transaction.h"
#include "WalCheckpointer.h"
#include "WalWriteBuffer.h"
#include "yulcore/Utf16.h"

namespace tagvault {

namespace {

// The nine tables in the order they are created; the column order is part of
// the file format.
constexpr const char* kSchema[] = {
    "CREATE TABLE m_project (proj_guid TEXT PRIMARY KEY, version TEXT, name TEXT, director TEXT, "
    "direct_photo TEXT, client TEXT, copyright TEXT, clip_count INTEGER);",
    "CREATE TABLE m_bins (bin_guid TEXT PRIMARY KEY, proj_guid TEXT, name TEXT, desc TEXT);",
    "CREATE TABLE m_clips (clip_guid TEXT PRIMARY KEY, bin_guid TEXT, shot_guid TEXT, status INTEGER, "
    "save_state INTEGER, rel_path INTEGER, srch_status INTEGER, locate INTEGER, discont INTEGER, "
    "del_scene INTEGER, script_based INTEGER, file_count INTEGER, format INTEGER, duration INTEGER, "
    "position INTEGER, frame_dur INTEGER, filesize INTEGER, analysis_pos INTEGER, base_TC INTEGER, "
    "inPt_TC INTEGER, outPt_TC INTEGER, start_TC INTEGER, end_TC INTEGER, clipname TEXT, filename TEXT, "
    "rootname TEXT, fileext TEXT, filepath TEXT, sequence REAL, aspect_rat REAL);",
    "CREATE TABLE m_xmpBlobs (clip_guid TEXT PRIMARY KEY, modified TEXT, xmp_blob BLOB);",
    "CREATE TABLE m_audioHistories (clip_guid TEXT PRIMARY KEY, audio_hist BLOB);",
    "CREATE TABLE m_thumbnails (clip_guid TEXT PRIMARY KEY, thumbnail BLOB);",
    "CREATE TABLE m_defects (defect_id INTEGER PRIMARY KEY, clip_guid TEXT, type INTEGER, start_TC INTEGER, "
    "end_TC INTEGER, intensity REAL);",
    "CREATE TABLE m_userDefects (user_def_id INTEGER PRIMARY KEY, clip_guid TEXT, start_TC INTEGER, "
    "end_TC INTEGER, note TEXT);",
    "CREATE TABLE m_subclips (subclip_id INTEGER PRIMARY KEY, clip_guid TEXT, name TEXT, inPt_TC INTEGER, "
    "outPt_TC INTEGER, start_TC INTEGER, end_TC INTEGER, startOff_TC INTEGER, endOff_TC INTEGER);",
};

// Loading a project reads the per-clip tables once per clip and lists each
// bin's clips in sequence; without these indexes every such read scans its
// whole table. Indexes are no part of the row format: any reader of the tables
// reads the file the same with or without them.
constexpr const char* kIndexes =
    "CREATE INDEX m_clips_bin_guid ON m_clips(bin_guid, sequence);"
    "CREATE INDEX m_defects_clip_guid ON m_defects(clip_guid);"
    "CREATE INDEX m_userDefects_clip_guid ON m_userDefects(clip_guid);"
    "CREATE INDEX m_subclips_clip_guid ON m_subclips(clip_guid);";

constexpr const char* kClipColumns =
    "clip_guid, bin_guid, shot_guid, status, save_state, rel_path, srch_status, locate, discont, del_scene, "
    "script_based, file_count, format, duration, position, frame_dur, filesize, analysis_pos, base_TC, "
    "inPt_TC, outPt_TC, start_TC, end_TC, clipname, filename, rootname, fileext, filepath, sequence, "
    "aspect_rat";

bool Accepted(int result) { return result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE; }

// Binds columns 1 to 29 of a clip row (everything but clip_guid) from index first on.
void BindClipBody(Statement& s, const ClipsTblStruct& r, int first) {
  int i = first;
  s.BindText16(i++, r.bin_guid);
  s.BindText16(i++, r.shot_guid);
  for (int32_t v : {r.status, r.save_state, r.rel_path, r.srch_status, r.locate, r.discont, r.del_scene,
                    r.script_based, r.file_count, r.format}) {
    s.BindInt(i++, v);
  }
  for (int64_t v : {r.duration, r.position, r.frame_dur, r.filesize, r.analysis_pos, r.base_TC, r.inPt_TC,
                    r.outPt_TC, r.start_TC, r.end_TC}) {
    s.BindInt64(i++, v);
  }
  for (const std::u16string* v : {&r.clipname, &r.filename, &r.rootname, &r.fileext, &r.filepath}) {
    s.BindText16(i++, *v);
  }
  s.BindDouble(i++, r.sequence);
  s.BindDouble(i++, r.aspect_rat);
}

void ReadClipRow(const Statement& s, ClipsTblStruct& r) {
  r.clip_guid = s.ColumnText16(0);
  r.bin_guid = s.ColumnText16(1);
  r.shot_guid = s.ColumnText16(2);
  int c = 3;
  for (int32_t* v : {&r.status, &r.save_state, &r.rel_path, &r.srch_status, &r.locate, &r.discont,
                     &r.del_scene, &r.script_based, &r.file_count, &r.format}) {
    *v = s.ColumnInt(c++);
  }
  for (int64_t* v : {&r.duration, &r.position, &r.frame_dur, &r.filesize, &r.analysis_pos, &r.base_TC,
                     &r.inPt_TC, &r.outPt_TC, &r.start_TC, &r.end_TC}) {
    *v = s.ColumnInt64(c++);
  }
  for (std::u16string* v : {&r.clipname, &r.filename, &r.rootname, &r.fileext, &r.filepath}) {
    *v = s.ColumnText16(c++);
  }
  r.sequence = s.ColumnDouble(c++);
  r.aspect_rat = s.ColumnDouble(c++);
}

uint32_t ReadLE32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The size a stored blob must have for its reader, or -1 when no size fits.
int64_t ExpectedBlobSize(bool thumbnail, const unsigned char* bytes, int size) {
  if (!thumbnail) return kAudioHistoryBlobSize;
  if (size < kThumbnailRecordSize) return kThumbnailRecordSize;
  const auto height = static_cast<int32_t>(ReadLE32(bytes + 4));
  const auto stride = static_cast<int32_t>(ReadLE32(bytes + 8));
  if (height < 0 || stride < 0) return -1;
  return kThumbnailRecordSize + int64_t(height) * stride;
}

// The problems PRAGMA integrity_check finds (none for a sound file); SQLite's
// result when the check itself cannot run. quick_check is not enough: it
// never compares an index with its table, and an index that lacks a row lets
// a second clip of the same GUID in while lookups by GUID miss the first.
int IntegrityProblems(sqlite3* db, std::vector<std::string>& problems) {
  problems.clear();
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr);
  while (result == SQLITE_OK || result == SQLITE_ROW) {
    result = sqlite3_step(statement);
    if (result != SQLITE_ROW) break;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const std::string line = text != nullptr ? text : "";
    if (line != "ok") problems.push_back(line);
  }
  sqlite3_finalize(statement);
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

// Whether a problem may lie only in an index, which can be rebuilt from its
// table: a row missing from an index, an index entry without its row, a
// repeated entry in a unique index, or a broken b-tree page that is an
// index's root. Anything else (a broken table page, a lost page, a page of a
// larger index that cannot be told from a table's) counts as damage to the
// rows themselves.
bool IndexProblem(std::string_view problem, const std::set<int64_t>& indexRoots) {
  for (std::string_view marker :
       {"missing from index ", "wrong # of entries in index ", "non-unique entry in UNIQUE index "}) {
    if (problem.find(marker) != std::string_view::npos) return true;
  }
  // The first problem carries a heading line.
  static constexpr std::string_view kHeading = "*** in database main ***\n";
  if (problem.substr(0, kHeading.size()) == kHeading) problem.remove_prefix(kHeading.size());
  // "On tree page P cell C: ..." names the page, "Tree R page P ..." the
  // b-tree's root.
  for (std::string_view lead : {"On tree page ", "Tree "}) {
    if (problem.substr(0, lead.size()) != lead) continue;
    const std::string number(problem.substr(lead.size(), 20));
    char* end = nullptr;
    const long long page = std::strtoll(number.c_str(), &end, 10);
    return end != number.c_str() && indexRoots.count(page) != 0;
  }
  return false;
}

std::u16string DamagedMessage(const std::string& what) {
  return u"the project file is damaged (" + yulcore::ToUTF16(what) + u")";
}

// What is wrong with the file's header when this program would read the file
// differently from any other SQLite reader; empty when nothing is. The one
// such field is the text encoding: a file that names none is read in the
// connection's own encoding, so the UTF-16 connection this program opens
// would read a schema that every other reader (in UTF-8) finds malformed.
// Only a file without a schema may leave the field at zero, as SQLite does
// until the first table is made. Page 1 is read from the file itself: a
// schema still held only in the write-ahead log was written with the field
// set.
std::string HeaderProblem(const std::string& path) {
  unsigned char header[108] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  if (file.gcount() != static_cast<std::streamsize>(sizeof header)) return {};
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return {};
  const uint32_t encoding = uint32_t(header[56]) << 24 | uint32_t(header[57]) << 16 |
                            uint32_t(header[58]) << 8 | uint32_t(header[59]);
  // Page 1's b-tree header follows the file header: a table leaf (13) with
  // no cells is an empty schema; anything else holds one.
  const bool emptySchema = header[100] == 13 && header[103] == 0 && header[104] == 0;
  if (encoding == 0 && !emptySchema) return "the file header names no text encoding";
  return {};
}

}  // namespace

KelProjectDB::KelProjectDB() : statements(std::make_unique<StatementCache>()) {}

KelProjectDB::~KelProjectDB() {
  StopCheckpoints();
  transaction.reset();
  statements->Clear();
  if (db != nullptr) sqlite3_close(db);
  db = nullptr;
  openCount = 0;
}

void KelProjectDB::Terminate() {
  StopCheckpoints();
  transaction.reset();
  // A mapped read the close cuts short ends with its connection.
  mappedRead = false;
  statements->Clear();
  if (db != nullptr) sqlite3_close(db);
  db = nullptr;
  openCount = 0;
}

void KelProjectDB::RecordMessage(int result, const std::u16string& message) {
  sqliteErrorCode = result;
  dbErrorCode = kDBErrorSQLite;
  projectErrorString = message;
}

bool KelProjectDB::Record(int result) {
  if (Accepted(result)) return true;
  RecordMessage(result, ConnectionMessage(db));
  return false;
}

void KelProjectDB::PrepareOpen() {
  if (openCount != 0) Terminate();
  ClearError();
  indexesRebuilt = false;
  projectErrorString.clear();
  if (db != nullptr) {  // a connection left by a failed open
    StopCheckpoints();
    statements->Clear();
    sqlite3_close(db);
    db = nullptr;
  }
}

bool KelProjectDB::Initialize(const std::u16string& path) {
  PrepareOpen();
  // The log's writes of a transaction go out in one call (WalWriteBuffer).
  // A new file keeps UTF-16 text, as a file opened by its UTF-16 name would.
  const std::string name = yulcore::ToUTF8(path);
  // Checked before SQLite opens the file, so that nothing (a repair, a log)
  // is written into a file this program would read other than any reader.
  if (const std::string problem = HeaderProblem(name); !problem.empty()) {
    RecordMessage(SQLITE_CORRUPT, DamagedMessage(problem));
    return false;
  }
  int opened = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               WalWriteBuffer::VfsName());
  if (opened == SQLITE_OK)
    opened = sqlite3_exec(db, "PRAGMA encoding = 'UTF-16le';", nullptr, nullptr, nullptr);
  if (opened != SQLITE_OK) {
    RecordMessage(opened, ConnectionMessage(db));
    return false;
  }
  ++openCount;

  std::vector<std::u16string> names;
  sqliteErrorCode = GetColumnNames(db, "m_project", names, projectErrorString);
  if (sqliteErrorCode != SQLITE_OK) {
    dbErrorCode = kDBErrorSQLite;
    return false;
  }
  if (!names.empty()) return CheckIntegrity();
  return CreateSchema();
}

bool KelProjectDB::OpenForReading(const std::u16string& path) {
  PrepareOpen();
  const std::string name = yulcore::ToUTF8(path);
  if (const std::string problem = HeaderProblem(name); !problem.empty()) {
    RecordMessage(SQLITE_CORRUPT, DamagedMessage(problem));
    return false;
  }
  const int opened = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (opened != SQLITE_OK) {
    RecordMessage(opened, ConnectionMessage(db));
    return false;
  }
  ++openCount;
  std::vector<std::u16string> names;
  sqliteErrorCode = GetColumnNames(db, "m_project", names, projectErrorString);
  if (sqliteErrorCode != SQLITE_OK || names.empty()) {
    if (sqliteErrorCode == SQLITE_OK) RecordMessage(SQLITE_NOTFOUND, u"The file holds no project.");
    dbErrorCode = kDBErrorSQLite;
    Terminate();
    return false;
  }
  return true;
}

bool KelProjectDB::CheckIntegrity() {
  std::vector<std::string> problems;
  int result = IntegrityProblems(db, problems);
  if (result != SQLITE_OK) return Record(result);
  if (problems.empty()) return true;

  std::set<int64_t> indexRoots;
  {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'index';", -1, &statement,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) indexRoots.insert(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  const auto damaged = [&](const std::vector<std::string>& found) {
    RecordMessage(SQLITE_CORRUPT, DamagedMessage(found.front()));
    return false;
  };
  for (const std::string& problem : problems) {
    if (!IndexProblem(problem, indexRoots)) return damaged(problems);
  }
  // Only indexes are damaged: they are rebuilt from the rows, and the rebuild
  // is kept only when the whole file checks out after it. Otherwise it rolls
  // back and the file stays exactly as it was (a table with two rows of one
  // key, which a damaged unique index let in, fails the rebuild).
  Transaction rebuild(db);
  if (!Record(rebuild.Begin())) return false;
  std::u16string message;
  if (ExecuteSQLString(db, "REINDEX;", message) != SQLITE_OK) return damaged(problems);
  std::vector<std::string> after;
  result = IntegrityProblems(db, after);
  if (result != SQLITE_OK) return Record(result);
  if (!after.empty()) return damaged(after);
  if (!Record(rebuild.Commit())) return false;
  indexesRebuilt = true;
  return true;
}

bool KelProjectDB::CreateSchema() {
  // Only a file without tables becomes a project. A database of another
  // program keeps its content untouched, and a file that is no database at all
  // (or is locked) fails here with SQLite's own answer.
  int64_t tables = 0;
  const int counted = ExecuteSQLQueryInt(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table';",
                                         tables, projectErrorString);
  if (counted != SQLITE_OK) {
    RecordMessage(counted, projectErrorString);
    return false;
  }
  if (tables != 0) {
    RecordMessage(SQLITE_NOTADB,
                  u"not a project database: the file holds tables of another program but no m_project table");
    return false;
  }
  // A file without tables can still be broken (pages left over from a file
  // cut short): it is refused as it stands rather than built upon.
  if (!CheckIntegrity()) return false;
  // Every clip written touches thirteen b-trees (six tables and their
  // indexes) with a small row each, and the write-ahead log takes a whole page
  // for every page a transaction changes: 2 KB pages halve those bytes, while
  // the blobs fill overflow pages just as they would fill larger ones. Only a
  // new file takes the setting; every SQLite reader reads either size.
  sqliteErrorCode = ExecuteSQLString(db, "PRAGMA page_size = 2048;", projectErrorString);
  if (sqliteErrorCode != SQLITE_OK) {
    dbErrorCode = kDBErrorSQLite;
    return false;
  }
  // All nine tables or none: a half-made schema would pass for a project at
  // the next open and fail on every later write.
  Transaction transaction(db);
  if (!Record(transaction.Begin())) return false;
  for (const char* statement : kSchema) {
    sqliteErrorCode = ExecuteSQLString(db, statement, projectErrorString);
    if (sqliteErrorCode != SQLITE_OK) {
      dbErrorCode = kDBErrorSQLite;
      return false;
    }
  }
  sqliteErrorCode = ExecuteSQLString(db, kIndexes, projectErrorString);
  if (sqliteErrorCode != SQLITE_OK) {
    dbErrorCode = kDBErrorSQLite;
    return false;
  }
  return Record(transaction.Commit());
}

bool KelProjectDB::SetWriteAheadLogging(bool on) {
  if (db == nullptr) return Record(SQLITE_MISUSE);
  // Leaving the log needs the file to itself.
  if (!on) StopCheckpoints();
  // The pragma answers the journal mode it ends in: a file system without
  // shared memory, or another connection that keeps the log, leaves the old
  // one.
  std::string mode;
  {
    StatementLease stmt(*statements, db, on ? "PRAGMA journal_mode = WAL;" : "PRAGMA journal_mode = DELETE;");
    if (!Record(stmt.PrepareResult())) return false;
    const int step = stmt->Step(false);
    if (step == SQLITE_ROW) mode = yulcore::ToUTF8(stmt->ColumnText16(0));
    const int finalized = stmt.Finish();
    if (step != SQLITE_ROW) return Record(step) && false;
    if (!Record(finalized)) return false;
  }
  if (!on) return mode == "delete" || Record(SQLITE_BUSY);
  std::u16string message;
  const bool wal = mode == "wal";
  const int result =
      ExecuteSQLString(db, wal ? "PRAGMA synchronous = NORMAL;" : "PRAGMA synchronous = FULL;", message);
  if (result != SQLITE_OK) {
    RecordMessage(result, message);
    return false;
  }
  if (!wal) {
    RecordMessage(SQLITE_CANTOPEN, u"the file system cannot keep a write-ahead log beside the file");
    return false;
  }
  // A checkpoint reads the log back, writes its pages into the file and
  // flushes both: run by the writer itself after every thousand pages it
  // took as long as the writes. Beside the writer it makes the same flushes,
  // so a power cut costs no more than before; the log only grows further
  // while the writer runs ahead of the copying. A log that did grow is cut
  // back to this size once copied.
  ExecuteSQLString(db, "PRAGMA journal_size_limit = 67108864;", message);
  if (!checkpointer) checkpointer = WalCheckpointer::Start(db);
  sqlite3_wal_hook(db, &KelProjectDB::LogCommitted, this);
  return true;
}

int KelProjectDB::LogCommitted(void* self, sqlite3* connection, const char* name, int pages) {
  WalCheckpointer* background = static_cast<KelProjectDB*>(self)->checkpointer.get();
  if (background == nullptr) {
    // Without a checkpointer (no second connection could be had) the writer
    // copies at the usual point, as SQLite would by itself.
    if (pages >= kBackgroundCheckpointPages)
      sqlite3_wal_checkpoint_v2(connection, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (pages >= kWriterCheckpointPages) {
    // The checkpoint waited for has little left to copy: the ones before it
    // copied all but the last transactions.
    background->RequestAndWait();
  } else if (pages >= kBackgroundCheckpointPages) {
    background->Request();
  }
  return SQLITE_OK;
}

void KelProjectDB::StopCheckpoints() {
  // Back to SQLite's own checkpoints, should the log stay.
  if (db != nullptr) sqlite3_wal_autocheckpoint(db, kBackgroundCheckpointPages);
  checkpointer.reset();
}

bool KelProjectDB::BeginTransaction() {
  if (transaction) return Record(SQLITE_MISUSE);
  transaction = std::make_unique<Transaction>(db);
  if (Record(transaction->Begin())) return true;
  transaction.reset();
  return false;
}

bool KelProjectDB::BeginMappedRead() {
  if (transaction) return Record(SQLITE_MISUSE);
  // The map size is the connection's setting; it can only change while no
  // transaction holds pages.
  if (!SetMapSize(kMappedReadBytes)) return BeginTransaction();
  mappedRead = true;
  if (BeginTransaction()) return true;
  EndMappedRead();
  return false;
}

bool KelProjectDB::SetMapSize(long long bytes) {
  if (db == nullptr) return false;
  std::u16string message;
  return ExecuteSQLString(db, "PRAGMA mmap_size = " + std::to_string(bytes) + ";", message) == SQLITE_OK;
}

void KelProjectDB::EndMappedRead() {
  if (!mappedRead) return;
  mappedRead = false;
  SetMapSize(0);
}

bool KelProjectDB::CommitTransaction() {
  if (!transaction) return Record(SQLITE_MISUSE);
  const bool committed = Record(transaction->Commit());
  // A commit that failed (a full disk at the last moment) is rolled back
  // here, so no later write joins it.
  transaction.reset();
  EndMappedRead();
  return committed;
}

void KelProjectDB::RollbackTransaction() {
  transaction.reset();
  EndMappedRead();
}

bool KelProjectDB::HasClip(const std::u16string& clipGuid) {
  return ReadOne("SELECT 1 FROM m_clips WHERE clip_guid = ?;", clipGuid,
                 [](const Statement&) { return true; }) == 1;
}

bool KelProjectDB::IsDatabaseFile(const std::u16string& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // 15 characters and the zero byte
  char buffer[16] = {};
  try {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file) return true;
    file.read(buffer, sizeof buffer);
    // A file too short to hold the header counts as unreadable, like a missing
    // one: the open that follows decides what it is.
    if (file.gcount() != static_cast<std::streamsize>(sizeof buffer)) return true;
  } catch (...) {
    return true;
  }
  return std::strncmp(buffer, kHeader, 15) == 0;
}

bool KelProjectDB::IsForeignDatabase(const std::u16string& path) {
  sqlite3* reader = nullptr;
  bool foreign = false;
  if (sqlite3_open_v2(yulcore::ToUTF8(path).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(reader,
                           "SELECT count(*), coalesce(sum(name = 'm_project'), 0) FROM sqlite_master "
                           "WHERE type = 'table';",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      foreign = sqlite3_column_int64(statement, 0) > 0 && sqlite3_column_int64(statement, 1) == 0;
    sqlite3_finalize(statement);
  }
  sqlite3_close(reader);
  return foreign;
}

bool KelProjectDB::WriteOne(const char* sql, void (*bind)(Statement&, const void*), const void* row) {
  StatementLease stmt(*statements, db, sql);
  if (!Record(stmt.PrepareResult())) return false;
  bind(*stmt, row);
  // The statement is finalized on every path; after a failed step its
  // finalize repeats the failure already recorded.
  const bool stepped = Record(stmt->Step(false));
  const int finalized = stmt.Finish();
  return stepped && Record(finalized);
}

template <typename Row>
bool KelProjectDB::InsertRows(const char* sql, void (*bind)(Statement&, const Row&), std::vector<Row>& rows) {
  if (rows.empty()) return true;
  StatementLease stmt(*statements, db, sql);
  if (!Record(stmt.PrepareResult())) return false;
  for (const Row& row : rows) {
    bind(*stmt, row);
    if (!Record(stmt->Step(false))) return false;
    stmt->Reset();
  }
  return Record(stmt.Finish());
}

bool KelProjectDB::DeleteClipRows(const char* table, const std::u16string& clipGuid) {
  StatementLease stmt(*statements, db, std::string("DELETE FROM ") + table + " WHERE clip_guid = ?;");
  if (!Record(stmt.PrepareResult())) return false;
  stmt->BindText16(1, clipGuid);
  if (!Record(stmt->Step(false))) return false;
  return Record(stmt.Finish());
}

template <typename Row>
bool KelProjectDB::ReadRows(const char* sql, const std::u16string& key, void (*read)(const Statement&, Row&),
                            std::vector<Row>& rows) {
  StatementLease stmt(*statements, db, sql);
  if (!Record(stmt.PrepareResult())) return false;
  stmt->BindText16(1, key);
  bool ok = true;
  for (;;) {
    const int step = stmt->Step(true);
    if (step == SQLITE_ROW) {
      Row row;
      read(*stmt, row);
      rows.push_back(std::move(row));
      continue;
    }
    if (step != SQLITE_DONE) ok = Record(step);
    break;
  }
  const int finalized = stmt.Finish();
  return Record(finalized) && ok;
}

template <typename Read>
int KelProjectDB::ReadOne(const char* sql, const std::u16string& key, Read read) {
  StatementLease stmt(*statements, db, sql);
  if (!Record(stmt.PrepareResult())) return -1;
  if (stmt->ParameterCount() > 0) stmt->BindText16(1, key);
  const int step = stmt->Step(false);
  int outcome = 0;
  if (step == SQLITE_ROW) {
    outcome = read(*stmt) ? 1 : -1;
  } else if (step != SQLITE_DONE) {
    Record(step);
    outcome = -1;
  }
  const int finalized = stmt.Finish();
  if (outcome != -1 && !Record(finalized)) outcome = -1;
  return outcome;
}

bool KelProjectDB::InsertProject(ProjectTblStruct& row) {
  return WriteOne(
      "INSERT INTO m_project (proj_guid, version, name, director, direct_photo, client, copyright, "
      "clip_count) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
      [](Statement& s, const void* p) {
        const auto& r = *static_cast<const ProjectTblStruct*>(p);
        int i = 1;
        for (const std::u16string* v :
             {&r.proj_guid, &r.version, &r.name, &r.director, &r.direct_photo, &r.client, &r.copyright}) {
          s.BindText16(i++, *v);
        }
        s.BindInt(i, r.clip_count);
      },
      &row);
}

bool KelProjectDB::RetrieveProject(ProjectTblStruct& row) {
  // clip_count is not read back: the caller keeps its own count.
  return ReadOne(
             "SELECT proj_guid, version, name, director, direct_photo, client, copyright FROM m_project "
             "LIMIT 1;",
             {}, [&](const Statement& s) {
               int c = 0;
               for (std::u16string* v : {&row.proj_guid, &row.version, &row.name, &row.director,
                                         &row.direct_photo, &row.client, &row.copyright}) {
                 *v = s.ColumnText16(c++);
               }
               return true;
             }) >= 0;
}

bool KelProjectDB::InsertBin(BinsTblStruct& row) {
  return WriteOne(
      "INSERT INTO m_bins (bin_guid, proj_guid, name, desc) VALUES (?, ?, ?, ?);",
      [](Statement& s, const void* p) {
        const auto& r = *static_cast<const BinsTblStruct*>(p);
        s.BindText16(1, r.bin_guid);
        s.BindText16(2, r.proj_guid);
        s.BindText16(3, r.name);
        s.BindText16(4, r.desc);
      },
      &row);
}

bool KelProjectDB::RetrieveBins(const std::u16string& projectGuid, std::vector<BinsTblStruct>& rows) {
  return ReadRows<BinsTblStruct>(
      "SELECT bin_guid, proj_guid, name, desc FROM m_bins WHERE proj_guid = ? ORDER BY rowid;", projectGuid,
      [](const Statement& s, BinsTblStruct& r) {
        r.bin_guid = s.ColumnText16(0);
        r.proj_guid = s.ColumnText16(1);
        r.name = s.ColumnText16(2);
        r.desc = s.ColumnText16(3);
      },
      rows);
}

bool KelProjectDB::InsertClip(ClipsTblStruct& row) {
  static const std::string sql =
      std::string("INSERT INTO m_clips (") + kClipColumns +
      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?);";
  return WriteOne(
      sql.c_str(),
      [](Statement& s, const void* p) {
        const auto& r = *static_cast<const ClipsTblStruct*>(p);
        s.BindText16(1, r.clip_guid);
        BindClipBody(s, r, 2);
      },
      &row);
}

bool KelProjectDB::UpdateClip(ClipsTblStruct& row) {
  return WriteOne(
      "UPDATE m_clips SET bin_guid = ?, shot_guid = ?, status = ?, save_state = ?, rel_path = ?, "
      "srch_status = ?, locate = ?, discont = ?, del_scene = ?, script_based = ?, file_count = ?, format = "
      "?, "
      "duration = ?, position = ?, frame_dur = ?, filesize = ?, analysis_pos = ?, base_TC = ?, inPt_TC = ?, "
      "outPt_TC = ?, start_TC = ?, end_TC = ?, clipname = ?, filename = ?, rootname = ?, fileext = ?, "
      "filepath = ?, sequence = ?, aspect_rat = ? WHERE clip_guid = ?;",
      [](Statement& s, const void* p) {
        const auto& r = *static_cast<const ClipsTblStruct*>(p);
        BindClipBody(s, r, 1);
        s.BindText16(30, r.clip_guid);
      },
      &row);
}

bool KelProjectDB::RetrieveClips(const std::u16string& binGuid, std::vector<ClipsTblStruct>& rows) {
  static const std::string sql =
      std::string("SELECT ") + kClipColumns + " FROM m_clips WHERE bin_guid = ? ORDER BY sequence, rowid;";
  return ReadRows<ClipsTblStruct>(sql.c_str(), binGuid, ReadClipRow, rows);
}

bool KelProjectDB::RetrieveBinListing(const std::u16string& binGuid, bool withXMP,
                                      std::vector<ClipListingRow>& rows) {
  const char* sql = withXMP ? "SELECT c.clip_guid, c.status, c.filename, c.filepath, c.sequence, x.xmp_blob "
                              "FROM m_clips c LEFT JOIN m_xmpBlobs x ON x.clip_guid = c.clip_guid "
                              "WHERE c.bin_guid = ? ORDER BY c.sequence, c.rowid;"
                            : "SELECT clip_guid, status, filename, filepath, sequence FROM m_clips "
                              "WHERE bin_guid = ? ORDER BY sequence, rowid;";
  return ReadRows<ClipListingRow>(
      sql, binGuid,
      [](const Statement& s, ClipListingRow& row) {
        row.clip_guid = s.ColumnText(0);
        row.status = s.ColumnInt(1);
        row.filename = s.ColumnText(2);
        row.filepath = s.ColumnText(3);
        row.sequence = s.ColumnDouble(4);
        if (s.ColumnCount() > 5) {
          // The packet ends at its first zero byte, as RetrieveXMP reads it.
          const std::string_view bytes = s.ColumnBlobView(5);
          row.xmp_blob.assign(bytes.substr(0, bytes.find('\0')));
        }
      },
      rows);
}

bool KelProjectDB::RetrieveClip(const std::u16string& clipGuid, ClipsTblStruct& row, xmpBlobsTblStruct& xmp) {
  static const std::string sql = std::string("SELECT ") + kClipColumns + " FROM m_clips WHERE clip_guid = ?;";
  const int found = ReadOne(sql.c_str(), clipGuid, [&](const Statement& s) {
    ReadClipRow(s, row);
    return true;
  });
  if (found != 1) return false;
  return RetrieveXMP(clipGuid, xmp);
}

bool KelProjectDB::RemoveClip(const std::u16string& clipGuid) { return DeleteClipRows("m_clips", clipGuid); }

bool KelProjectDB::RemoveClipEntirely(const std::u16string& clipGuid) {
  for (const char* table : {"m_subclips", "m_userDefects", "m_defects", "m_xmpBlobs", "m_audioHistories",
                            "m_clips", "m_thumbnails"}) {
    if (!DeleteClipRows(table, clipGuid)) return false;
  }
  return true;
}

bool KelProjectDB::InsertXMP(xmpBlobsTblStruct& row) {
  return WriteOne(
      "INSERT INTO m_xmpBlobs (clip_guid, modified, xmp_blob) VALUES (?, ?, ?);",
      [](Statement& s, const void* p) {
        const auto& r = *static_cast<const xmpBlobsTblStruct*>(p);
        s.BindText16(1, r.clip_guid);
        s.BindText(2, r.modified);
        // The packet is stored with its terminating zero byte.
        s.BindBlob(3, r.xmp_blob.c_str(), static_cast<int>(r.xmp_blob.size() + 1));
      },
      &row);
}

bool KelProjectDB::UpdateXMP(xmpBlobsTblStruct& row) { return RemoveXMP(row.clip_guid) && InsertXMP(row); }

namespace {

void ReadXMPRow(const Statement& s, xmpBlobsTblStruct& row) {
  row.clip_guid = s.ColumnText16(0);
  row.modified = s.ColumnText(1);
  // The packet ends at its first zero byte.
  std::string bytes = s.ColumnBlob(2);
  const size_t end = bytes.find('\0');
  if (end != std::string::npos) bytes.resize(end);
  row.xmp_blob = std::move(bytes);
}

}  // namespace

bool KelProjectDB::RetrieveXMP(const std::u16string& clipGuid, xmpBlobsTblStruct& row) {
  return ReadOne("SELECT clip_guid, modified, xmp_blob FROM m_xmpBlobs WHERE clip_guid = ?;", clipGuid,
                 [&](const Statement& s) {
                   ReadXMPRow(s, row);
                   return true;
                 }) >= 0;
}

bool KelProjectDB::RetrieveBinXMP(const std::u16string& binGuid, std::vector<xmpBlobsTblStruct>& rows) {
  return ReadRows<xmpBlobsTblStruct>(
      "SELECT x.clip_guid, x.modified, x.xmp_blob FROM m_clips c JOIN m_xmpBlobs x ON x.clip_guid = "
      "c.clip_guid "
      "WHERE c.bin_guid = ?;",
      binGuid, ReadXMPRow, rows);
}

bool KelProjectDB::RemoveXMP(const std::u16string& clipGuid) {
  return DeleteClipRows("m_xmpBlobs", clipGuid);
}

bool KelProjectDB::InsertAudioHistory(AudioHistoriesTblStruct& row) {
  if (row.audio_hist_size < 0 || (row.audio_hist == nullptr && row.audio_hist_size > 0)) {
    RecordMessage(SQLITE_MISUSE, u"audio history without bytes");
    return false;
  }
  return WriteOne(
      "INSERT INTO m_audioHistories (clip_guid, audio_hist) VALUES (?, ?);",
      [](Statement& s, const void* p) {
        const auto& r = *static_cast<const AudioHistoriesTblStruct*>(p);
        s.BindText16(1, r.clip_guid);
        s.BindBlob(2, r.audio_hist, r.audio_hist_size);
      },
      &row);
}

bool KelProjectDB::UpdateAudioHistory(AudioHistoriesTblStruct& row) {
  return RemoveAudioHistory(row.clip_guid) && InsertAudioHistory(row);
}

bool KelProjectDB::RetrieveAudioHistory(const std::u16string& clipGuid, AudioHistoriesTblStruct& row) {
  return RetrieveBlob("SELECT clip_guid, audio_hist FROM m_audioHistories WHERE clip_guid = ?;", clipGuid,
                      false, row.clip_guid, row.audio_hist, row.audio_hist_size);
}

bool KelProjectDB::RemoveAudioHistory(const std::u16string& clipGuid) {
  return DeleteClipRows("m_audioHistories", clipGuid);
}

bool KelProjectDB::InsertThumbnail(ThumbnailsTblStruct& row) {
  if (row.thumbnail_size < 0 || (row.thumbnail == nullptr && row.thumbnail_size > 0)) {
    RecordMessage(SQLITE_MISUSE, u"thumbnail without bytes");
    return false;
  }
  return WriteOne(
      "INSERT INTO m_thumbnails (clip_guid, thumbnail) VALUES (?, ?);",
      [](Statement& s, const void* p) {
        const auto& r = *static_cast<const ThumbnailsTblStruct*>(p);
        s.BindText16(1, r.clip_guid);
        s.BindBlob(2, r.thumbnail, r.thumbnail_size);
      },
      &row);
}

bool KelProjectDB::UpdateThumbnail(ThumbnailsTblStruct& row) {
  return RemoveThumbnail(row.clip_guid) && InsertThumbnail(row);
}

bool KelProjectDB::RetrieveThumbnail(const std::u16string& clipGuid, ThumbnailsTblStruct& row) {
  return RetrieveBlob("SELECT clip_guid, thumbnail FROM m_thumbnails WHERE clip_guid = ?;", clipGuid, true,
                      row.clip_guid, row.thumbnail, row.thumbnail_size);
}

bool KelProjectDB::RemoveThumbnail(const std::u16string& clipGuid) {
  return DeleteClipRows("m_thumbnails", clipGuid);
}

bool KelProjectDB::ReadBlob(
    const char* sql, const std::u16string& clipGuid, bool thumbnail,
    const std::function<bool(const Statement&, const unsigned char*, int32_t)>& take) {
  return ReadOne(sql, clipGuid, [&](const Statement& s) {
           const std::string_view blob = s.ColumnBlobView(1);
           const auto* data = reinterpret_cast<const unsigned char*>(blob.data());
           const int64_t expected = ExpectedBlobSize(thumbnail, data, static_cast<int>(blob.size()));
           if (expected != static_cast<int64_t>(blob.size())) {
             // A damaged row: its reader would run past one of the buffers.
             std::string text = std::string(thumbnail ? "thumbnail" : "audio history") + " of " +
                                std::to_string(blob.size()) +
                                " bytes does not have the size its record gives";
             if (expected >= 0) text += " (" + std::to_string(expected) + " bytes)";
             RecordMessage(SQLITE_CORRUPT, yulcore::ToUTF16(text));
             return false;
           }
           return take(s, data, static_cast<int32_t>(blob.size()));
         }) >= 0;
}

bool KelProjectDB::RetrieveBlob(const char* sql, const std::u16string& clipGuid, bool thumbnail,
                                std::u16string& guid, unsigned char*& bytes, int32_t& size) {
  return ReadBlob(sql, clipGuid, thumbnail, [&](const Statement& s, const unsigned char* data, int32_t n) {
    auto* copy = static_cast<unsigned char*>(std::malloc(n == 0 ? 1 : static_cast<size_t>(n)));
    if (copy == nullptr) {
      RecordMessage(SQLITE_NOMEM, ResultMessage(SQLITE_NOMEM));
      return false;
    }
    if (n > 0) std::memcpy(copy, data, static_cast<size_t>(n));
    guid = s.ColumnText16(0);
    bytes = copy;
    size = n;
    return true;
  });
}

bool KelProjectDB::ReadAudioHistory(const std::u16string& clipGuid, const BlobReader& take) {
  return ReadBlob("SELECT clip_guid, audio_hist FROM m_audioHistories WHERE clip_guid = ?;", clipGuid, false,
                  [&](const Statement&, const unsigned char* data, int32_t n) {
                    take(data, n);
                    return true;
                  });
}

bool KelProjectDB::ReadThumbnail(const std::u16string& clipGuid, const BlobReader& take) {
  return ReadBlob("SELECT clip_guid, thumbnail FROM m_thumbnails WHERE clip_guid = ?;", clipGuid, true,
                  [&](const Statement&, const unsigned char* data, int32_t n) {
                    take(data, n);
                    return true;
                  });
}

bool KelProjectDB::InsertDefects(std::vector<DefectsTblStruct>& rows) {
  return InsertRows<DefectsTblStruct>(
      "INSERT INTO m_defects (clip_guid, type, start_TC, end_TC, intensity) VALUES (?, ?, ?, ?, ?);",
      [](Statement& s, const DefectsTblStruct& r) {
        s.BindText16(1, r.clip_guid);
        s.BindInt(2, r.type);
        s.BindInt64(3, r.start_TC);
        s.BindInt64(4, r.end_TC);
        s.BindDouble(5, r.intensity);
      },
      rows);
}

bool KelProjectDB::UpdateDefects(std::vector<DefectsTblStruct>& rows) {
  if (rows.empty()) return true;
  return RemoveDefects(rows.front().clip_guid) && InsertDefects(rows);
}

namespace {

void ReadDefectRow(const Statement& s, DefectsTblStruct& r) {
  r.clip_guid = s.ColumnText16(0);
  r.type = s.ColumnInt(1);
  r.start_TC = s.ColumnInt64(2);
  r.end_TC = s.ColumnInt64(3);
  r.intensity = s.ColumnDouble(4);
}

void ReadUserDefectRow(const Statement& s, UserDefectsTblStruct& r) {
  r.clip_guid = s.ColumnText16(0);
  r.start_TC = s.ColumnInt64(1);
  r.end_TC = s.ColumnInt64(2);
  r.note = s.ColumnText16(3);
}

}  // namespace

bool KelProjectDB::RetrieveDefects(const std::u16string& clipGuid, std::vector<DefectsTblStruct>& rows) {
  return ReadRows<DefectsTblStruct>(
      "SELECT clip_guid, type, start_TC, end_TC, intensity FROM m_defects WHERE clip_guid = ? ORDER BY "
      "defect_id;",
      clipGuid, ReadDefectRow, rows);
}

bool KelProjectDB::RetrieveBinDefects(const std::u16string& binGuid, std::vector<DefectsTblStruct>& rows) {
  return ReadRows<DefectsTblStruct>(
      "SELECT d.clip_guid, d.type, d.start_TC, d.end_TC, d.intensity FROM m_clips c JOIN m_defects d ON "
      "d.clip_guid = c.clip_guid WHERE c.bin_guid = ? ORDER BY c.sequence, c.rowid, d.defect_id;",
      binGuid, ReadDefectRow, rows);
}

bool KelProjectDB::RemoveDefects(const std::u16string& clipGuid) {
  return DeleteClipRows("m_defects", clipGuid);
}

bool KelProjectDB::InsertUserDefects(std::vector<UserDefectsTblStruct>& rows) {
  return InsertRows<UserDefectsTblStruct>(
      "INSERT INTO m_userDefects (clip_guid, start_TC, end_TC, note) VALUES (?, ?, ?, ?);",
      [](Statement& s, const UserDefectsTblStruct& r) {
        s.BindText16(1, r.clip_guid);
        s.BindInt64(2, r.start_TC);
        s.BindInt64(3, r.end_TC);
        s.BindText16(4, r.note);
      },
      rows);
}

bool KelProjectDB::UpdateUserDefects(std::vector<UserDefectsTblStruct>& rows) {
  if (rows.empty()) return true;
  return RemoveUserDefects(rows.front().clip_guid) && InsertUserDefects(rows);
}

bool KelProjectDB::RetrieveUserDefects(const std::u16string& clipGuid,
                                       std::vector<UserDefectsTblStruct>& rows) {
  return ReadRows<UserDefectsTblStruct>(
      "SELECT clip_guid, start_TC, end_TC, note FROM m_userDefects WHERE clip_guid = ? ORDER BY user_def_id;",
      clipGuid, ReadUserDefectRow, rows);
}

bool KelProjectDB::RetrieveBinUserDefects(const std::u16string& binGuid,
                                          std::vector<UserDefectsTblStruct>& rows) {
  return ReadRows<UserDefectsTblStruct>(
      "SELECT u.clip_guid, u.start_TC, u.end_TC, u.note FROM m_clips c JOIN m_userDefects u ON u.clip_guid = "
      "c.clip_guid WHERE c.bin_guid = ? ORDER BY c.sequence, c.rowid, u.user_def_id;",
      binGuid, ReadUserDefectRow, rows);
}

bool KelProjectDB::RemoveUserDefects(const std::u16string& clipGuid) {
  return DeleteClipRows("m_userDefects", clipGuid);
}

bool KelProjectDB::InsertSubclips(std::vector<SubclipsTblStruct>& rows) {
  return InsertRows<SubclipsTblStruct>(
      "INSERT INTO m_subclips (clip_guid, name, inPt_TC, outPt_TC, start_TC, end_TC, startOff_TC, endOff_TC) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
      [](Statement& s, const SubclipsTblStruct& r) {
        s.BindText16(1, r.clip_guid);
        s.BindText16(2, r.name);
        int i = 3;
        for (int64_t v : {r.inPt_TC, r.outPt_TC, r.start_TC, r.end_TC, r.startOff_TC, r.endOff_TC}) {
          s.BindInt64(i++, v);
        }
      },
      rows);
}

bool KelProjectDB::UpdateSubclips(std::vector<SubclipsTblStruct>& rows) {
  if (rows.empty()) return true;
  return RemoveSubclips(rows.front().clip_guid) && InsertSubclips(rows);
}

bool KelProjectDB::RemoveSubclips(const std::u16string& clipGuid) {
  return DeleteClipRows("m_subclips", clipGuid);
}

long KelProjectDB::GetTotalClipCount(const std::u16string& projectGuid) {
  int64_t count = 0;
  const int found = ReadOne(
      "SELECT count(*) FROM m_clips JOIN m_bins ON m_clips.bin_guid = m_bins.bin_guid WHERE m_bins.proj_guid "
      "= ?;",
      projectGuid, [&](const Statement& s) {
        count = s.ColumnInt64(0);
        return true;
      });
  return found < 0 ? -1 : static_cast<long>(count);
}

}  // namespace tagvault

/*
 * Reads the scenes of a movie script out of an SQLite database whose m_scenes table must already
 * exist. Initialize opens the connection, GetAllScenes queries it and Terminate closes it. Result
 * codes pass through CheckResult, which keeps a failure in the error fields for the caller to read
 * after a false return.
 */
#include "ParsedMovieScriptDB.h"

#include <sqlite3.h>

#include "BaseDB.h"
#include "SqlHelpers.h"
#include "Statement.h"
#include "yulcore/Utf16.h"

namespace tagvault {

namespace {

// SQLite's UTF-8 message of the connection, decoded as UTF-8.
std::u16string Utf8Message(sqlite3* db) {
  return db == nullptr ? ResultMessage(SQLITE_MISUSE) : yulcore::ToUTF16(sqlite3_errmsg(db));
}

}  // namespace

ParsedMovieScriptDB::ParsedMovieScriptDB() = default;

ParsedMovieScriptDB::~ParsedMovieScriptDB() { Terminate(); }

void ParsedMovieScriptDB::ClearError() {
  dbErrorCode = kDBErrorNone;
  sqliteErrorCode = 0;
  dbErrorString.clear();
}

bool ParsedMovieScriptDB::CheckResult(int result) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return true;
  sqliteErrorCode = result;
  dbErrorCode = kDBErrorSQLite;
  dbErrorString = Utf8Message(db);
  return false;
}

bool ParsedMovieScriptDB::Initialize(const std::u16string& path) {
  // A connection still open is closed first; sqlite3_open16 would overwrite its handle and leak
  // it.
  if (openCount != 0 || db != nullptr) Terminate();
  ClearError();
  const int result = sqlite3_open16(path.c_str(), &db);
  if (result != SQLITE_OK) {
    // sqlite3_open16 usually hands back a handle even when it fails, so db is kept: the message is
    // read from it and Terminate closes it later.
    CheckResult(result);
    return false;
  }
  ++openCount;
  return true;
}

void ParsedMovieScriptDB::Terminate() {
  if (db != nullptr) sqlite3_close(db);
  db = nullptr;
  openCount = 0;
}

bool ParsedMovieScriptDB::GetAllScenes(std::vector<SceneStruct>& scenes) {
  bool ok = true;
  Statement stmt;
  if (!CheckResult(stmt.Prepare(db, "SELECT scn_guid, ietype, name FROM m_scenes;"))) return false;
  auto text = [&](int column) { return yulcore::ToUTF16(stmt.ColumnText(column)); };
  for (;;) {
    const int step = stmt.Step(true);
    if (step == SQLITE_ROW) {
      scenes.push_back({text(0), text(1), text(2)});
      continue;
    }
    if (step == SQLITE_ERROR) ok = CheckResult(step);
    break;
  }
  // Finalize comes first so that it also runs after a failed step. Rows read before the failure
  // stay in scenes.
  return CheckResult(stmt.Finalize()) && ok;
}

bool ParsedMovieScriptDB::GetScriptForScene(const std::u16string&, std::u16string&) { return false; }

}  // namespace tagvault

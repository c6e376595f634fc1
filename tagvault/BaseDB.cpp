#include "BaseDB.h"

#include <sqlite3.h>

#include "SQLFunctions.h"
#include "SqlHelpers.h"
#include "Statement.h"

namespace tagvault {

BaseDB::BaseDB() = default;

BaseDB::~BaseDB() {
  if (db != nullptr) sqlite3_close(db);
}

bool BaseDB::Initialize(const std::u16string& path) {
  ClearError();
  // A second open must not leak the first connection.
  if (db != nullptr) {
    sqlite3_close(db);
    db = nullptr;
  }
  const int result = sqlite3_open16(path.c_str(), &db);
  if (result != SQLITE_OK) {
    RecordError(result, ConnectionMessage(db));
    return false;
  }
  return true;
}

void BaseDB::Terminate() {
  if (db == nullptr) return;
  sqlite3_close(db);
  db = nullptr;
}

bool BaseDB::SetSynchronousMode(bool full) {
  if (db == nullptr) return false;
  const int result =
      ExecuteSQLString(db, full ? "PRAGMA synchronous = FULL;" : "PRAGMA synchronous = OFF;", dbErrorString);
  sqliteErrorCode = result;
  if (result != SQLITE_OK) {
    dbErrorCode = kDBErrorSQLite;
    return false;
  }
  return true;
}

bool BaseDB::SetBusyTimeout(long seconds) {
  // Without a connection SQLite would answer misuse; answer it ourselves rather
  // than hand SQLite a null pointer.
  const int result = db == nullptr
                         ? SQLITE_MISUSE
                         : sqlite3_busy_timeout(db, seconds > 0 ? static_cast<int>(seconds * 1000) : 0);
  if (result != SQLITE_OK) {
    RecordError(result, ConnectionMessage(db));
    return false;
  }
  return true;
}

void BaseDB::SetMemoryLimit(int bytes) { sqlite3_soft_heap_limit64(bytes); }

void BaseDB::ClearMemoryLimit() { sqlite3_soft_heap_limit64(0); }

int64_t BaseDB::MemoryUsed() { return sqlite3_memory_used(); }

void BaseDB::ClearError() {
  sqliteErrorCode = 0;
  dbErrorCode = kDBErrorNone;
  dbErrorString.clear();
}

bool BaseDB::CheckResult(int result) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return true;
  RecordError(result, ConnectionMessage(db));
  return false;
}

void BaseDB::RecordError(int result, const std::u16string& message) {
  sqliteErrorCode = result;
  dbErrorCode = kDBErrorSQLite;
  dbErrorString = message;
}

bool BaseDB::SetVersion(long version) {
  if (db == nullptr) return false;
  Statement stmt;
  int result = stmt.Prepare(db, "INSERT OR REPLACE INTO VersionTable VALUES (?);");
  if (result == SQLITE_OK) {
    stmt.BindInt64(1, version);
    result = stmt.Step(false);
    if (result == SQLITE_DONE) result = SQLITE_OK;
  }
  if (result != SQLITE_OK) {
    RecordError(result, ConnectionMessage(db));
    return false;
  }
  sqliteErrorCode = result;
  return true;
}

bool BaseDB::CreateVersionTable() {
  if (db == nullptr) return false;
  const int result = ExecuteSQLString(
      db, "CREATE TABLE IF NOT EXISTS VersionTable (version int, unique(version));", dbErrorString);
  sqliteErrorCode = result;
  if (result != SQLITE_OK) {
    dbErrorCode = kDBErrorSQLite;
    return false;
  }
  return SetVersion(0);
}

bool BaseDB::GetVersion(long& version) {
  version = 0;
  if (db == nullptr || !CreateVersionTable()) return false;
  int64_t value = 0;
  const int result = ExecuteSQLQueryInt(db, "SELECT version FROM VersionTable ORDER BY version DESC LIMIT 1;",
                                        value, dbErrorString);
  sqliteErrorCode = result;
  if (result == SQLITE_OK) version = static_cast<long>(value);
  return CheckResult(result);
}

}  // namespace tagvault

/*
 * Opens and closes connections and runs SQL given as text, either for its effect or to collect the
 * first column of each row. The query functions share one stepping loop and differ only in what
 * they do with a row. Each function that takes SQL returns SQLite's result code and writes message
 * only on failure, so after a success the caller's message keeps its old value.
 */
#include "SQLFunctions.h"

#include <sqlite3.h>

#include "SqlHelpers.h"
#include "Statement.h"

namespace tagvault {

sqlite3* OpenDB(const std::u16string& path) {
  sqlite3* db = nullptr;
  // A failed open can still leave a handle holding the error, so it is closed before null is
  // returned; closing a null handle does nothing.
  if (sqlite3_open16(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

void CloseDB(sqlite3* db) {
  if (db != nullptr) sqlite3_close(db);
}

int64_t MemoryUsed() { return sqlite3_memory_used(); }

int ExecuteSQLString(sqlite3* db, std::string_view sql, std::u16string& message) {
  if (db == nullptr) {
    message = ResultMessage(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  char* error = nullptr;
  // sqlite3_exec reads up to a terminating zero, which a string_view need not have, hence the
  // copy.
  const std::string text(sql);
  const int result = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
  if (error != nullptr) {
    message = ConnectionMessage(db);
    sqlite3_free(error);
  }
  return result;
}

namespace {

// Steps a query to its end, handing every row to onRow; the result is the
// finalize result, as the query helpers report it.
template <typename OnRow>
int RunQuery(sqlite3* db, std::string_view sql, std::u16string& message, OnRow onRow) {
  if (db == nullptr) {
    message = ResultMessage(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  Statement stmt;
  const int prepared = stmt.Prepare(db, sql);
  if (prepared != SQLITE_OK) {
    message = ConnectionMessage(db);
    return prepared;
  }
  for (;;) {
    const int step = stmt.Step(true);
    if (step == SQLITE_ROW) {
      onRow(stmt);
      continue;
    }
    if (step == SQLITE_ERROR) message = ConnectionMessage(db);
    break;
  }
  // Finalize repeats the failure of the last step, so codes other than SQLITE_ERROR, such as
  // SQLITE_BUSY, get their message here.
  const int result = stmt.Finalize();
  if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE) message = ConnectionMessage(db);
  return result;
}

}  // namespace

// With several rows the last one stays in value; with no rows value is not touched.
int ExecuteSQLQueryInt(sqlite3* db, std::string_view sql, int64_t& value, std::u16string& message) {
  return RunQuery(db, sql, message, [&](const Statement& stmt) { value = stmt.ColumnInt64(0); });
}

int ExecuteSQLQueryString(sqlite3* db, std::string_view sql, std::set<std::u16string>& values,
                          std::u16string& message) {
  return RunQuery(db, sql, message, [&](const Statement& stmt) {
    if (!stmt.ColumnIsNull(0)) values.insert(stmt.ColumnText16(0));
  });
}

// Keeps row order and duplicates, unlike the set overload; both skip nulls and add to what the
// container already holds.
int ExecuteSQLQueryString(sqlite3* db, std::string_view sql, std::vector<std::u16string>& values,
                          std::u16string& message) {
  return RunQuery(db, sql, message, [&](const Statement& stmt) {
    if (!stmt.ColumnIsNull(0)) values.push_back(stmt.ColumnText16(0));
  });
}

}  // namespace tagvault

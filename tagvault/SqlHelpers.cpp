/*
 * Builds the SQL text for creating, indexing and dropping the stores' tables and runs it through
 * ExecuteSQLString, whose result and message pass straight to the caller. Table names go into the
 * text as given, so they must be plain identifiers. The rest are helpers for messages, column
 * names and LIKE patterns.
 */
#include "SqlHelpers.h"

#include <sqlite3.h>

#include "SQLFunctions.h"
#include "Statement.h"
#include "yulcore/Utf16.h"

namespace tagvault {

using yulcore::ToUTF16;
using yulcore::ToUTF8;

std::u16string ResultMessage(int result) { return ToUTF16(sqlite3_errstr(result)); }

std::u16string ConnectionMessage(sqlite3* db) {
  if (db == nullptr) return ResultMessage(SQLITE_MISUSE);
  const void* text = sqlite3_errmsg16(db);
  // SQLite may overwrite its message buffer on the next call, so the text is copied.
  return text == nullptr ? std::u16string() : std::u16string(static_cast<const char16_t*>(text));
}

int GetColumnNames(sqlite3* db, std::string_view table, std::vector<std::u16string>& names,
                   std::u16string& message) {
  if (db == nullptr) {
    message = ResultMessage(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  Statement stmt;
  // Any preparation failure is treated as a missing table: the result is 0 and message stays
  // unset.
  if (stmt.Prepare(db, "SELECT * FROM " + std::string(table) + " LIMIT 1;") != SQLITE_OK) return 0;
  const int step = stmt.Step(true);
  if (step == SQLITE_ERROR) {
    message = ConnectionMessage(db);
    return 1;
  }
  if (step == SQLITE_ROW || step == SQLITE_DONE) {
    // The names come from the statement, so an empty table still gives them.
    for (int i = 0;; ++i) {
      const char16_t* name = stmt.ColumnName16(i);
      if (name == nullptr) break;
      names.emplace_back(name);
    }
  }
  return 0;
}

std::string QuoteIdentifier(const std::u16string& name) { return "\"" + ToUTF8(name) + "\""; }

int CreateUIDTable(sqlite3* db, std::string_view table, std::u16string& message) {
  return ExecuteSQLString(db, "CREATE TABLE " + std::string(table) + " (UID text);", message);
}

// Appends to out without clearing it. Table T with columns a and b gives CREATE VIRTUAL TABLE T
// USING FTS3('a', 'b');
void BuildFTS3TableStatement(std::string_view table, const std::vector<std::u16string>& columns,
                             std::string& out) {
  out += "CREATE VIRTUAL TABLE ";
  out += table;
  out += " USING FTS3(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) out += ", ";
    out += "'" + ToUTF8(columns[i]) + "'";
  }
  out += ");";
}

int CreateFTS3Table(sqlite3* db, std::string_view table, const std::vector<std::u16string>& columns,
                    std::u16string& message) {
  std::string sql;
  BuildFTS3TableStatement(table, columns, sql);
  return ExecuteSQLString(db, sql, message);
}

int CreateTempTable(sqlite3* db, std::string_view table, const std::vector<std::u16string>& columns,
                    std::u16string& message) {
  // A temp table belongs to this connection and disappears when it closes.
  std::string sql = "CREATE TEMP TABLE " + std::string(table) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) sql += ", ";
    sql += QuoteIdentifier(columns[i]) + " text";
  }
  sql += ");";
  return ExecuteSQLString(db, sql, message);
}

int CreateWordSuffixTable(sqlite3* db, std::string_view table, bool withIndex, std::u16string& message) {
  const std::string t(table);
  // The unique constraint is what lets WriteWordSuffixes skip known rows with INSERT OR IGNORE.
  std::string sql =
      "CREATE TABLE " + t +
      " (suffix text, suffixIsFullWord integer, word text, unique(suffix, suffixIsFullWord, word));";
  // The index name must stay the same here and in the create and drop functions below, or pausing
  // would leave this index in place. Both statements run in one sqlite3_exec call.
  if (withIndex) sql += " CREATE INDEX " + t + "_index ON " + t + "(suffix, suffixIsFullWord, word);";
  return ExecuteSQLString(db, sql, message);
}

int CreateWordSuffixIndex(sqlite3* db, std::string_view table, std::u16string& message) {
  const std::string t(table);
  // IF NOT EXISTS lets a resume succeed when the index was never dropped.
  return ExecuteSQLString(
      db, "CREATE INDEX IF NOT EXISTS " + t + "_index ON " + t + "(suffix, suffixIsFullWord, word);",
      message);
}

int DropWordSuffixIndex(sqlite3* db, std::string_view table, std::u16string& message) {
  return ExecuteSQLString(db, "DROP INDEX IF EXISTS " + std::string(table) + "_index;", message);
}

int DropTable(sqlite3* db, std::string_view table, std::u16string& message) {
  return ExecuteSQLString(db, "DROP TABLE IF EXISTS " + std::string(table) + ";", message);
}

// SQLite refuses VACUUM inside an open transaction.
int Vacuum(sqlite3* db, std::u16string& message) { return ExecuteSQLString(db, "VACUUM;", message); }

std::u16string EscapeLike(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\\' || c == u'%' || c == u'_') out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace tagvault

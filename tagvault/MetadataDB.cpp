/*
 * Keeps a searchable SQLite index of items, each known by a uid and holding one text per column.
 * Public calls take lock_, which is recursive because they call one another, as CreateTable does
 * with DeleteTable. Initialize reads the existing column list, and after that columns and
 * columnCount change together and mirror the table's layout. Row edits and searches address
 * columns through that list, so the tables must be created or updated before rows go in. Failures
 * leave a code and text that GetLastError returns.
 */
#include "MetadataDB.h"

#include <sqlite3.h>

#include <algorithm>

#include "SQLFunctions.h"
#include "SearchSql.h"
#include "SqlHelpers.h"
#include "StatementCache.h"
#include "Transaction.h"
#include "WordRules.h"
#include "WordTokenizer.h"
#include "yulcore/Utf16.h"

namespace tagvault {

namespace {

std::vector<std::u16string> SearchColumnNames(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(MetadataDB::MakeIndexColumnName(name));
  return out;
}

}  // namespace

// Two letters per byte keeps the encoding reversible, so no two keys collide. The key "A" is byte
// 0x41: high half 4 gives e, low half 1 gives b, so the name is "keb". An empty key gives just
// "k".
std::u16string MetadataDB::MakeIndexColumnName(const std::u16string& key) {
  // Keys are schema paths, some from users' files: any two different keys
  // must give different names, and a name must be a plain identifier. Each
  // UTF-8 byte becomes two letters a-p after a leading "k".
  std::u16string name(1, u'k');
  for (const char c : yulcore::ToUTF8(key)) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could shift to negative
    // values and leave the range a-p.
    const auto byte = static_cast<unsigned char>(c);
    name.push_back(static_cast<char16_t>(u'a' + (byte >> 4)));
    name.push_back(static_cast<char16_t>(u'a' + (byte & 0x0F)));
  }
  return name;
}

MetadataDB::MetadataDB() : statements_(std::make_unique<StatementCache>()) {}

// Defined here, where StatementCache is a complete type, as unique_ptr needs in order to delete
// it.
MetadataDB::~MetadataDB() = default;

bool MetadataDB::Initialize(const std::u16string& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  statements_->Clear();
  if (!BaseDB::Initialize(path)) return false;
  columns.clear();
  sqliteErrorCode = GetColumnNames(db, "StringTable", columns, dbErrorString);
  // Zero columns means there is no index yet, which UpdateTable takes as its cue to create one.
  columnCount = static_cast<long>(columns.size());
  if (sqliteErrorCode != SQLITE_OK) {
    dbErrorCode = kDBErrorSQLite;
    return false;
  }
  return true;
}

void MetadataDB::Terminate() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The open batch has to be committed while the connection still exists.
  EndBatch();
  statements_->Clear();
  BaseDB::Terminate();
}

bool MetadataDB::SetSynchronousMode(bool full) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return BaseDB::SetSynchronousMode(full);
}

// SQLite stores WAL mode in the database file, so the choice outlasts this connection.
bool MetadataDB::SetWriteAheadLog(bool on) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  return CheckResult(ExecuteSQLString(db, on ? "PRAGMA journal_mode = WAL;" : "PRAGMA journal_mode = DELETE;",
                                      dbErrorString));
}

long MetadataDB::GetNumberOfColumns() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return columnCount;
}

// Copies all three values under one lock, so they describe the same error. Callers using the
// separate getters below may get parts of different errors if another thread works in between.
MetadataDB::LastError MetadataDB::GetLastError() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return {dbErrorCode, dbErrorString, sqliteErrorCode};
}

void MetadataDB::GetDBErrorCode(long& out) const { out = GetLastError().code; }
void MetadataDB::GetDBErrorString(std::u16string& out) const { out = GetLastError().text; }
void MetadataDB::GetSQLiteErrorCode(int& out) const { out = GetLastError().sqliteCode; }

bool MetadataDB::Recorded(int result) {
  if (result == SQLITE_OK) return true;
  RecordError(result, dbErrorString);
  return false;
}

bool MetadataDB::Misuse(const char16_t* message) {
  RecordError(SQLITE_MISUSE, message);
  return false;
}

bool MetadataDB::DeleteTable() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  statements_->Clear();
  ClearError();
  for (const char* table : {"UIDTable", "StringTable", "TempTable", "WordSuffixTable"}) {
    if (!CheckResult(DropTable(db, table, dbErrorString))) return false;
  }
  if (!CheckResult(Vacuum(db, dbErrorString))) return false;
  // Reached only when every drop and the vacuum succeeded; an earlier failure leaves the column
  // list as it was.
  columnCount = 0;
  columns.clear();
  return true;
}

bool MetadataDB::CreateTable(const std::vector<std::u16string>& names) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The old tables go before the new ones are made. If creation then fails, columnCount is already
  // 0, so a later UpdateTable starts again from creation.
  if (!DeleteTable()) return false;
  return CreateTables(names);
}

// Makes placeholder keys: a count of 3 gives col0, col1 and col2, which are then encoded like any
// other key.
bool MetadataDB::CreateTable(long count) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<std::u16string> names;
  for (long i = 0; i < count; ++i) {
    const std::string name = "col" + std::to_string(i);
    names.emplace_back(name.begin(), name.end());
  }
  return CreateTable(names);
}

bool MetadataDB::CreateTables(const std::vector<std::u16string>& names) {
  statements_->Clear();
  const std::vector<std::u16string> wanted = SearchColumnNames(names);
  // The three tables appear together or not at all.
  Transaction transaction(db);
  if (!CheckResult(transaction.Begin())) return false;
  if (!CheckResult(CreateFTS3Table(db, "StringTable", wanted, dbErrorString)) ||
      !CheckResult(CreateUIDTable(db, "UIDTable", dbErrorString)) ||
      !CheckResult(CreateWordSuffixTable(db, "WordSuffixTable", pauseCount == 0, dbErrorString)) ||
      !CheckResult(transaction.Commit())) {
    return false;
  }
  // The members follow the database only after the commit, so a failed creation never leaves them
  // naming columns that do not exist.
  columns = wanted;
  columnCount = static_cast<long>(columns.size());
  return true;
}

// The answer is in needsUpdate; the return value is always true. Position counts as well as name:
// the same keys in another order need an update, because texts are matched to columns by index.
bool MetadataDB::ValidateTableSchema(const std::vector<std::u16string>& names, bool& needsUpdate) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  needsUpdate = static_cast<long>(names.size()) != columnCount;
  for (size_t i = 0; !needsUpdate && i < names.size(); ++i) {
    needsUpdate = i >= columns.size() || MakeIndexColumnName(names[i]) != columns[i];
  }
  return true;
}

bool MetadataDB::UpdateTable(const std::vector<std::u16string>& names) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  statements_->Clear();
  ClearError();
  if (columnCount == 0) return CreateTable(names);
  bool needsUpdate = false;
  ValidateTableSchema(names, needsUpdate);
  if (!needsUpdate) return true;

  const std::vector<std::u16string> wanted = SearchColumnNames(names);
  // Takes both the old and the new column list, so columns must keep its old value until the
  // rebuild has succeeded.
  const int result = RebuildStringTable(db, columns, wanted, dbErrorString);
  if (result != SQLITE_OK) {
    RecordError(result, dbErrorString);
    return false;
  }
  columns = wanted;
  columnCount = static_cast<long>(columns.size());
  return true;
}

bool MetadataDB::InsertRow(const std::u16string& uid, const std::vector<std::u16string>& texts) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  if (static_cast<long>(texts.size()) != columnCount) {
    return Misuse(u"InsertRow needs exactly one text per column of the index");
  }
  // One transaction per item: a failure part-way leaves no half-indexed item
  // and no open transaction behind.
  return Recorded(AddItem(db, uid, columns, texts, false, dbErrorString, statements_.get()));
}

bool MetadataDB::UpdateRow(const std::u16string& uid, const std::vector<UpdateRec>& records) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  if (records.empty()) return Misuse(u"UpdateRow needs at least one column");
  // All indexes are checked before anything is written, so one bad record rejects the whole call.
  // The check also guards the columns[...] lookup below.
  for (const auto& record : records) {
    if (record.columnIndex < 0 || record.columnIndex >= columnCount) {
      return Misuse(u"UpdateRow: column index outside the index's columns");
    }
  }
  int64_t rowid = -1;
  if (!CheckResult(FindRowId(db, uid, rowid))) return false;
  std::vector<std::u16string> values;
  for (const auto& record : records) values.push_back(record.value);
  if (rowid == -1) return InsertRow(uid, values);

  std::vector<std::pair<std::u16string, std::u16string>> columnValues;
  for (const auto& record : records) columnValues.emplace_back(columns[record.columnIndex], record.value);
  return Recorded(ChangeItem(db, rowid, columnValues, false, dbErrorString));
}

bool MetadataDB::DeleteRow(const std::u16string& uid) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  int64_t rowid = -1;
  if (!CheckResult(FindRowId(db, uid, rowid))) return false;
  // An unknown uid counts as success, so deleting the same item twice is harmless.
  if (rowid == -1) return true;
  return Recorded(RemoveItem(db, rowid, false, dbErrorString));
}

bool MetadataDB::GetAllRows(std::set<std::u16string>& uids) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  CheckResult(ExecuteSQLQueryString(db, "SELECT * FROM UIDTable;", uids, dbErrorString));
  // Relies on ClearError above: an error left from an earlier call would otherwise make this one
  // report failure.
  return dbErrorCode == kDBErrorNone;
}

// Finds the items that match every word of the text, each word in any searched column. Returns
// false only for empty text; when a query fails it still returns true, so callers must look at the
// recorded error to tell that from no matches.
bool MetadataDB::MatchString(const std::u16string& text, std::vector<std::u16string>& uids) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  if (text.empty()) {
    dbErrorCode = kDBErrorEmptySearch;
    return false;
  }
  std::vector<std::u16string> terms;
  WordTokenizer tokenizer(text);
  do {
    terms.push_back(tokenizer.NextWord());
  } while (!tokenizer.AtEnd());

  const bool restricted = !matchAllColumns;
  ItemMatcher matcher;
  // An empty column list tells Prepare to search everything. A restriction that names no existing
  // column must therefore skip the queries, or it would match all columns instead of none.
  if (!(restricted && matchColumns.empty()) &&
      !CheckResult(matcher.Prepare(db, restricted ? matchColumns : std::vector<std::u16string>{}))) {
    return true;
  }
  std::multiset<std::u16string> all;
  for (const auto& term : terms) {
    std::set<std::u16string> found;
    if (!(restricted && matchColumns.empty())) {
      std::vector<std::u16string> words;
      if (!CheckResult(FindIndexedWords(db, term, false, -1, words))) return true;
      // One term can stand for several indexed words, and an item holding any one of them
      // satisfies the term.
      for (const auto& word : words) {
        if (!CheckResult(matcher.Match(word, found))) return true;
      }
    }
    // Since found is a set, each term adds a uid at most once, and a uid's count in all is the
    // number of terms it met. With two terms, an item found by both appears twice and one found by
    // the first alone appears once, short of terms.size().
    all.insert(found.begin(), found.end());
  }
  // A failed query returns above with nothing appended: a result built from
  // only some of the words would claim matches it never checked.
  const auto result = UidsOfEveryTerm(all, terms.size());
  uids.insert(uids.end(), result.begin(), result.end());
  return true;
}

bool MetadataDB::MatchColumns(const std::vector<std::u16string>& names) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  matchAllColumns = false;
  matchColumns.clear();
  for (const auto& name : names) {
    const std::u16string column = MakeIndexColumnName(name);
    // Unknown names are dropped silently. If none remain, searches find nothing until
    // MatchAllColumns or another selection.
    if (std::find(columns.begin(), columns.end(), column) != columns.end()) matchColumns.push_back(column);
  }
  return true;
}

bool MetadataDB::MatchAllColumns() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  matchAllColumns = true;
  return true;
}

bool MetadataDB::BeginBatch() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ClearError();
  // Batches do not nest: a second call joins the open one, and a single EndBatch closes it. SQLite
  // would reject a BEGIN inside a transaction.
  if (batchOpen_ || db == nullptr) return true;
  if (!CheckResult(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr))) return false;
  batchOpen_ = true;
  return true;
}

bool MetadataDB::EndBatch() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!batchOpen_) return true;
  batchOpen_ = false;
  // A failure may have ended the transaction already.
  if (db == nullptr || sqlite3_get_autocommit(db) != 0) return true;
  // Cleared only once a commit is really due, so when a failure has already ended the transaction
  // its error stays readable.
  ClearError();
  return CheckResult(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr));
}

bool MetadataDB::PauseIndexing(bool reset) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  statements_->Clear();
  ClearError();
  // The tagvault:: prefix is needed because the member of the same name hides the free function.
  // The pause count is shared with ResumeIndexing, and indexing counts as enabled only at zero.
  return CheckResult(tagvault::PauseIndexing(db, pauseCount, reset, dbErrorString));
}

bool MetadataDB::ResumeIndexing(bool force) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  statements_->Clear();
  ClearError();
  return CheckResult(tagvault::ResumeIndexing(db, pauseCount, force, dbErrorString));
}

bool MetadataDB::IndexingEnabled(bool& enabled) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  enabled = pauseCount == 0;
  return true;
}

}  // namespace tagvault

/*
 * Reads and writes the three linked tables of a search store: UIDTable and StringTable, paired by
 * rowid, and WordSuffixTable, which maps word endings to words. AddItem, ChangeItem and RemoveItem
 * wrap the plain write functions in one transaction and return the first failing result. On the
 * search side, FindIndexedWords turns a term into indexed words, ItemMatcher turns a word into
 * UIDs, and UidsOfEveryTerm keeps the UIDs that all terms share.
 */
#include "SearchSql.h"

#include <sqlite3.h>

#include <optional>

#include "SQLFunctions.h"
#include "SqlHelpers.h"
#include "Transaction.h"
#include "WordRules.h"
#include "WordTokenizer.h"

namespace tagvault {

namespace {

// A write ends with SQLITE_DONE; a returned row counts as a failure here.
bool IsDone(int result) { return result == SQLITE_DONE || result == SQLITE_OK; }

// Steps a query to its end; the first failure or the finalize result.
template <typename OnRow>
int StepAll(Statement& stmt, OnRow onRow) {
  for (;;) {
    const int step = stmt.Step(true);
    if (step == SQLITE_ROW) {
      onRow();
      continue;
    }
    // SQLITE_DONE becomes SQLITE_OK, so callers can test this result and a prepare result in the
    // same way.
    if (step != SQLITE_DONE) return step;
    return SQLITE_OK;
  }
}

}  // namespace

int FindRowId(sqlite3* db, const std::u16string& uid, int64_t& rowid) {
  rowid = -1;
  Statement stmt;
  std::string sql = "SELECT ROWID FROM UIDTable WHERE UID LIKE ?";
  // The escape clause belongs with EscapeLike below: a UID a_b is bound as a\_b and so does not
  // match axb.
  sql += kLikeEscape;
  sql += ";";
  int result = stmt.Prepare(db, sql);
  if (result != SQLITE_OK) return result;
  stmt.BindText16(1, EscapeLike(uid));
  // Each row overwrites rowid, so the last match wins, and -1 remains when there is none.
  result = StepAll(stmt, [&] { rowid = stmt.ColumnInt64(0); });
  const int finalized = stmt.Finalize();
  // The step failure takes precedence; the finalize result counts only when stepping went well.
  return result != SQLITE_OK ? result : finalized;
}

namespace {

// A statement for one use: the cache's (kept prepared, reset afterwards) or,
// without a cache, one of its own.
class OneUse {
 public:
  OneUse(StatementCache* cache, sqlite3* db, const std::string& sql) {
    if (cache != nullptr) {
      lease_.emplace(*cache, db, sql);
      result_ = lease_->PrepareResult();
      // After a failed cached preparation the pointer stays null, so PrepareResult must be checked
      // before the statement is used.
      stmt_ = result_ == SQLITE_OK ? &**lease_ : nullptr;
    } else {
      result_ = own_.Prepare(db, sql);
      stmt_ = &own_;
    }
  }
  int PrepareResult() const { return result_; }
  Statement& operator*() { return *stmt_; }
  Statement* operator->() { return stmt_; }
  // Ends the use and gives its result. On an early return without this call the destructors do the
  // cleanup: the lease resets the cached statement, and own_ finalizes itself.
  int Finish() { return lease_ ? lease_->Finish() : own_.Finalize(); }

 private:
  Statement own_;
  std::optional<StatementLease> lease_;
  // Points to own_ or to a statement the cache owns, so the cache must not be cleared during the
  // use.
  Statement* stmt_ = nullptr;
  int result_ = SQLITE_OK;
};

}  // namespace

// Adds the suffix rows of all texts through one statement. OR IGNORE relies on the table's unique
// constraint: a word that is already indexed adds no rows and is no failure.
int WriteWordSuffixes(sqlite3* db, const std::vector<std::u16string>& texts, StatementCache* cache) {
  OneUse stmt(cache, db,
              "INSERT OR IGNORE INTO WordSuffixTable (suffix, suffixIsFullWord, word) VALUES (?, ?, ?);");
  int result = stmt.PrepareResult();
  if (result != SQLITE_OK) return result;
  std::vector<WordSuffixRow> rows;
  for (const auto& text : texts) {
    WordTokenizer words(text);
    while (!words.AtEnd()) {
      // The rows are appended, so without clearing, the previous word's rows would be written
      // again.
      rows.clear();
      AppendWordSuffixRows(words.NextWord(), rows);
      for (const auto& row : rows) {
        stmt->BindText16(1, row.suffix);
        stmt->BindInt(2, row.isFullWord ? 1 : 0);
        stmt->BindText16(3, row.word);
        result = stmt->Step(false);
        if (!IsDone(result)) return result;
        // SQLite refuses new binds on a stepped statement until it is reset.
        stmt->Reset();
      }
    }
  }
  return stmt.Finish();
}

// Needs one text per column, in the same order. A surplus text makes a bind fail, which Step then
// reports; a missing one leaves its column null.
int InsertItem(sqlite3* db, const std::u16string& uid, const std::vector<std::u16string>& columns,
               const std::vector<std::u16string>& texts, StatementCache* cache) {
  {
    OneUse stmt(cache, db, "INSERT INTO UIDTable (UID) VALUES (?);");
    int result = stmt.PrepareResult();
    if (result != SQLITE_OK) return result;
    stmt->BindText16(1, uid);
    result = stmt->Step(false);
    if (!IsDone(result)) return result;
    stmt.Finish();
  }
  // last_insert_rowid() is the rowid the UIDTable insert above just produced on this connection.
  // Another insert between the two would break the pairing of the tables.
  std::string sql = "INSERT INTO StringTable (rowid";
  std::string values = ") VALUES (last_insert_rowid()";
  // Columns a and b give (rowid, "a", "b") VALUES (last_insert_rowid(), ?, ?). A cache keeps one
  // such statement for each distinct column list, as it is keyed by the text.
  for (const auto& column : columns) {
    sql += ", " + QuoteIdentifier(column);
    values += ", ?";
  }
  OneUse stmt(cache, db, sql + values + ");");
  int result = stmt.PrepareResult();
  if (result != SQLITE_OK) return result;
  for (size_t i = 0; i < texts.size(); ++i)
    stmt->BindText16(static_cast<int>(i + 1), ReplaceSeparators(texts[i]));
  result = stmt->Step(false);
  return IsDone(result) ? stmt.Finish() : result;
}

// columnValues must not be empty, since a SET without an assignment does not prepare. Columns that
// are not listed keep their texts.
int UpdateItemColumns(sqlite3* db, int64_t rowid,
                      const std::vector<std::pair<std::u16string, std::u16string>>& columnValues) {
  std::string sql = "UPDATE StringTable SET ";
  for (size_t i = 0; i < columnValues.size(); ++i) {
    if (i != 0) sql += ", ";
    sql += QuoteIdentifier(columnValues[i].first) + " = ?";
  }
  sql += " WHERE ROWID = ?;";
  Statement stmt;
  int result = stmt.Prepare(db, sql);
  if (result != SQLITE_OK) return result;
  int index = 1;
  for (const auto& [column, value] : columnValues) stmt.BindText16(index++, ReplaceSeparators(value));
  // index now stands one past the values: with two columns they take parameters 1 and 2, and the
  // rowid takes 3.
  stmt.BindInt64(index, rowid);
  result = stmt.Step(false);
  return IsDone(result) ? stmt.Finalize() : result;
}

// Removes both halves of the pair. WordSuffixTable stays as it is, because its rows name no item
// and other items may hold the same words. A rowid that does not exist is no failure.
int DeleteItem(sqlite3* db, int64_t rowid) {
  for (const char* sql :
       {"DELETE FROM UIDTable WHERE ROWID = ?;", "DELETE FROM StringTable WHERE ROWID = ?;"}) {
    Statement stmt;
    int result = stmt.Prepare(db, sql);
    if (result != SQLITE_OK) return result;
    stmt.BindInt64(1, rowid);
    result = stmt.Step(false);
    if (!IsDone(result)) return result;
  }
  return SQLITE_OK;
}

namespace {

// Runs steps in one transaction; the first failure's result, with its message
// taken before the rollback.
template <typename Steps>
int InTransaction(sqlite3* db, bool clearUsage, std::u16string& message, Steps steps) {
  Transaction transaction(db);
  // Steps, usage clearing and commit form a chain in which each link runs only if the one before
  // returned SQLITE_OK.
  int result = transaction.Begin();
  if (result == SQLITE_OK) result = steps();
  if (result == SQLITE_OK && clearUsage)
    result = ExecuteSQLString(db, "DELETE FROM WordUsageTable;", message);
  if (result == SQLITE_OK) result = transaction.Commit();
  if (result != SQLITE_OK) message = ConnectionMessage(db);
  return result;
}

// Every name gets a leading comma, so the result can follow a fixed first column and an empty list
// adds nothing: a and b give , "a", "b".
std::string JoinQuoted(const std::vector<std::u16string>& columns) {
  std::string out;
  for (const auto& column : columns) out += ", " + QuoteIdentifier(column);
  return out;
}

}  // namespace

int AddItem(sqlite3* db, const std::u16string& uid, const std::vector<std::u16string>& columns,
            const std::vector<std::u16string>& texts, bool clearUsage, std::u16string& message,
            StatementCache* cache) {
  return InTransaction(db, clearUsage, message, [&] {
    // Suffix rows go first, which leaves InsertItem's two inserts next to each other, as its
    // last_insert_rowid() needs.
    const int result = WriteWordSuffixes(db, texts, cache);
    return result != SQLITE_OK ? result : InsertItem(db, uid, columns, texts, cache);
  });
}

int ChangeItem(sqlite3* db, int64_t rowid,
               const std::vector<std::pair<std::u16string, std::u16string>>& columnValues, bool clearUsage,
               std::u16string& message) {
  std::vector<std::u16string> values;
  for (const auto& columnValue : columnValues) values.push_back(columnValue.second);
  return InTransaction(db, clearUsage, message, [&] {
    // Only the new values are indexed; suffix rows of words that the old texts held remain.
    const int result = WriteWordSuffixes(db, values);
    return result != SQLITE_OK ? result : UpdateItemColumns(db, rowid, columnValues);
  });
}

int RemoveItem(sqlite3* db, int64_t rowid, bool clearUsage, std::u16string& message) {
  return InTransaction(db, clearUsage, message, [&] { return DeleteItem(db, rowid); });
}

int RebuildStringTable(sqlite3* db, const std::vector<std::u16string>& oldColumns,
                       const std::vector<std::u16string>& newColumns, std::u16string& message) {
  std::vector<std::u16string> common;
  // Collects the columns found in both lists, in the new order. Old a, b and new b, c give b: a is
  // dropped, b is copied, and c starts null.
  for (const auto& name : newColumns) {
    for (const auto& old : oldColumns) {
      if (old == name) {
        common.push_back(name);
        break;
      }
    }
  }
  std::vector<std::u16string> tempColumns{u"TempRowId"};
  tempColumns.insert(tempColumns.end(), newColumns.begin(), newColumns.end());
  std::string create;
  BuildFTS3TableStatement("StringTable", newColumns, create);
  const std::string kept = JoinQuoted(common);
  return InTransaction(db, false, message, [&] {
    int result = CreateTempTable(db, "TempTable", tempColumns, message);
    // The order matters: the texts must be in TempTable before StringTable is dropped, and the old
    // table must be gone before one of the same name is created. docid is FTS3's alias for rowid,
    // so copying it out and back keeps each item paired with UIDTable.
    const std::string steps[] = {
        "INSERT INTO TempTable (\"TempRowId\"" + kept + ") SELECT docid" + kept + " FROM StringTable;",
        "DROP TABLE IF EXISTS StringTable;",
        create,
        "INSERT INTO StringTable (docid" + kept + ") SELECT \"TempRowId\"" + kept + " FROM TempTable;",
        "DROP TABLE IF EXISTS TempTable;",
    };
    for (const auto& step : steps) {
      // Also covers a failed CreateTempTable, in which case none of the steps run.
      if (result != SQLITE_OK) break;
      result = ExecuteSQLString(db, step, message);
    }
    return result;
  });
}

int PauseIndexing(sqlite3* db, int& pauseCount, bool reset, std::u16string& message) {
  if (reset) pauseCount = 0;
  // Only the outermost pause touches the index. Two pauses and two resumes take the counter
  // through 1, 2, 1, 0, dropping at the first call and rebuilding at the last. Counting after a
  // failure keeps the matching resume in balance.
  const int result = pauseCount == 0 ? DropWordSuffixIndex(db, "WordSuffixTable", message) : SQLITE_OK;
  ++pauseCount;  // counted also after a failure
  return result;
}

int ResumeIndexing(sqlite3* db, int& pauseCount, bool force, std::u16string& message) {
  // Setting 1 makes the decrement below reach zero, so the index is rebuilt however many pauses
  // are open. Without force, each call needs an earlier pause.
  if (force) pauseCount = 1;
  --pauseCount;
  return pauseCount == 0 ? CreateWordSuffixIndex(db, "WordSuffixTable", message) : SQLITE_OK;
}

int FindIndexedWords(sqlite3* db, const std::u16string& term, bool fullWordsOnly, int limit,
                     std::vector<std::u16string>& words) {
  // LIKE ignores ASCII case, so SQLite cannot use the suffix index for it by
  // itself. The term's leading ASCII part bounds a range that holds
  // every case variant of it (capitals sort before small letters), which keeps
  // the lookup on the index; LIKE then decides within the range.
  std::u16string low, high;
  for (char16_t c : term) {
    // LIKE folds only ASCII letters, so the bounds stop at the first other character. A term that
    // starts with one gets no range and is decided by LIKE alone.
    if (c >= 0x80) break;
    low.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c);
    high.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c);
  }
  const bool ranged = !low.empty();
  // Raising the last character makes the upper bound exclusive. Term aB gives low AB and high ac,
  // which takes in AB, Ab, aB, ab and whatever continues them. The highest possible value, 0x7F,
  // becomes 0x80 and cannot overflow.
  if (ranged) high.back() = static_cast<char16_t>(high.back() + 1);

  // A search word is matched as written: LIKE's wildcards in it are escaped.
  std::u16string pattern;
  // The term 5% becomes 5\%%, where only the final % is a wildcard. An empty term leaves just %
  // and matches every suffix.
  for (char16_t c : term) {
    if (c == u'_' || c == u'%' || c == u'\\') pattern.push_back(u'\\');
    pattern.push_back(c);
  }
  pattern.push_back(u'%');

  std::string sql = "SELECT DISTINCT word FROM WordSuffixTable WHERE suffix LIKE ? ESCAPE '\\'";
  if (ranged) sql += " AND suffix >= ? AND suffix < ?";
  if (fullWordsOnly) sql += " AND suffixIsFullWord = 1";
  sql += " LIMIT ?;";
  Statement stmt;
  int result = stmt.Prepare(db, sql);
  if (result != SQLITE_OK) return result;
  int index = 1;
  stmt.BindText16(index++, pattern);
  if (ranged) {
    stmt.BindText16(index++, low);
    stmt.BindText16(index++, high);
  }
  // The limit is parameter 4 with a range and 2 without, which is why index is counted rather than
  // fixed.
  stmt.BindInt(index, limit);
  result = StepAll(stmt, [&] { words.push_back(stmt.ColumnText16(0)); });
  const int finalized = stmt.Finalize();
  return result != SQLITE_OK ? result : finalized;
}

int ItemMatcher::Prepare(sqlite3* db, const std::vector<std::u16string>& columns) {
  std::string sql;
  if (columns.empty()) {
    sql =
        "SELECT UIDTable.UID FROM UIDTable JOIN StringTable ON UIDTable.rowid = StringTable.rowid "
        "WHERE StringTable MATCH ?1;";
  } else {
    // One match per column, so that the word can stay a quoted phrase (a
    // column prefix does not apply to phrases in FTS3).
    sql = "SELECT UID FROM UIDTable WHERE rowid IN (";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) sql += " UNION ALL ";
      // Every branch uses the numbered parameter ?1, so Match binds the word once for any number
      // of columns. UNION ALL may list a docid twice, but IN only tests membership, so the item's
      // row still comes out once.
      sql += "SELECT docid FROM StringTable WHERE " + QuoteIdentifier(columns[i]) + " MATCH ?1";
    }
    sql += ");";
  }
  return stmt_.Prepare(db, sql);
}

// Needs a successful Prepare and can then be called for word after word; the reset clears the
// previous run and its binding. Found UIDs are added to those already in uids.
int ItemMatcher::Match(const std::u16string& word, std::set<std::u16string>& uids) {
  stmt_.Reset();
  stmt_.BindText16(1, MakePhrase(word));
  return StepAll(stmt_, [&] { uids.insert(stmt_.ColumnText16(0)); });
}

// Expects each term to have added a UID at most once, so that a UID's count is the number of terms
// that found it. With termCount 2, the entries x, x, y give just x.
std::vector<std::u16string> UidsOfEveryTerm(const std::multiset<std::u16string>& all, size_t termCount) {
  std::vector<std::u16string> out;
  // Without this exit a count of zero would let every UID through.
  if (termCount == 0) return out;
  // upper_bound jumps past all equal entries, so each UID is looked at once.
  for (auto it = all.begin(); it != all.end(); it = all.upper_bound(*it)) {
    if (all.count(*it) >= termCount) out.push_back(*it);
  }
  return out;
}

}  // namespace tagvault

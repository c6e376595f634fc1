// Statements shared by the two search stores (metadata index and rapid find).
// Every outside text reaches SQLite as a bound value; only the generated
// search column names are written into statement text. Each function returns
// the SQLite result; the caller records failures.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Statement.h"
#include "StatementCache.h"

struct sqlite3;

namespace tagvault {

// The item's UIDTable rowid (the last one when the UID is there twice), or -1.
// UIDs compare as texts (ASCII letters without regard to case); '%' and '_' in
// a UID are plain characters.
int FindRowId(sqlite3* db, const std::u16string& uid, int64_t& rowid);

// Suffix rows of every word of every text.
// With a cache, the statements stay prepared between calls (the caller clears
// the cache whenever the tables change).
int WriteWordSuffixes(sqlite3* db, const std::vector<std::u16string>& texts, StatementCache* cache = nullptr);

// The UIDTable row and, under the same rowid, the StringTable row.
int InsertItem(sqlite3* db, const std::u16string& uid, const std::vector<std::u16string>& columns,
               const std::vector<std::u16string>& texts, StatementCache* cache = nullptr);
int UpdateItemColumns(sqlite3* db, int64_t rowid,
                      const std::vector<std::pair<std::u16string, std::u16string>>& columnValues);
int DeleteItem(sqlite3* db, int64_t rowid);

// Item changes, each in its own transaction. On failure message receives the
// connection's message before the rollback replaces it. clearUsage also
// empties WordUsageTable in the same transaction (the rapid-find store's
// cached counts never outlive a change).
int AddItem(sqlite3* db, const std::u16string& uid, const std::vector<std::u16string>& columns,
            const std::vector<std::u16string>& texts, bool clearUsage, std::u16string& message,
            StatementCache* cache = nullptr);
int ChangeItem(sqlite3* db, int64_t rowid,
               const std::vector<std::pair<std::u16string, std::u16string>>& columnValues, bool clearUsage,
               std::u16string& message);
int RemoveItem(sqlite3* db, int64_t rowid, bool clearUsage, std::u16string& message);

// Rebuilds StringTable with new search columns in one transaction; each item
// keeps its rowid (so its pairing with UIDTable) and the texts of the columns
// that stay. New columns start null.
int RebuildStringTable(sqlite3* db, const std::vector<std::u16string>& oldColumns,
                       const std::vector<std::u16string>& newColumns, std::u16string& message);

// The pause counter of bulk indexing: the first pause drops the word-suffix
// index, the resume that brings the counter back to zero rebuilds it.
int PauseIndexing(sqlite3* db, int& pauseCount, bool reset, std::u16string& message);
int ResumeIndexing(sqlite3* db, int& pauseCount, bool force, std::u16string& message);

// Indexed words that contain the term (whose suffix begins with it; ASCII
// letters without regard to case, '_' in the term standing for any character).
// fullWordsOnly keeps words that begin with the term; limit < 0 means none.
int FindIndexedWords(sqlite3* db, const std::u16string& term, bool fullWordsOnly, int limit,
                     std::vector<std::u16string>& words);

// Finds the UIDs of items holding a word, in all columns (columns empty) or
// in the given search columns.
class ItemMatcher {
 public:
  int Prepare(sqlite3* db, const std::vector<std::u16string>& columns);
  int Match(const std::u16string& word, std::set<std::u16string>& uids);

 private:
  Statement stmt_;
};

// The UIDs found for every one of termCount terms, each once, in order.
std::vector<std::u16string> UidsOfEveryTerm(const std::multiset<std::u16string>& all, size_t termCount);

}  // namespace tagvault

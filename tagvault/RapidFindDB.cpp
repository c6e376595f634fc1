/*
 * Keeps a searchable index of items in SQLite: their texts by column, their UIDs with a faces
 * state, the indexed words, the recent searches and cached hit counts. Initialize empties a store
 * of another version, after which UpdateTable or CreateTable has to build the tables before rows
 * are added. Search splits a text into terms, finds the indexed words for each and keeps the items
 * that every term hit. MatchString also records the text and its count, from which the menu lists
 * are later filled.
 */
#include "RapidFindDB.h"

#include <sqlite3.h>

#include <algorithm>

#include "SQLFunctions.h"
#include "SearchSql.h"
#include "SqlHelpers.h"
#include "Statement.h"
#include "Transaction.h"
#include "WordRules.h"
#include "WordTokenizer.h"

namespace tagvault {

namespace {

// Initialize drops the tables of a store that carries another number, so raise it when the table
// layout changes.
constexpr long kVersion = 7;
// Limit on the indexed words looked up for one search term, which bounds the number of matcher
// runs per term.
constexpr int kWordsPerTerm = 1000;
// Number of newest recent searches that are counted again after indexing resumes.
constexpr int kRecentRefreshed = 5;

// The find-faces phrase of a search text. Its localisation key is
// "$$$/tagvault/RapidFind/FindFaces=[Find Faces]"; no dictionary is loaded in
// this library, so the default text serves.
constexpr char16_t kFindFaces[] = u"[Find Faces]";

// Upper and lower case ASCII letters lie 0x20 apart: 'F' is 0x46 and 'f' is 0x66. Other characters
// pass unchanged.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; }

// Removes every occurrence of the phrase (ASCII letters without regard to
// case); true when there was one.
bool RemovePhrase(std::u16string& text, std::u16string_view phrase) {
  bool found = false;
  size_t i = 0;
  // Adding on the left keeps the test right for a text shorter than the phrase, where an unsigned
  // subtraction would wrap around. After a removal i stays in place, so a second phrase directly
  // behind the first is found too. The phrase must not be empty, as i would then never advance.
  while (i + phrase.size() <= text.size()) {
    bool match = true;
    for (size_t k = 0; match && k < phrase.size(); ++k)
      match = FoldAscii(text[i + k]) == FoldAscii(phrase[k]);
    if (match) {
      text.erase(i, phrase.size());
      found = true;
    } else {
      ++i;
    }
  }
  return found;
}

// True for an empty text as well; a tab or line break makes it false.
bool OnlySpaces(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; });
}

// Forms the search key of WordUsageTable. The order of the columns is part of the key, so the same
// columns in another order are cached separately.
std::u16string Concatenated(const std::vector<std::u16string>& columns) {
  std::u16string out;
  for (const auto& column : columns) out += column;
  return out;
}

}  // namespace

RapidFindDB::RapidFindDB() = default;

RapidFindDB::~RapidFindDB() = default;

// Accepts SQLITE_OK alone, so it suits helpers that return a final code, not the row or done
// result of a step.
bool RapidFindDB::Recorded(int result) {
  if (result == SQLITE_OK) return true;
  RecordError(result, dbErrorString);
  return false;
}

bool RapidFindDB::Initialize(const std::u16string& path) {
  if (!BaseDB::Initialize(path) || !SetBusyTimeout(60)) return false;
  long version = 0;
  // A version that can't be read is treated like a wrong one. The tables are just dropped here;
  // UpdateTable creates them again when it finds no columns.
  if (!(GetVersion(version) && version == kVersion) && !DeleteTable()) return false;
  return sqliteErrorCode == SQLITE_OK;
}

void RapidFindDB::Terminate() { BaseDB::Terminate(); }

// The names are converted by MakeSearchColumnName, as are the callers' names, so that the two can
// be compared. Their order is the one that InsertRow's texts and UpdateRow's column indexes refer
// to.
std::vector<std::u16string> RapidFindDB::ReadSearchColumns() {
  std::vector<std::u16string> names;
  const int result = GetColumnNames(db, "StringTable", names, dbErrorString);
  if (result != SQLITE_OK) RecordError(result, dbErrorString);
  for (auto& name : names) name = MakeSearchColumnName(name);
  return names;
}

// Names that the index lacks are dropped without an error. The result follows the order of names,
// not that of the table.
std::vector<std::u16string> RapidFindDB::MatchingColumns(const std::vector<std::u16string>& names) {
  const std::vector<std::u16string> existing = ReadSearchColumns();
  std::vector<std::u16string> out;
  for (const auto& name : names) {
    const std::u16string column = MakeSearchColumnName(name);
    if (std::find(existing.begin(), existing.end(), column) != existing.end()) out.push_back(column);
  }
  return out;
}

bool RapidFindDB::DeleteTable() {
  ClearError();
  for (const char* table :
       {"UIDTable", "StringTable", "TempTable", "WordSuffixTable", "MRUTable", "WordUsageTable"}) {
    if (!CheckResult(DropTable(db, table, dbErrorString))) return false;
  }
  // SQLite refuses VACUUM inside a transaction, so this method must run before one is begun, as
  // CreateTable does.
  return CheckResult(Vacuum(db, dbErrorString));
}

bool RapidFindDB::CreateTable(const std::vector<std::u16string>& names) {
  if (!DeleteTable()) return false;
  std::vector<std::u16string> columns;
  for (const auto& name : names) columns.push_back(MakeSearchColumnName(name));
  // Every table of the store, and its version, or none of them.
  Transaction transaction(db);
  // The chain stops at the first failure and so never reaches Commit. The old tables were dropped
  // before the transaction began, so a failure here does not bring them back. The word table is
  // told whether indexing is currently paused.
  return CheckResult(transaction.Begin()) &&
         CheckResult(CreateFTS3Table(db, "StringTable", columns, dbErrorString)) &&
         CheckResult(ExecuteSQLString(
             db, "CREATE TABLE UIDTable (UID text, FacesPresent text DEFAULT 'UnInit');", dbErrorString)) &&
         CheckResult(CreateWordSuffixTable(db, "WordSuffixTable", pauseCount == 0, dbErrorString)) &&
         CheckResult(
             ExecuteSQLString(db, "CREATE TABLE IF NOT EXISTS MRUTable (word text);", dbErrorString)) &&
         CheckResult(
             ExecuteSQLString(db,
                              "CREATE TABLE IF NOT EXISTS WordUsageTable (word text, search text, usage "
                              "integer, unique(word, search));",
                              dbErrorString)) &&
         CreateVersionTable() && SetVersion(kVersion) && CheckResult(transaction.Commit());
}

// The answer is in needsUpdate; the return value is true in either case. Order counts: the same
// names in another order need an update.
bool RapidFindDB::ValidateTableSchema(const std::vector<std::u16string>& names, bool& needsUpdate) {
  ClearError();
  const std::vector<std::u16string> existing = ReadSearchColumns();
  needsUpdate = names.size() != existing.size();
  for (size_t i = 0; !needsUpdate && i < names.size(); ++i)
    needsUpdate = MakeSearchColumnName(names[i]) != existing[i];
  return true;
}

bool RapidFindDB::UpdateTable(const std::vector<std::u16string>& names) {
  ClearError();
  const std::vector<std::u16string> old = ReadSearchColumns();
  // No columns means that there is no index yet, so there is nothing to carry over and the tables
  // are created from scratch.
  if (old.empty()) return CreateTable(names);
  bool needsUpdate = false;
  ValidateTableSchema(names, needsUpdate);
  if (!needsUpdate) return true;
  std::vector<std::u16string> wanted;
  for (const auto& name : names) wanted.push_back(MakeSearchColumnName(name));
  // UIDTable stays as it is, so every item keeps its UID and faces value.
  return Recorded(RebuildStringTable(db, old, wanted, dbErrorString));
}

long RapidFindDB::GetNumberOfColumns() { return static_cast<long>(ReadSearchColumns().size()); }

// The texts are matched to the columns by position, so they must come in the order of the index,
// one for each column.
bool RapidFindDB::InsertRow(const std::u16string& uid, const std::vector<std::u16string>& texts) {
  ClearError();
  const std::vector<std::u16string> columns = ReadSearchColumns();
  if (texts.size() != columns.size()) {
    RecordError(SQLITE_MISUSE, u"InsertRow needs exactly one text per column of the index");
    return false;
  }
  return Recorded(AddItem(db, uid, columns, texts, true, dbErrorString));
}

bool RapidFindDB::UpdateRow(const std::u16string& uid, const std::vector<UpdateRec>& records) {
  ClearError();
  const std::vector<std::u16string> columns = ReadSearchColumns();
  if (records.empty()) {
    RecordError(SQLITE_MISUSE, u"UpdateRow needs at least one column");
    return false;
  }
  std::vector<std::u16string> values;
  std::vector<std::pair<std::u16string, std::u16string>> columnValues;
  // All records are checked before the first write, so one bad column index leaves the item
  // unchanged.
  for (const auto& record : records) {
    if (record.columnIndex < 0 || static_cast<size_t>(record.columnIndex) >= columns.size()) {
      RecordError(SQLITE_MISUSE, u"UpdateRow: column index outside the index's columns");
      return false;
    }
    values.push_back(record.value);
    columnValues.emplace_back(columns[record.columnIndex], record.value);
  }
  int64_t rowid = -1;
  if (!CheckResult(FindRowId(db, uid, rowid))) return false;
  if (rowid == -1) return InsertRow(uid, values);
  return Recorded(ChangeItem(db, rowid, columnValues, true, dbErrorString));
}

// An unknown UID counts as success, so a deletion can be repeated.
bool RapidFindDB::DeleteRow(const std::u16string& uid) {
  ClearError();
  int64_t rowid = -1;
  if (!CheckResult(FindRowId(db, uid, rowid))) return false;
  if (rowid == -1) return true;
  return Recorded(RemoveItem(db, rowid, true, dbErrorString));
}

bool RapidFindDB::GetAllRows(std::set<std::u16string>& uids) {
  ClearError();
  return CheckResult(ExecuteSQLQueryString(db, "SELECT * FROM UIDTable;", uids, dbErrorString));
}

bool RapidFindDB::SetFacesPresent(const std::u16string& uid, bool present) {
  ClearError();
  int64_t rowid = -1;
  if (!CheckResult(FindRowId(db, uid, rowid))) return false;
  if (rowid == -1) return true;
  Transaction transaction(db);
  Statement stmt;
  if (!CheckResult(transaction.Begin()) ||
      !CheckResult(stmt.Prepare(db, "UPDATE UIDTable SET FacesPresent = ? WHERE ROWID = ?;"))) {
    return false;
  }
  stmt.BindText16(1, present ? u"Present" : u"Absent");
  stmt.BindInt64(2, rowid);
  // Searches with the faces phrase depend on this value, so the cached counts are cleared in the
  // same transaction and LookUpUsage counts afresh.
  return CheckResult(stmt.Step(false)) && CheckResult(stmt.Finalize()) &&
         CheckResult(ExecuteSQLString(db, "DELETE FROM WordUsageTable;", dbErrorString)) &&
         CheckResult(transaction.Commit());
}

// False stands for a failed query as well as for an unknown UID. The two public getters turn both
// into a false flag and still return true.
bool RapidFindDB::ReadFacesValue(const std::u16string& uid, std::u16string& value) {
  int64_t rowid = -1;
  if (!CheckResult(FindRowId(db, uid, rowid)) || rowid == -1) return false;
  std::vector<std::u16string> values;
  Statement stmt;
  if (!CheckResult(stmt.Prepare(db, "SELECT FacesPresent FROM UIDTable WHERE ROWID = ?;"))) return false;
  stmt.BindInt64(1, rowid);
  int step;
  while ((step = stmt.Step(true)) == SQLITE_ROW) values.push_back(stmt.ColumnText16(0));
  if (!CheckResult(step) || !CheckResult(stmt.Finalize()) || values.size() != 1) return false;
  value = values.front();
  return true;
}

bool RapidFindDB::GetFacesPresent(const std::u16string& uid, bool& present) {
  ClearError();
  present = false;
  std::u16string value;
  if (ReadFacesValue(uid, value)) present = value == u"Present";
  return true;
}

// Tells "not yet analysed" from "no face": the default 'UnInit' gives false, while 'Present' and
// 'Absent' both give true. GetFacesPresent gives false for 'UnInit' and 'Absent' alike.
bool RapidFindDB::GetHasFaceAnalysis(const std::u16string& uid, bool& analysed) {
  ClearError();
  analysed = false;
  std::u16string value;
  if (ReadFacesValue(uid, value)) analysed = value != u"UnInit";
  return true;
}

bool RapidFindDB::PauseIndexing(bool reset) {
  ClearError();
  // The qualified name selects the free function; a plain PauseIndexing would find this member
  // instead. The helper gets pauseCount itself, the counter that IndexingEnabled and CreateTable
  // test against zero.
  return CheckResult(tagvault::PauseIndexing(db, pauseCount, reset, dbErrorString));
}

bool RapidFindDB::ResumeIndexing(bool force) {
  ClearError();
  // Hit counts cached earlier may no longer fit the index, so the newest recent searches are
  // counted again once the resume has succeeded.
  return CheckResult(tagvault::ResumeIndexing(db, pauseCount, force, dbErrorString)) && RefreshRecentUsage();
}

bool RapidFindDB::IndexingEnabled(bool& enabled) {
  enabled = pauseCount == 0;
  return true;
}

// Adds the UIDs of the items that match all terms behind those already in uids. For "red [Find
// Faces]" the phrase is taken out, "red" is the first term and the faces query the second, so an
// item must turn up in both.
bool RapidFindDB::Search(const std::u16string& text, const std::vector<std::u16string>& columns,
                         std::vector<std::u16string>& uids) {
  if (text.empty()) return false;
  std::u16string rest = text;
  // Done before the text is split, or the words of the phrase would be looked up as ordinary
  // terms.
  const bool faces = RemovePhrase(rest, kFindFaces);

  ItemMatcher matcher;
  if (!CheckResult(matcher.Prepare(db, columns))) return false;
  // Each term adds an item at most once, because found is a set. The number of times a UID occurs
  // here is therefore the number of terms that hit it, which is compared with terms at the end.
  std::multiset<std::u16string> all;
  size_t terms = 0;
  WordTokenizer tokenizer(rest);
  while (!tokenizer.AtEnd()) {
    const std::u16string term = tokenizer.NextWord();
    // An empty word must not count as a term, since no item could then reach the required number
    // of hits.
    if (term.empty()) continue;
    std::vector<std::u16string> words;
    std::set<std::u16string> found;
    if (!CheckResult(FindIndexedWords(db, term, false, kWordsPerTerm, words))) return false;
    for (const auto& word : words) {
      if (!CheckResult(matcher.Match(word, found))) return false;
    }
    all.insert(found.begin(), found.end());
    // Counted even when the term found nothing, so that one unmatched term leaves the whole result
    // empty.
    ++terms;
  }
  if (faces) {
    std::set<std::u16string> found;
    if (!CheckResult(ExecuteSQLQueryString(db, "SELECT UID FROM UIDTable WHERE FacesPresent = 'Present';",
                                           found, dbErrorString))) {
      return false;
    }
    all.insert(found.begin(), found.end());
    ++terms;
  }
  const auto result = UidsOfEveryTerm(all, terms);
  uids.insert(uids.end(), result.begin(), result.end());
  return true;
}

bool RapidFindDB::AddToRecentSearches(const std::u16string& text) {
  if (OnlySpaces(text)) return true;
  // Typing a search letter by letter leaves only the final text; a repeated
  // search moves to the newest place.
  Transaction transaction(db);
  Statement remove;
  Statement insert;
  if (!CheckResult(transaction.Begin()) ||
      !CheckResult(
          remove.Prepare(db, "DELETE FROM MRUTable WHERE word LIKE ?" + std::string(kLikeEscape) + ";")) ||
      !CheckResult(insert.Prepare(db, "INSERT INTO MRUTable (word) VALUES (?);"))) {
    return false;
  }
  // For "cat" this removes "c", "ca" and "cat" before "cat" is inserted. LIKE ignores ASCII case,
  // so an earlier "Cat" goes as well.
  for (size_t length = 1; length <= text.size(); ++length) {
    remove.BindText16(1, EscapeLike(text.substr(0, length)));
    if (!CheckResult(remove.Step(false))) return false;
    // SQLite rejects new bindings on a statement that has been stepped until it is reset.
    remove.Reset();
  }
  insert.BindText16(1, text);
  return CheckResult(insert.Step(false)) && CheckResult(transaction.Commit());
}

// The table's unique pair of word and search makes REPLACE overwrite an earlier count instead of
// adding a second row.
bool RapidFindDB::RecordUsage(const std::u16string& word, const std::vector<std::u16string>& columns,
                              int64_t count) {
  Statement stmt;
  if (!CheckResult(stmt.Prepare(
          db, "INSERT OR REPLACE INTO WordUsageTable (word, search, usage) VALUES (?, ?, ?);"))) {
    return false;
  }
  stmt.BindText16(1, word);
  stmt.BindText16(2, Concatenated(columns));
  stmt.BindInt64(3, count);
  return CheckResult(stmt.Step(false)) && CheckResult(stmt.Finalize());
}

// A blank word returns true with count untouched and nothing cached. Otherwise the search is run
// in full and its number of hits stored, so the next LookUpUsage finds it.
bool RapidFindDB::ComputeUsage(const std::u16string& word, const std::vector<std::u16string>& columns,
                               int64_t& count) {
  if (OnlySpaces(word)) return true;
  std::vector<std::u16string> uids;
  if (!Search(word, columns, uids)) return false;
  count = static_cast<int64_t>(uids.size());
  return RecordUsage(word, columns, count);
}

// Reads the cached count and runs the search just when there is none. A stored 0 counts as found,
// so a word without hits is not searched again each time.
bool RapidFindDB::LookUpUsage(const std::u16string& word, const std::vector<std::u16string>& columns,
                              int64_t& count) {
  count = 0;
  Statement stmt;
  const std::string escape(kLikeEscape);
  if (!CheckResult(stmt.Prepare(db, "SELECT usage FROM WordUsageTable WHERE word LIKE ?" + escape +
                                        " AND search LIKE ?" + escape + ";"))) {
    return false;
  }
  stmt.BindText16(1, EscapeLike(word));
  stmt.BindText16(2, EscapeLike(Concatenated(columns)));
  bool found = false;
  int step;
  // LIKE ignores ASCII case while the unique key does not, so "Cat" and "cat" can both match; the
  // last row read wins.
  while ((step = stmt.Step(true)) == SQLITE_ROW) {
    count = stmt.ColumnInt64(0);
    found = true;
  }
  if (!CheckResult(step) || !CheckResult(stmt.Finalize())) return false;
  return found || ComputeUsage(word, columns, count);
}

void RapidFindDB::AppendMenuEntries(const std::vector<std::u16string>& texts,
                                    const std::vector<std::u16string>& columns,
                                    std::vector<DBMenuItem>& items) {
  for (const auto& text : texts) {
    int64_t count = 0;
    // Texts without hits, and those whose count can't be determined, are left out of the menu.
    if (LookUpUsage(text, columns, count) && count != 0) items.push_back({text, static_cast<int32_t>(count)});
  }
}

bool RapidFindDB::RecentSearches(int limit, std::vector<std::u16string>& texts) {
  Statement stmt;
  // AddToRecentSearches inserts a repeated text anew, so the highest rowid is the latest search.
  if (!CheckResult(stmt.Prepare(db, "SELECT word FROM MRUTable ORDER BY rowid DESC LIMIT ?;"))) return false;
  stmt.BindInt(1, limit);
  int step;
  while ((step = stmt.Step(true)) == SQLITE_ROW) {
    if (!stmt.ColumnIsNull(0)) texts.push_back(stmt.ColumnText16(0));
  }
  return CheckResult(step) && CheckResult(stmt.Finalize());
}

// The results of the recounts are not tested, so a failed one does not turn a successful resume
// into a failure. The counts are cached under the empty column list.
bool RapidFindDB::RefreshRecentUsage() {
  std::vector<std::u16string> texts;
  RecentSearches(kRecentRefreshed, texts);
  for (const auto& text : texts) {
    int64_t count = 0;
    ComputeUsage(text, {}, count);
  }
  return true;
}

// An empty text is an error with its own code, while a text of spaces succeeds without results and
// is not recorded.
bool RapidFindDB::MatchString(const std::u16string& text, const std::vector<std::u16string>& names,
                              std::vector<std::u16string>& uids) {
  ClearError();
  if (text.empty()) {
    dbErrorCode = kDBErrorEmptySearch;
    return false;
  }
  if (OnlySpaces(text)) return true;
  const std::vector<std::u16string> columns = MatchingColumns(names);
  return AddToRecentSearches(text) && Search(text, columns, uids) &&
         RecordUsage(text, columns, static_cast<int64_t>(uids.size()));
}

// The limit applies to the words looked up, before those without hits are dropped, so the list can
// be shorter than limit even when more words would fit.
bool RapidFindDB::GetSimilarList(const std::u16string& text, int limit,
                                 const std::vector<std::u16string>& names, std::vector<DBMenuItem>& items) {
  ClearError();
  items.clear();
  if (text.empty()) return true;
  const std::vector<std::u16string> columns = MatchingColumns(names);
  std::vector<std::u16string> words;
  if (!CheckResult(FindIndexedWords(db, text, true, limit, words))) return false;
  AppendMenuEntries(words, columns, items);
  return true;
}

bool RapidFindDB::GetMRUList(const std::u16string& text, int limit, const std::vector<std::u16string>& names,
                             std::vector<DBMenuItem>& items) {
  ClearError();
  items.clear();
  const std::vector<std::u16string> columns = MatchingColumns(names);
  std::vector<std::u16string> texts;
  // The text is recorded before the list is read, so it can appear as the newest entry itself. A
  // blank text adds nothing and just lists the earlier searches.
  if (!AddToRecentSearches(text) || !RecentSearches(limit, texts)) return false;
  AppendMenuEntries(texts, columns, items);
  return true;
}

}  // namespace tagvault

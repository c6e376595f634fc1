/*
 * Checks a word-search store on SQLite by driving it through its public calls and comparing the
 * results with what the database file holds. The fixture opens a fresh file, creates three columns
 * and offers helpers to insert items and search them; the tests after it set up a store of their
 * own for other column sets and for two threads. Shell queries read the file by its path, mostly
 * while the store is still open, so they see what has been committed. Column restrictions, the
 * pause count and the error code outlast the call that set them, so the order of steps matters.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "MetadataDB.h"
#include "TestSupport.h"
#include "yulcore/Utf16.h"

namespace tagvault {
namespace {

using test::FreshPath;
using test::ReadFileBytes;
using test::Shell;
using test::U16;
using yulcore::ToUTF16;
using yulcore::ToUTF8;

std::vector<std::string> Utf8(const std::vector<std::u16string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(ToUTF8(t));
  return out;
}

// Shell output lines as a list.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> out;
  size_t start = 0;
  // The newline is dropped and a closing one adds no empty entry: for "a\nb\n" start takes the
  // values 0, 2 and 4, and 4 is the length, so two entries result. Empty output gives an empty
  // list, which is what a search without hits is compared with.
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without a newline still counts; end + 1 then lies past the length and ends the
    // loop.
    if (end == std::string::npos) end = output.size();
    out.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

long ErrorCode(const MetadataDB& db) {
  long code = 0;
  db.GetDBErrorCode(code);
  return code;
}

class SearchIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    path = FreshPath("metadata.db");
    ASSERT_TRUE(db.Initialize(U16(path)));
    EXPECT_EQ(db.GetNumberOfColumns(), 0);
    ASSERT_TRUE(db.SetSynchronousMode(false));
    // Tests refer to columns by position in this list, counted from 0: 0 is "Clip Name", 1
    // "Description", 2 "Date_1". An insert must bring one text for each, hence the empty strings
    // in many rows.
    ASSERT_TRUE(db.CreateTable(std::vector<std::u16string>{u"Clip Name", u"Description", u"Date_1"}));
  }

  void Insert(const std::u16string& uid, std::vector<std::u16string> texts) {
    // A fatal failure here leaves only this helper; the calling test runs on without the row.
    ASSERT_TRUE(db.InsertRow(uid, texts)) << ToUTF8(uid);
  }

  std::vector<std::string> Search(const std::u16string& text) {
    std::vector<std::u16string> uids;
    // EXPECT is used because ASSERT needs a function that returns void. The error code is checked
    // too, since MatchString can return true although its query failed. Calls that fail on purpose
    // therefore belong after a test's last Search.
    EXPECT_TRUE(db.MatchString(text, uids));
    EXPECT_EQ(ErrorCode(db), 0);
    return Utf8(uids);
  }

  std::filesystem::path path;
  MetadataDB db;
};

TEST_F(SearchIndex, StoresWordsSuffixesAndColumnNamesAsTheShellSeesThem) {
  Insert(u"clip-1", {u"Re-Take_2", u"", u"2026"});
  // The table does not carry the given names but encoded ones, in the same order, and direct
  // queries have to use those.
  EXPECT_EQ(Shell(path, "SELECT group_concat(name, ',') FROM pragma_table_info('StringTable');"),
            "kedgmgjhacaeogbgngf,keegfhdgdhcgjhahegjgpgo,keegbhegffpdb\n");
  // '-' separates words and is stored as a space, while '_' is part of a word: "Re-Take_2" holds
  // the words "Re" and "Take_2".
  EXPECT_EQ(Shell(path, "SELECT kedgmgjhacaeogbgngf FROM StringTable;"), "Re Take_2\n");
  // A word is stored with all its suffixes down to the last character, so any part of it is the
  // beginning of some stored suffix, as "ake" is of "ake_2". The flag is 1 for the suffix that is
  // the whole word.
  EXPECT_EQ(Shell(path,
                  "SELECT suffix || ',' || suffixIsFullWord FROM WordSuffixTable WHERE word = 'Take_2' "
                  "ORDER BY length(suffix) DESC;"),
            "Take_2,1\nake_2,0\nke_2,0\ne_2,0\n_2,0\n2,0\n");
  // "Re" gives 2 suffixes, "Take_2" gives 6 and "2026" gives 4, which makes 12; the empty
  // Description adds none.
  EXPECT_EQ(Shell(path, "SELECT count(*) FROM WordSuffixTable; PRAGMA integrity_check;"), "12\nok\n");
  EXPECT_EQ(Shell(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite%';"),
            "WordSuffixTable_index\n");

  // A second store object reads the column list back from the file.
  MetadataDB other;
  ASSERT_TRUE(other.Initialize(U16(path)));
  EXPECT_EQ(other.GetNumberOfColumns(), 3);
}

TEST_F(SearchIndex, SearchesAgreeWithAnIndependentShellQuery) {
  // The texts hold OR, AND, NOT and NEAR because these can be operators in FTS queries and must be
  // found as words here. Terms may also lie in different columns: "view sun" finds a through
  // "interview" in one and "Sunset" in the next.
  Insert(u"a", {u"Beach interview", u"Sunset over the bay", u"x"});
  Insert(u"b", {u"Interview OR retake", u"NOT usable, AND noisy", u""});
  Insert(u"c", {u"Take 3", u"Drone NEAR the beach house", u"NEAR"});
  Insert(u"d", {u"B-roll", u"Orange sky; caf\u00e9 terrace", u"\u00c9t\u00e9"});
  Insert(u"e", {u"Re-Take_2", u"Beach, again: interview", u""});

  // Each term finds the items holding a word that contains it, ASCII case
  // ignored; the shell tests the same thing with LIKE on the stored texts.
  const std::vector<std::u16string> searches = {
      u"beach",         u"BEACH", u"each",  u"interview beach", u"view sun", u"OR",
      u"AND",           u"NOT",   u"NEAR",  u"near beach",      u"or and",   u"caf\u00e9",
      u"\u00c9t\u00e9", u"take",  u"zebra", u"beach zebra"};
  for (const auto& search : searches) {
    SCOPED_TRACE(ToUTF8(search));
    std::string where;
    // The list of one element serves to convert the search to UTF-8; the inner loop splits it at
    // spaces. For "interview beach" it takes "interview" from 0 to 9, goes on at 10, takes "beach"
    // up to 15 and stops with start at 16.
    for (const auto& term : Utf8(std::vector<std::u16string>{search})) {
      size_t start = 0;
      while (start <= term.size()) {
        size_t end = term.find(' ', start);
        if (end == std::string::npos) end = term.size();
        // Every term has to match, so the conditions are joined with AND. The three columns are
        // joined with spaces, which no term contains, so a hit cannot straddle two columns;
        // coalesce is needed because NULL joined to a text is NULL in SQL and would hide the row.
        if (!where.empty()) where += " AND ";
        where +=
            "(coalesce(s.kedgmgjhacaeogbgngf, '') || ' ' || coalesce(s.keegfhdgdhcgjhahegjgpgo, '') || ' ' "
            "|| "
            "coalesce(s.keegbhegffpdb, '')) LIKE '%" +
            term.substr(start, end - start) + "%'";
        start = end + 1;
      }
    }
    const auto expected = Lines(Shell(path,
                                      "SELECT DISTINCT u.UID FROM UIDTable u JOIN StringTable s ON "
                                      "u.rowid = s.rowid WHERE " +
                                          where + " ORDER BY u.UID;"));
    // The comparison depends on order. Items were inserted in UID order, so sorting by UID or by
    // rowid gives the same list.
    EXPECT_EQ(Search(search), expected);
  }
  // Literal answers keep the check from resting on the built query alone: c has "beach" without
  // "interview", b has "interview" without "beach".
  EXPECT_EQ(Search(u"beach interview"), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(Search(u"OR"), (std::vector<std::string>{"b", "d"}));  // "OR" and "Orange"

  // Whole words straight from FTS3 in the shell, keyword words included.
  for (const char* word : {"beach", "OR", "NEAR", "NOT"}) {
    SCOPED_TRACE(word);
    // The double quotes turn the word into a phrase, so FTS3 looks up OR, NEAR and NOT as words
    // and does not parse them as operators.
    const auto whole =
        Lines(Shell(path, std::string("SELECT u.UID FROM UIDTable u JOIN StringTable s ON u.rowid "
                                      "= s.rowid WHERE StringTable MATCH '\"") +
                              word + "\"' ORDER BY u.UID;"));
    std::vector<std::u16string> uids;
    ASSERT_TRUE(db.MatchString(ToUTF16(word), uids));
    // The check goes one way because MatchString also finds parts of words, such as "Orange" for
    // OR, which a whole-word MATCH leaves out.
    for (const auto& uid : whole) EXPECT_NE(std::find(uids.begin(), uids.end(), ToUTF16(uid)), uids.end());
  }
}

TEST_F(SearchIndex, TermEdgeCases) {
  Insert(u"abc", {u"abc", u"", u""});
  Insert(u"other", {u"xyz", u"", u""});
  // "--" holds no word, so this item has nothing in the suffix table and even the empty term below
  // does not reach it.
  Insert(u"blank", {u"", u"--", u""});
  Insert(u"underscore", {u"shot_1", u"", u""});
  // Would be a false hit for "shot_1" if '_' matched any character.
  Insert(u"x", {u"shotx1", u"", u""});
  // '_' in a search word is itself, not LIKE's any-character wildcard.
  EXPECT_EQ(Search(u"a_c"), std::vector<std::string>{});
  EXPECT_EQ(Search(u"shot_1"), std::vector<std::string>{"underscore"});
  EXPECT_EQ(Search(u"t_"), std::vector<std::string>{"underscore"});
  // Only separators: one empty term, which every indexed word contains.
  EXPECT_EQ(Search(u"--"), (std::vector<std::string>{"abc", "other", "underscore", "x"}));
  std::vector<std::u16string> uids;
  // A search of length zero is an error, unlike one made of separators alone, which succeeds.
  EXPECT_FALSE(db.MatchString(u"", uids));
  EXPECT_EQ(ErrorCode(db), kDBErrorEmptySearch);
}

TEST_F(SearchIndex, ColumnRestrictionsNarrowSearches) {
  Insert(u"a", {u"beach", u"city", u""});
  Insert(u"b", {u"city", u"beach", u""});
  // A new restriction replaces the one before and does not narrow it further: "Description" finds
  // b alone, and the pair of names after it finds a and b again.
  ASSERT_TRUE(db.MatchColumns({u"Description"}));
  EXPECT_EQ(Search(u"beach"), std::vector<std::string>{"b"});
  ASSERT_TRUE(db.MatchColumns({u"Clip Name", u"Description"}));
  EXPECT_EQ(Search(u"beach"), (std::vector<std::string>{"a", "b"}));
  // A list with only an unknown name is accepted and then matches nothing; it does not fall back
  // to all columns.
  ASSERT_TRUE(db.MatchColumns({u"No Such Column"}));
  EXPECT_TRUE(Search(u"beach").empty());
  ASSERT_TRUE(db.MatchAllColumns());
  EXPECT_EQ(Search(u"beach"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SearchIndex, RowsAreUpdatedAndDeletedByTheirExactUid) {
  // Holds a quote and SQL text; it has to be stored, listed and returned by a search as plain
  // data.
  const std::u16string nasty = u"x'); DROP TABLE UIDTable; --";
  Insert(u"abc", {u"one", u"", u""});
  Insert(u"a_c", {u"two", u"", u""});
  Insert(u"50%", {u"three", u"", u""});
  Insert(nasty, {u"four", u"", u""});

  // '_' and '%' in a UID are plain characters: only that item changes.
  ASSERT_TRUE(db.UpdateRow(u"a_c", {{1, u"changed text"}}));
  // Deleting an unknown UID still succeeds. Read as a pattern, "5%" would have removed "50%",
  // which is searched for below.
  ASSERT_TRUE(db.DeleteRow(u"5%"));  // matches nothing
  EXPECT_EQ(Search(u"changed"), std::vector<std::string>{"a_c"});
  EXPECT_EQ(Search(u"two"), std::vector<std::string>{"a_c"});  // the other column kept its text
  ASSERT_TRUE(db.DeleteRow(u"A_C"));                           // ASCII case does not matter
  EXPECT_TRUE(Search(u"changed").empty());
  EXPECT_EQ(Search(u"one"), std::vector<std::string>{"abc"});
  EXPECT_EQ(Search(u"three"), std::vector<std::string>{"50%"});

  // An update of an item that is not indexed adds it, values in record order.
  ASSERT_TRUE(db.UpdateRow(u"new", {{2, u"first"}, {0, u"second"}, {1, u"third"}}));
  // The indexes in the records are not used for a new item: "first" came with index 2 but lands in
  // column 0.
  EXPECT_EQ(Shell(path,
                  "SELECT s.kedgmgjhacaeogbgngf || '|' || s.keegfhdgdhcgjhahegjgpgo || '|' || "
                  "s.keegbhegffpdb FROM UIDTable u JOIN "
                  "StringTable s ON u.rowid = s.rowid WHERE u.UID = 'new';"),
            "first|second|third\n");
  ASSERT_TRUE(db.DeleteRow(u"never-indexed"));

  std::set<std::u16string> all;
  ASSERT_TRUE(db.GetAllRows(all));
  EXPECT_EQ(all, (std::set<std::u16string>{u"50%", u"abc", u"new", nasty}));
  EXPECT_EQ(Search(u"four"), std::vector<std::string>{ToUTF8(nasty)});

  // One text is too few for three columns, and index 7 lies outside 0 to 2. Both calls come after
  // the last Search, which expects error code 0.
  EXPECT_FALSE(db.InsertRow(u"short", {u"only one"}));
  EXPECT_FALSE(db.UpdateRow(u"abc", {{7, u"x"}}));
  EXPECT_EQ(ErrorCode(db), kDBErrorSQLite);
}

TEST_F(SearchIndex, AFailingWriteRollsBackAndLaterWritesLand) {
  Insert(u"kept", {u"alpha", u"", u""});
  // A trigger refuses one UID after the item's suffix rows were written.
  Shell(path,
        "CREATE TRIGGER refuse BEFORE INSERT ON UIDTable WHEN NEW.UID = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  const std::string suffixesBefore = Shell(path, "SELECT count(*) FROM WordSuffixTable;");
  // RAISE(ABORT) undoes just the statement that fired the trigger and leaves the surrounding
  // transaction open. The ten suffix rows of "omega" and "words" disappear only if InsertRow rolls
  // back the transaction.
  EXPECT_FALSE(db.InsertRow(u"boom", {u"omega words", u"", u""}));
  int sqlite = 0;
  db.GetSQLiteErrorCode(sqlite);
  EXPECT_EQ(sqlite, SQLITE_CONSTRAINT);
  EXPECT_EQ(Shell(path, "SELECT count(*) FROM WordSuffixTable;"), suffixesBefore);

  Insert(u"later", {u"beta", u"", u""});
  // Must come before the query: closing discards an uncommitted insert, so "later" would be
  // missing if the failed write had left its transaction open.
  db.Terminate();
  // The later write is in the file, not in a transaction that never ended.
  EXPECT_EQ(Shell(path, "SELECT UID FROM UIDTable ORDER BY rowid; PRAGMA integrity_check;"),
            "kept\nlater\nok\n");
}

TEST_F(SearchIndex, UpdateTableKeepsEachColumnsTexts) {
  Insert(u"a", {u"name a", u"desc a", u"date a"});
  Insert(u"b", {u"name b", u"desc b", u"date b"});
  // The file is read with the store closed, here and below, so both byte copies show a finished
  // state.
  db.Terminate();
  const std::string before = ReadFileBytes(path);
  ASSERT_TRUE(db.Initialize(U16(path)));
  ASSERT_TRUE(db.UpdateTable({u"Clip Name", u"Description", u"Date_1"}));  // same names: nothing to do
  // Starts as true so that the false expected below must have been written by the call.
  bool needsUpdate = true;
  ASSERT_TRUE(db.ValidateTableSchema({u"Clip Name", u"Description", u"Date_1"}, needsUpdate));
  EXPECT_FALSE(needsUpdate);
  // Names that differ only in case or punctuation are other columns.
  ASSERT_TRUE(db.ValidateTableSchema({u"clip name", u"Description", u"Date 1"}, needsUpdate));
  EXPECT_TRUE(needsUpdate);
  db.Terminate();
  EXPECT_EQ(ReadFileBytes(path), before);

  ASSERT_TRUE(db.Initialize(U16(path)));
  // Texts follow the column's name and not its position: "Date_1" moves from 2 to 0 and "Clip
  // Name" from 0 to 2, both with their texts. "Scene" is new and starts as NULL; "Description" is
  // dropped, so "desc" finds nothing afterwards.
  ASSERT_TRUE(db.UpdateTable({u"Date_1", u"Scene", u"Clip Name"}));
  EXPECT_EQ(db.GetNumberOfColumns(), 3);
  EXPECT_EQ(
      Shell(path,
            "SELECT u.UID || '|' || s.keegbhegffpdb || '|' || coalesce(s.kfdgdgfgogf, 'null') || '|' || "
            "s.kedgmgjhacaeogbgngf "
            "FROM UIDTable u JOIN StringTable s ON u.rowid = s.rowid ORDER BY u.UID;"),
      "a|date a|null|name a\nb|date b|null|name b\n");
  EXPECT_EQ(Search(u"desc").size(), 0u);
  EXPECT_EQ(Search(u"name b"), std::vector<std::string>{"b"});

  // No column kept: the items stay, with empty texts.
  ASSERT_TRUE(db.UpdateTable({u"Other"}));
  std::set<std::u16string> all;
  ASSERT_TRUE(db.GetAllRows(all));
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(
      Shell(path, "SELECT count(*) FROM StringTable WHERE kephegigfhc IS NULL; PRAGMA integrity_check;"),
      "2\nok\n");
}

TEST_F(SearchIndex, PausingDropsTheSuffixIndexOnceAndResumingRestoresIt) {
  const std::string indexQuery = "SELECT count(*) FROM sqlite_master WHERE name = 'WordSuffixTable_index';";
  bool enabled = false;
  // Pauses are counted. Two of them need two resumes: after the first the count is 1 and the index
  // is still absent, after the second it is 0 and the index is back.
  ASSERT_TRUE(db.PauseIndexing(false));
  ASSERT_TRUE(db.PauseIndexing(false));
  EXPECT_EQ(Shell(path, indexQuery), "0\n");
  Insert(u"bulk", {u"while paused", u"", u""});
  ASSERT_TRUE(db.ResumeIndexing(false));
  ASSERT_TRUE(db.IndexingEnabled(enabled));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(Shell(path, indexQuery), "0\n");
  ASSERT_TRUE(db.ResumeIndexing(false));
  EXPECT_EQ(Shell(path, indexQuery), "1\n");
  // An item written while the index was absent must be found once it is restored.
  EXPECT_EQ(Search(u"paused"), std::vector<std::string>{"bulk"});

  // A resume without a pause leaves the counter below zero until it is back.
  ASSERT_TRUE(db.ResumeIndexing(false));
  // Indexing is reported as enabled at a count of 0, and as disabled at 1 and at -1 alike; the
  // pause below brings -1 back to 0.
  ASSERT_TRUE(db.IndexingEnabled(enabled));
  EXPECT_FALSE(enabled);
  ASSERT_TRUE(db.PauseIndexing(false));
  ASSERT_TRUE(db.IndexingEnabled(enabled));
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(db.PauseIndexing(true));
  ASSERT_TRUE(db.ResumeIndexing(true));
  EXPECT_EQ(Shell(path, indexQuery), "1\n");
}

TEST(MetadataDBFiles, KeysDifferingInCaseOrPunctuationGetTheirOwnColumns) {
  const auto path = FreshPath("keys.db");
  MetadataDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  // SQLite compares column names without regard to ASCII case, so "Scene" and "scene" need stored
  // names that differ in more than case. The shell query reads "one" and "two" from two separate
  // columns.
  ASSERT_TRUE(db.UpdateTable({u"Scene", u"scene", u"sc-ene", u"Sc\u00e8ne"}));
  EXPECT_EQ(db.GetNumberOfColumns(), 4);
  ASSERT_TRUE(db.InsertRow(u"a", {u"one", u"two", u"three", u"four"}));
  EXPECT_EQ(Shell(path, "SELECT kfdgdgfgogf || khdgdgfgogf FROM StringTable;"), "onetwo\n");
  // The restriction takes the name exactly: "one" lies in "Scene" and is not found, "two" lies in
  // "scene" and is.
  ASSERT_TRUE(db.MatchColumns({u"scene"}));
  std::vector<std::u16string> uids;
  ASSERT_TRUE(db.MatchString(u"one", uids));
  EXPECT_TRUE(uids.empty());
  ASSERT_TRUE(db.MatchString(u"two", uids));
  EXPECT_EQ(Utf8(uids), std::vector<std::string>{"a"});
}

TEST(MetadataDBFiles, CallsFromTwoThreadsAreSerialised) {
  const auto path = FreshPath("threads.db");
  MetadataDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  ASSERT_TRUE(db.UpdateTable({u"A", u"B"}));
  // The lambda uses db by reference, so the thread must be joined before db goes away. No ASSERT
  // may stand between here and the join: its early return would destroy a joinable std::thread,
  // which ends the process.
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) db.InsertRow(ToUTF16("row" + std::to_string(i)), {u"word", u"other"});
  });
  for (int i = 0; i < 50; ++i) {
    std::vector<std::u16string> uids;
    if (i % 2 == 0)
      db.MatchColumns({u"B"});
    else
      db.MatchAllColumns();
    // How many rows are found depends on timing, so the result is not checked. The loop makes
    // searches, restriction changes and error reads overlap with the inserts.
    db.MatchString(u"word", uids);
    long code = 0;
    db.GetDBErrorCode(code);
  }
  writer.join();
  std::set<std::u16string> all;
  ASSERT_TRUE(db.GetAllRows(all));
  // The UIDs run from row0 to row49 without repeats, so a lost insert would show as a smaller set.
  EXPECT_EQ(all.size(), 50u);
}

TEST(MetadataDBFiles, DeleteTableDropsEverythingAndNumberedColumnsWork) {
  const auto path = FreshPath("numbered.db");
  MetadataDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  // Given a count instead of names, CreateTable makes up the column names itself.
  ASSERT_TRUE(db.CreateTable(12L));
  EXPECT_EQ(Shell(path, "SELECT group_concat(name, ',') FROM pragma_table_info('StringTable');"),
            "kgdgpgmda,kgdgpgmdb,kgdgpgmdc,kgdgpgmdd,kgdgpgmde,kgdgpgmdf,kgdgpgmdg,kgdgpgmdh,kgdgpgmdi,"
            "kgdgpgmdj,kgdgpgmdbda,kgdgpgmdbdb\n");
  ASSERT_TRUE(db.DeleteTable());
  EXPECT_EQ(db.GetNumberOfColumns(), 0);
  // sqlite_master lists indexes as well as tables, so zero means that neither is left.
  EXPECT_EQ(Shell(path, "SELECT count(*) FROM sqlite_master;"), "0\n");
  std::vector<std::u16string> uids;
  EXPECT_TRUE(db.MatchString(u"anything", uids));  // fails inside, reported by the error state
  EXPECT_EQ(ErrorCode(db), kDBErrorSQLite);
}

}  // namespace
}  // namespace tagvault

/*
 * Checks a search store that also keeps recent searches, suggestions with hit counts, and a faces
 * value for each item. The fixture creates two columns and three items, and its Match helper
 * searches them. A search is not a pure read here, as it also enters its text in the list of
 * recent searches, so the order of Match calls decides what that list holds. The last test reopens
 * one file to see when its content is kept.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "RapidFindDB.h"
#include "TestSupport.h"

namespace tagvault {
namespace {

using test::FreshPath;
using test::Shell;
using test::U16;

class RapidFind : public ::testing::Test {
 protected:
  void SetUp() override {
    path = FreshPath("rapid.db");
    ASSERT_TRUE(db.Initialize(U16(path)));
    ASSERT_TRUE(db.UpdateTable({u"Name", u"Description"}));  // no columns yet: creates the tables
    EXPECT_EQ(db.GetNumberOfColumns(), 2);
    ASSERT_TRUE(db.InsertRow(u"a", {u"Beach walk", u"Anna at sunset"}));
    ASSERT_TRUE(db.InsertRow(u"b", {u"Beach party", u"Bert and Anna"}));
    ASSERT_TRUE(db.InsertRow(u"c", {u"Bedroom", u"OR NOT"}));
  }
  std::vector<std::u16string> Match(const std::u16string& text, std::vector<std::u16string> names = {}) {
    std::vector<std::u16string> uids;
    EXPECT_TRUE(db.MatchString(text, names, uids));
    return uids;
  }
  std::filesystem::path path;
  RapidFindDB db;
};

TEST_F(RapidFind, SearchesWordsPartsKeywordsAndColumns) {
  EXPECT_EQ(Match(u"beach anna"), (std::vector<std::u16string>{u"a", u"b"}));
  // Part of "Bert", found without regard to case.
  EXPECT_EQ(Match(u"ERT"), std::vector<std::u16string>{u"b"});
  EXPECT_EQ(Match(u"NOT"), std::vector<std::u16string>{u"c"});
  // The columns are passed with the search itself, so the restriction does not carry over to the
  // next call.
  EXPECT_EQ(Match(u"anna", {u"Name"}), std::vector<std::u16string>{});
  EXPECT_EQ(Match(u"anna", {u"No Such"}), (std::vector<std::u16string>{u"a", u"b"}));  // unknown: all columns
  std::vector<std::u16string> uids;
  EXPECT_FALSE(db.MatchString(u"", {}, uids));
  long code = 0;
  db.GetDBErrorCode(code);
  EXPECT_EQ(code, kDBErrorEmptySearch);
}

TEST_F(RapidFind, RecentSearchesKeepTheFinalTextOfATypedSearch) {
  Match(u"Ann");
  Match(u"anna");
  // "anna" continues the "Ann" typed just before and takes its place, so one entry is left.
  EXPECT_EQ(Shell(path, "SELECT word FROM MRUTable ORDER BY rowid;"), "anna\n");
  Match(u"Anna");  // equal to "anna" without regard to case: moves to the newest place
  Match(u"zebra");
  Match(u"Ann");
  // Rowid order runs from oldest to newest. The last "Ann" does not continue "zebra", so it gets
  // an entry of its own and "Anna" stays.
  EXPECT_EQ(Shell(path, "SELECT word FROM MRUTable ORDER BY rowid;"), "Anna\nzebra\nAnn\n");

  std::vector<DBMenuItem> items;
  ASSERT_TRUE(db.GetMRUList(u"", 10, {}, items));
  ASSERT_EQ(items.size(), 2u);  // "zebra" finds nothing: left out
  // The menu runs the other way, newest first. "Ann" counts 2 because "Anna" occurs in a and b.
  EXPECT_EQ(items[0].text, u"Ann");
  EXPECT_EQ(items[0].count, 2);
  // An item change empties the cached counts; the menu computes them again.
  ASSERT_TRUE(db.InsertRow(u"d", {u"Annabel", u""}));
  EXPECT_EQ(Shell(path, "SELECT count(*) FROM WordUsageTable;"), "0\n");
  ASSERT_TRUE(db.GetMRUList(u"", 10, {}, items));
  // "Annabel" adds item d. The list from before is still in items, so a count of 3 in first place
  // also shows that the call replaces it.
  EXPECT_EQ(items[0].count, 3);
}

TEST_F(RapidFind, SimilarWordsBeginWithTheText) {
  ASSERT_TRUE(db.DeleteRow(u"c"));  // "Bedroom" stays indexed but finds nothing now
  std::vector<DBMenuItem> items;
  // "Beach" counts items a and b, "Bert" just b. "Bedroom" begins with the text too, but its only
  // item was deleted.
  ASSERT_TRUE(db.GetSimilarList(u"be", 10, {}, items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, u"Beach");
  EXPECT_EQ(items[0].count, 2);
  EXPECT_EQ(items[1].text, u"Bert");
  EXPECT_EQ(items[1].count, 1);
}

TEST_F(RapidFind, FacesFlagJoinsSearches) {
  // Starts as true so that false must come from the call.
  bool value = true;
  ASSERT_TRUE(db.GetFacesPresent(u"a", value));
  EXPECT_FALSE(value);
  ASSERT_TRUE(db.GetHasFaceAnalysis(u"a", value));
  EXPECT_FALSE(value);
  ASSERT_TRUE(db.SetFacesPresent(u"A", true));
  // Three states are kept: present, absent and not yet set. Absent counts as analysed, so
  // GetHasFaceAnalysis turns true for c although no faces were found.
  ASSERT_TRUE(db.SetFacesPresent(u"c", false));
  // Succeeds for an unknown item but adds no row, as the final listing shows.
  ASSERT_TRUE(db.SetFacesPresent(u"not-indexed", true));
  ASSERT_TRUE(db.GetHasFaceAnalysis(u"c", value));
  EXPECT_TRUE(value);
  // The bracketed marker is read without regard to case and joined to the words: b also has
  // "beach" but no faces value.
  EXPECT_EQ(Match(u"beach [find faces]"), std::vector<std::u16string>{u"a"});
  EXPECT_EQ(Match(u"[Find Faces]"), std::vector<std::u16string>{u"a"});

  // A column change keeps every item's faces value and texts.
  ASSERT_TRUE(db.UpdateTable({u"Description", u"Location"}));
  EXPECT_EQ(Match(u"sunset [Find Faces]"), std::vector<std::u16string>{u"a"});
  EXPECT_TRUE(Match(u"walk").empty());
  db.Terminate();
  EXPECT_EQ(
      Shell(path, "SELECT UID || ':' || FacesPresent FROM UIDTable ORDER BY UID; PRAGMA integrity_check;"),
      "a:Present\nb:UnInit\nc:Absent\nok\n");
}

TEST(RapidFindFiles, VersionDecidesWhetherContentSurvives) {
  const auto path = FreshPath("rapid.db");
  {
    RapidFindDB db;
    ASSERT_TRUE(db.Initialize(U16(path)));
    ASSERT_TRUE(db.CreateTable({u"Name"}));
    ASSERT_TRUE(db.InsertRow(u"x", {u"kept"}));
  }
  {
    RapidFindDB db;
    ASSERT_TRUE(db.Initialize(U16(path)));  // version 7: kept
    std::set<std::u16string> uids;
    ASSERT_TRUE(db.GetAllRows(uids));
    EXPECT_EQ(uids.size(), 1u);
  }
  // Gives the file another version number; the blocks above have closed their stores by now.
  Shell(path, "DELETE FROM VersionTable WHERE version = 7; INSERT INTO VersionTable VALUES (6);");
  RapidFindDB db;
  // Opening still succeeds, but all former tables are dropped, so the caller has to create the
  // columns and fill in the items again.
  ASSERT_TRUE(db.Initialize(U16(path)));
  EXPECT_EQ(db.GetNumberOfColumns(), 0);
  EXPECT_EQ(Shell(path, "SELECT name FROM sqlite_master WHERE type = 'table';"), "VersionTable\n");
}

}  // namespace
}  // namespace tagvault

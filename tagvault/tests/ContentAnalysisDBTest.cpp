/*
 * Drives the face-tracking store through its own calls and looks at the resulting tables with the
 * sqlite3 shell, so that what is stored is judged apart from what the store reports. Samples go in
 * per item, path number and time; the tests pin down when two of them count as the same one, what
 * a refused call leaves behind and what happens to a file of another version.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>

#include "ContentAnalysisDB.h"
#include "TestSupport.h"

namespace tagvault {
namespace {

using test::FreshPath;
using test::Shell;
using test::U16;
using Face = ContentAnalysisDB::Face;

TEST(ContentAnalysisDBTest, SamplesAreKeyedByItemPathAndTime) {
  const auto path = FreshPath("faces.db");
  ContentAnalysisDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  EXPECT_EQ(Shell(path, "SELECT max(version) FROM VersionTable;"), "1\n");
  ASSERT_TRUE(db.AddFacePath(u"Clip1", 0, {}));  // only makes sure the item exists
  ASSERT_TRUE(db.AddFacePath(u"clip1", 0, {{12.3456789, 1, 2, 3, 4, 0.5, 0.9}, {13.0, 5, 6, 7, 8, 0, 0.8}}));
  // Same item (ASCII case ignored), same path, a time equal to six digits: replaced.
  ASSERT_TRUE(db.AddFacePath(u"CLIP1", 0, {{12.34571, 9, 9, 9, 9, 1.5, 0.1}}));
  ASSERT_TRUE(db.AddFacePath(u"a_c", 2, {{1, 0, 0, 1, 1, 0, 1}}));
  ASSERT_TRUE(db.AddFacePath(u"abc", 2, {{1, 0, 0, 1, 1, 0, 1}}));  // '_' is no wildcard: a new item
  // The two early times 12.3456789 and 12.34571 both come to 12.3457 at six significant digits, so
  // the later sample took the row and its RectLeft of 9 shows. The three spellings of Clip1 share
  // item 1, while a_c and abc got items 2 and 3.
  EXPECT_EQ(Shell(path,
                  "SELECT FKuidRowID || ',' || PathNumber || ',' || Time || ',' || RectLeft FROM "
                  "FacePathTable ORDER BY FKuidRowID, Time;"),
            "1,0,12.3457,9\n1,0,13.0,5\n2,2,1.0,0\n3,2,1.0,0\n");
  EXPECT_EQ(Shell(path, "SELECT typeof(FKuidRowID) FROM FacePathTable LIMIT 1;"), "text\n");
  std::set<std::u16string> uids;
  ASSERT_TRUE(db.GetAllRows(uids));
  EXPECT_EQ(uids, (std::set<std::u16string>{u"Clip1", u"a_c", u"abc"}));

  // A sample that is no number refuses the whole call.
  EXPECT_FALSE(db.AddFacePath(u"new", 1, {{1, 0, 0, 1, 1, 0, 1}, {NAN, 0, 0, 1, 1, 0, 1}}));
  uids.clear();
  ASSERT_TRUE(db.GetAllRows(uids));
  EXPECT_EQ(uids.size(), 3u);

  // Reopening a version-1 file keeps its content.
  db.Terminate();
  ASSERT_TRUE(db.Initialize(U16(path)));
  EXPECT_EQ(Shell(path, "SELECT count(*) FROM FacePathTable;"), "4\n");
}

TEST(ContentAnalysisDBTest, AFailingSampleLeavesNothingAndNoOpenTransaction) {
  const auto path = FreshPath("faces.db");
  ContentAnalysisDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  Shell(path,
        "CREATE TRIGGER refuse BEFORE INSERT ON FacePathTable WHEN NEW.PathNumber = 13 "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  // The trigger strikes once the item's own row may already be in, so the check below finds only
  // "other" in UIDTable if that row was taken back too. The next call must succeed on the same
  // connection, which a transaction left open would prevent.
  EXPECT_FALSE(db.AddFacePath(u"item", 13, {{1, 0, 0, 1, 1, 0, 1}}));
  ASSERT_TRUE(db.AddFacePath(u"other", 1, {{1, 0, 0, 1, 1, 0, 1}}));
  db.Terminate();
  EXPECT_EQ(Shell(path, "SELECT UID FROM UIDTable; SELECT count(*) FROM FacePathTable;"), "other\n1\n");
}

TEST(ContentAnalysisDBTest, OtherVersionsLoseTheirTables) {
  const auto path = FreshPath("old.db");
  Shell(path,
        "CREATE TABLE VersionTable (version int, unique(version)); INSERT INTO VersionTable VALUES (0);"
        "CREATE TABLE UIDTable (UID text, unique(UID)); INSERT INTO UIDTable VALUES ('stale');");
  ContentAnalysisDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  std::set<std::u16string> uids;
  ASSERT_TRUE(db.GetAllRows(uids));
  EXPECT_TRUE(uids.empty());
  EXPECT_FALSE(ContentAnalysisDB().AddFacePath(u"x", 0, {}));  // closed: misuse, no crash
}

}  // namespace
}  // namespace tagvault

/*
 * Checks reading scenes from a script database whose tables are built by the shell, since the
 * class is used here just for reading. One test covers how stored texts arrive as UTF-16, the
 * other how failures are recorded when the store is closed or the table is absent.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ParsedMovieScriptDB.h"
#include "TestSupport.h"

namespace tagvault {
namespace {

using test::FreshPath;
using test::Shell;
using test::U16;

TEST(ParsedMovieScriptDBTest, ListsScenesDecodingUtf8) {
  const auto path = FreshPath("script.db");
  Shell(path,
        "CREATE TABLE m_scenes (scn_guid TEXT, ietype TEXT, name TEXT, extra INTEGER);"
        "INSERT INTO m_scenes VALUES ('s1', 'INT.', 'Caf\xc3\xa9 \xe2\x80\x94 night', 1);"
        "INSERT INTO m_scenes VALUES ('s2', NULL, 'O''Brien''s yard', 2);");
  ParsedMovieScriptDB db;
  ASSERT_TRUE(db.Initialize(U16(path)));
  ASSERT_TRUE(db.Initialize(U16(path)));  // a second open replaces the first connection
  std::vector<SceneStruct> scenes;
  // The table has an extra column, which does not disturb the reading. A NULL ietype arrives as an
  // empty string, and the doubled quotes in the SQL stand for single ones.
  ASSERT_TRUE(db.GetAllScenes(scenes));
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_EQ(scenes[0].name, u"Caf\u00e9 \u2014 night");
  EXPECT_EQ(scenes[0].ietype, u"INT.");
  EXPECT_EQ(scenes[1].ietype, u"");
  EXPECT_EQ(scenes[1].name, u"O'Brien's yard");
  std::u16string text = u"unchanged";
  EXPECT_FALSE(db.GetScriptForScene(u"s1", text));
  EXPECT_EQ(text, u"unchanged");
}

TEST(ParsedMovieScriptDBTest, MissingTableAndClosedStoreAreRecorded) {
  const auto path = FreshPath("empty.db");
  Shell(path, "CREATE TABLE m_scenes (scn_guid TEXT, ietype TEXT, name TEXT);");
  ParsedMovieScriptDB db;
  std::vector<SceneStruct> scenes;
  EXPECT_FALSE(db.GetAllScenes(scenes));  // closed: misuse, no crash
  int sqlite = 0;
  db.GetSQLiteErrorCode(sqlite);
  EXPECT_EQ(sqlite, SQLITE_MISUSE);

  ASSERT_TRUE(db.Initialize(U16(path)));
  // A table without rows is a success with an empty list, unlike the absent table below.
  EXPECT_TRUE(db.GetAllScenes(scenes));
  EXPECT_TRUE(scenes.empty());

  // Initialize without a Terminate moves the object to the new file, which has no m_scenes table.
  ASSERT_TRUE(db.Initialize(U16(FreshPath("other.db"))));
  EXPECT_FALSE(db.GetAllScenes(scenes));
  long code = 0;
  std::u16string message;
  db.GetDBErrorCode(code);
  db.GetDBErrorString(message);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(message, u"no such table: m_scenes");
  db.Terminate();
  // The second call finds the store already closed and must do no harm.
  db.Terminate();
}

}  // namespace
}  // namespace tagvault

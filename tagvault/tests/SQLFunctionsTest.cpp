/*
 * Checks the helper functions that run SQL on a raw SQLite connection, and the base class that
 * holds a connection together with its error state. The fixture supplies a small table for the
 * helpers; later tests cover a null connection and the open, fail and close cycle of the base
 * class. Results come back through output parameters, and much of what is tested is when these
 * stay untouched.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "BaseDB.h"
#include "SQLFunctions.h"
#include "TestSupport.h"

namespace tagvault {
namespace {

using test::FreshPath;
using test::U16;

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OpenDB(U16(FreshPath("helpers.db")));
    // A fatal failure skips the test body, but GoogleTest still runs TearDown, so CloseDB has to
    // accept the null pointer.
    ASSERT_NE(db, nullptr);
    std::u16string message;
    ASSERT_EQ(ExecuteSQLString(
                  db,
                  "CREATE TABLE t (v, n); INSERT INTO t VALUES ('b', 1); INSERT INTO t VALUES (NULL, 2);"
                  "INSERT INTO t VALUES ('a', 3); INSERT INTO t VALUES ('b', 4);",
                  message),
              SQLITE_OK);
  }
  void TearDown() override { CloseDB(db); }
  sqlite3* db = nullptr;
};

TEST_F(Connection, ExecuteStopsAtTheFirstFailingStatement) {
  std::u16string message = u"untouched";
  EXPECT_EQ(ExecuteSQLString(db, "INSERT INTO t VALUES ('x', 5);", message), SQLITE_OK);
  EXPECT_EQ(message, u"untouched");
  // The batch is not undone as a whole: 'y' stays inserted, the missing table stops the run, and
  // 'z' is not reached. A caller that needs all or nothing must open a transaction.
  EXPECT_EQ(ExecuteSQLString(db,
                             "INSERT INTO t VALUES ('y', 6); INSERT INTO missing VALUES (1); "
                             "INSERT INTO t VALUES ('z', 7);",
                             message),
            SQLITE_ERROR);
  EXPECT_EQ(message, u"no such table: missing");
  int64_t count = 0;
  ASSERT_EQ(ExecuteSQLQueryInt(db, "SELECT count(*) FROM t WHERE v IN ('y', 'z');", count, message),
            SQLITE_OK);
  EXPECT_EQ(count, 1);  // the first ran, the third did not
}

TEST_F(Connection, QueriesKeepTheLastNumberAndEveryNonNullText) {
  std::u16string message;
  int64_t value = -7;
  EXPECT_EQ(ExecuteSQLQueryInt(db, "SELECT n FROM t ORDER BY n;", value, message), SQLITE_OK);
  // Each row overwrites the value, so the rows 1, 2, 3, 4 leave 4.
  EXPECT_EQ(value, 4);
  // A query without rows also returns SQLITE_OK, so the caller has to preset the value it wants in
  // that case.
  EXPECT_EQ(ExecuteSQLQueryInt(db, "SELECT n FROM t WHERE n > 100;", value, message), SQLITE_OK);
  EXPECT_EQ(value, 4);  // no row: unchanged

  std::set<std::u16string> set{u"kept"};
  std::vector<std::u16string> vector{u"kept"};
  // Results are added to what the container holds. The rows are b, NULL, a, b: the NULL is
  // skipped, the set merges the two b's, and the vector keeps both in row order.
  ASSERT_EQ(ExecuteSQLQueryString(db, "SELECT v FROM t ORDER BY n;", set, message), SQLITE_OK);
  ASSERT_EQ(ExecuteSQLQueryString(db, "SELECT v FROM t ORDER BY n;", vector, message), SQLITE_OK);
  EXPECT_EQ(set, (std::set<std::u16string>{u"a", u"b", u"kept"}));
  EXPECT_EQ(vector, (std::vector<std::u16string>{u"kept", u"b", u"a", u"b"}));

  EXPECT_EQ(ExecuteSQLQueryString(db, "SELECT v FROM nowhere;", vector, message), SQLITE_ERROR);
  EXPECT_EQ(message, u"no such table: nowhere");
  // The failed query added nothing: the four entries from before are all there is.
  EXPECT_EQ(vector.size(), 4u);
}

TEST(SQLFunctionsTest, NullConnectionAnswersMisuse) {
  std::u16string message;
  int64_t value = 0;
  std::set<std::u16string> set;
  std::vector<std::u16string> vector;
  EXPECT_EQ(ExecuteSQLString(nullptr, "SELECT 1;", message), SQLITE_MISUSE);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(ExecuteSQLQueryInt(nullptr, "SELECT 1;", value, message), SQLITE_MISUSE);
  EXPECT_EQ(ExecuteSQLQueryString(nullptr, "SELECT 1;", set, message), SQLITE_MISUSE);
  EXPECT_EQ(ExecuteSQLQueryString(nullptr, "SELECT 1;", vector, message), SQLITE_MISUSE);
  CloseDB(nullptr);
  // SQLite can create a missing file but not a missing folder, so opening fails and no connection
  // is returned.
  EXPECT_EQ(OpenDB(U16(FreshPath("no-such-folder") / "x" / "y.db")), nullptr);
}

TEST(BaseDBTest, ErrorStateIsStickyAndBusyTimeoutIsChecked) {
  BaseDB db;
  long code = 0;
  int sqlite = 0;
  // The two setters differ on a closed store: this one just returns false, while SetBusyTimeout
  // also records SQLITE_MISUSE.
  EXPECT_FALSE(db.SetSynchronousMode(true));  // closed: false, nothing recorded
  db.GetDBErrorCode(code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(db.SetBusyTimeout(1));  // closed: misuse, recorded
  db.GetSQLiteErrorCode(sqlite);
  EXPECT_EQ(sqlite, SQLITE_MISUSE);

  EXPECT_FALSE(db.Initialize(U16(FreshPath("missing-folder") / "sub" / "x.db")));
  db.GetSQLiteErrorCode(sqlite);
  EXPECT_EQ(sqlite, SQLITE_CANTOPEN);
  // The same object can be opened after a failed attempt, without a Terminate in between.
  ASSERT_TRUE(db.Initialize(U16(FreshPath("base.db"))));
  db.GetDBErrorCode(code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(db.SetBusyTimeout(0));
  EXPECT_TRUE(db.SetSynchronousMode(false));
  db.SetMemoryLimit(8 << 20);
  db.ClearMemoryLimit();
  EXPECT_GT(db.MemoryUsed(), 0);
  db.Terminate();
  // Closing twice is allowed; the second call has no connection left to close.
  db.Terminate();
}

}  // namespace
}  // namespace tagvault

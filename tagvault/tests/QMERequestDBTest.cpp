/*
 * Checks a queue of render requests kept in SQLite: the order in which they are served, how ids
 * are matched and how failures are recorded. The fixture opens a fresh file, and its Queue helper
 * derives most fields from the id, so a result can be traced back to its request.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "QMERequestDB.h"
#include "TestSupport.h"

namespace tagvault {
namespace {

using test::FreshPath;
using test::Shell;
using test::U16;

class RequestQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    path = FreshPath("qme.db");
    ASSERT_TRUE(db.Initialize(U16(path)));
  }
  void Queue(const std::u16string& id, long priority, const std::u16string& app = u"Kelvra") {
    // The preset path holds a quote on purpose: it must come back unchanged, which the first test
    // checks.
    ASSERT_TRUE(db.Insert(id, u"job-" + id, u"/presets/p'1", u"/projects/a.kvproj", u"/out/" + id, app,
                          u"user", priority, u"root-" + id));
  }
  std::filesystem::path path;
  QMERequestDB db;
};

TEST_F(RequestQueue, ServesByPriorityThenQueueingOrder) {
  Queue(u"low", 1);
  Queue(u"old5", 5);
  Queue(u"new5", 5);
  std::vector<RequestStruct> all;
  ASSERT_TRUE(db.GetAll(all));
  ASSERT_EQ(all.size(), 3u);
  // A higher priority comes first and equal ones keep their insertion order: 5, 5, 1 gives old5,
  // new5, low, although low was queued first.
  EXPECT_EQ(all[0].encoderID, u"old5");
  EXPECT_EQ(all[1].encoderID, u"new5");
  EXPECT_EQ(all[2].encoderID, u"low");
  // A new request: status 0, error code 0, "No Error", no parameters.
  EXPECT_EQ(all[2].status, 0);
  EXPECT_EQ(all[2].errorString, u"No Error");
  EXPECT_EQ(all[2].parameters, u"");
  EXPECT_EQ(all[2].projectRootID, u"root-low");
  EXPECT_EQ(Shell(path, "SELECT count(*) FROM QMETableF WHERE parameters IS NULL AND timeStamp IS NOT NULL;"),
            "3\n");

  std::u16string id, job, preset, project, app, requester;
  long priority = 0;
  // Takes the same first place as GetAll, so old5 is next.
  ASSERT_TRUE(db.GetNextForRender(id, job, preset, project, app, requester, priority));
  EXPECT_EQ(id, u"old5");
  EXPECT_EQ(priority, 5);
  EXPECT_EQ(preset, u"/presets/p'1");
  ASSERT_TRUE(db.RemoveAll());
  // With an empty queue the call returns false and leaves the output alone, so a caller must test
  // the result before using id.
  id = u"kept";
  EXPECT_FALSE(db.GetNextForRender(id, job, preset, project, app, requester, priority));
  EXPECT_EQ(id, u"kept");
}

TEST_F(RequestQueue, IdsMatchWithoutCaseButNeverAsPatterns) {
  Queue(u"abc", 1);
  Queue(u"a_c", 1);
  Queue(u"dup", 1);
  Queue(u"dup", 2);
  // Read as a pattern, "A_C" would also match "abc"; the two status reads below tell the cases
  // apart.
  ASSERT_TRUE(db.SetStatus(u"A_C", 7));
  long status = -1;
  ASSERT_TRUE(db.GetStatus(u"abc", status));
  EXPECT_EQ(status, 0);  // '_' did not reach "abc"
  ASSERT_TRUE(db.GetStatus(u"a_c", status));
  EXPECT_EQ(status, 7);
  ASSERT_TRUE(db.SetRequesterParameters(u"abc", u"x'); DROP TABLE QMETableF; --"));
  ASSERT_TRUE(db.SetErrorString(u"abc", u"disk full"));
  ASSERT_TRUE(db.SetErrorCode(u"abc", -5));
  ASSERT_TRUE(db.SetTargetFilePath(u"abc", u"/new/target"));
  RequestStruct found;
  ASSERT_TRUE(db.Find(u"ABC", found));
  EXPECT_EQ(found.parameters, u"x'); DROP TABLE QMETableF; --");
  EXPECT_EQ(found.errorCode, -5);
  EXPECT_EQ(found.targetPath, u"/new/target");
  ASSERT_TRUE(db.FindByJobID(u"job-a_c", found));
  EXPECT_EQ(found.encoderID, u"a_c");

  // Find insists on exactly one row, while GetStatus accepts the doubled id and Remove deletes
  // both of its rows: four requests become two.
  EXPECT_FALSE(db.Find(u"dup", found));  // two rows
  EXPECT_FALSE(db.Find(u"%", found));    // no row is called "%"
  ASSERT_TRUE(db.GetStatus(u"dup", status));
  std::vector<RequestStruct> byStatus, byApp;
  ASSERT_TRUE(db.GetAllByStatus(7, byStatus));
  ASSERT_EQ(byStatus.size(), 1u);
  ASSERT_TRUE(db.GetAllByApplication(u"kelvra", byApp));
  EXPECT_EQ(byApp.size(), 4u);
  ASSERT_TRUE(db.Remove(u"DUP"));
  // Emptied before reuse, so the size counts what GetAll delivers and nothing from the search by
  // application.
  byApp.clear();
  ASSERT_TRUE(db.GetAll(byApp));
  EXPECT_EQ(byApp.size(), 2u);
  UnitTest();
}

TEST(QMERequestDBFiles, FailuresStayRecorded) {
  QMERequestDB db;
  EXPECT_FALSE(db.Remove(u"x"));  // closed: misuse, no crash
  int sqlite = 0;
  db.GetSQLiteErrorCode(sqlite);
  EXPECT_EQ(sqlite, SQLITE_MISUSE);

  const auto path = FreshPath("notadb.db");
  // SQLite recognises its files by their header, which these bytes do not have.
  test::WriteFileBytes(path, std::string(4096, 'x'));
  EXPECT_FALSE(db.Initialize(U16(path)));
  db.GetSQLiteErrorCode(sqlite);
  EXPECT_EQ(sqlite, SQLITE_NOTADB);
  // The same object goes on after the failure. Initialize and GetAll both succeed, yet the old
  // code stays, so success must be judged by return values and not by the error code.
  ASSERT_TRUE(db.Initialize(U16(FreshPath("good.db"))));
  std::vector<RequestStruct> all;
  ASSERT_TRUE(db.GetAll(all));
  long code = 0;
  db.GetDBErrorCode(code);
  EXPECT_EQ(code, 2);  // nothing clears the last failure
}

}  // namespace
}  // namespace tagvault

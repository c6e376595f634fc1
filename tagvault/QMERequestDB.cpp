/*
 * Keeps a queue of encoder requests, with their priority, status and error, in one SQLite table.
 * Initialize opens the connection and creates the table, which the other calls rely on. Changes to
 * a request go through Write and reads go through Query, which turns each row into a
 * RequestStruct; the getters of a single value pick their row with Last. A failure is kept in the
 * error fields and reported as false.
 */
#include "QMERequestDB.h"

#include <sqlite3.h>

#include "BaseDB.h"
#include "SQLFunctions.h"
#include "SqlHelpers.h"
#include "Statement.h"

namespace tagvault {

namespace {

// ReadRequest reads these columns by position, so their order here and there must agree. IF NOT
// EXISTS leaves a table from an earlier run as it is, so an edit here does not reach existing
// databases.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS QMETableF (encoderID text, jobID text, presetPath text, projectPath text, "
    "projectRootID text, targetPath text, application text, requester text, parameters text, priority int, "
    "status int, errorCode int, errorString text, timeStamp DEFAULT CURRENT_TIMESTAMP);";

// Requests queued within the same second keep the order they were queued in.
constexpr const char* kOrder = " ORDER BY priority DESC, timeStamp, rowid;";

// The value bound to the placeholder must go through EscapeLike, or a % or _ in an ID would act as
// a wildcard. LIKE ignores ASCII case by default in SQLite, so "job-a" also finds "JOB-A". The
// column name is pasted into the SQL, so pass fixed names.
std::string ById(const char* column) {
  return std::string(" WHERE ") + column + " LIKE ?" + std::string(kLikeEscape);
}

// Expects a row of SELECT *: the nine texts are columns 0 to 8, then priority is 9, status 10,
// errorCode 11 and errorString 12. The time stamp, column 13, is not read; it serves the sort
// order.
void ReadRequest(const Statement& s, RequestStruct& r) {
  int c = 0;
  for (std::u16string* text : {&r.encoderID, &r.jobID, &r.presetPath, &r.projectPath, &r.projectRootID,
                               &r.targetPath, &r.application, &r.requester, &r.parameters}) {
    *text = s.ColumnText16(c++);
  }
  r.priority = static_cast<int32_t>(s.ColumnInt64(c++));
  r.status = static_cast<int32_t>(s.ColumnInt64(c++));
  r.errorCode = static_cast<int32_t>(s.ColumnInt64(c++));
  r.errorString = s.ColumnText16(c);
}

}  // namespace

QMERequestDB::QMERequestDB() = default;

QMERequestDB::~QMERequestDB() { Terminate(); }

// Row and done codes count as success, so the result of a step can be passed straight in. Success
// leaves the error fields as they were, so they mean something just after a false return.
bool QMERequestDB::Record(int result) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return true;
  sqliteErrorCode = result;
  dbErrorCode = kDBErrorSQLite;
  dbErrorString = ConnectionMessage(db);
  return false;
}

bool QMERequestDB::Initialize(const std::u16string& path) {
  Terminate();
  // With the timeout, a statement that meets another connection's lock is retried for up to 1000
  // ms before it fails as busy.
  if (!Record(sqlite3_open16(path.c_str(), &db)) || !Record(sqlite3_busy_timeout(db, 1000))) return false;
  const int result = ExecuteSQLString(db, kCreate, dbErrorString);
  if (result != SQLITE_OK) {
    sqliteErrorCode = result;
    dbErrorCode = kDBErrorSQLite;
    return false;
  }
  return true;
}

void QMERequestDB::Terminate() {
  if (db != nullptr) sqlite3_close(db);
  // A null handle turns a second call, such as the destructor's, into a no-op.
  db = nullptr;
}

// A new request starts with status 0, error code 0 and 'No Error'; its parameters stay NULL until
// SetRequesterParameters, and the table fills in the time stamp. The table has no unique key, so
// queuing an encoder ID twice makes two rows, after which Find fails for that ID.
bool QMERequestDB::Insert(const std::u16string& encoderID, const std::u16string& jobID,
                          const std::u16string& presetPath, const std::u16string& projectPath,
                          const std::u16string& targetPath, const std::u16string& application,
                          const std::u16string& requester, long priority,
                          const std::u16string& projectRootID) {
  Statement stmt;
  if (!Record(stmt.Prepare(db,
                           "INSERT INTO QMETableF (encoderID, jobID, presetPath, projectPath, targetPath, "
                           "application, requester, priority, projectRootID, status, errorCode, errorString) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 'No Error');"))) {
    return false;
  }
  int i = 1;
  // The binding order follows the column list of the INSERT: these texts take placeholders 1 to 7,
  // priority takes 8 and projectRootID 9.
  for (const std::u16string* text :
       {&encoderID, &jobID, &presetPath, &projectPath, &targetPath, &application, &requester}) {
    stmt.BindText16(i++, *text);
  }
  stmt.BindInt64(i++, priority);
  stmt.BindText16(i, projectRootID);
  if (!Record(stmt.Step(false))) return false;
  return Record(stmt.Finalize());
}

// Appends the encoder ID condition, so sql must stop just before its WHERE. A text or number takes
// placeholder 1 and moves the ID to 2; for a DELETE both are null and the ID is 1. Each row with
// the ID is changed, and matching no row still counts as success.
bool QMERequestDB::Write(const char* sql, const std::u16string& encoderID, const std::u16string* text,
                         const long* number) {
  Statement stmt;
  if (!Record(stmt.Prepare(db, std::string(sql) + ById("encoderID") + ";"))) return false;
  int i = 1;
  if (text != nullptr) stmt.BindText16(i++, *text);
  if (number != nullptr) stmt.BindInt64(i++, *number);
  stmt.BindText16(i, EscapeLike(encoderID));
  if (!Record(stmt.Step(false))) return false;
  return Record(stmt.Finalize());
}

bool QMERequestDB::Remove(const std::u16string& encoderID) {
  return Write("DELETE FROM QMETableF", encoderID, nullptr, nullptr);
}

bool QMERequestDB::RemoveAll() {
  const int result = ExecuteSQLString(db, "DELETE FROM QMETableF;", dbErrorString);
  if (result == SQLITE_OK) return true;
  sqliteErrorCode = result;
  dbErrorCode = kDBErrorSQLite;
  // Without a connection there is no message to read, so the text comes from the result code.
  if (db == nullptr) dbErrorString = ResultMessage(result);
  return false;
}

bool QMERequestDB::SetTargetFilePath(const std::u16string& encoderID, const std::u16string& path) {
  return Write("UPDATE QMETableF SET targetPath = ?", encoderID, &path, nullptr);
}

bool QMERequestDB::SetRequesterParameters(const std::u16string& encoderID, const std::u16string& parameters) {
  return Write("UPDATE QMETableF SET parameters = ?", encoderID, &parameters, nullptr);
}

bool QMERequestDB::SetErrorString(const std::u16string& encoderID, const std::u16string& text) {
  return Write("UPDATE QMETableF SET errorString = ?", encoderID, &text, nullptr);
}

bool QMERequestDB::SetStatus(const std::u16string& encoderID, long status) {
  return Write("UPDATE QMETableF SET status = ?", encoderID, nullptr, &status);
}

bool QMERequestDB::SetErrorCode(const std::u16string& encoderID, long code) {
  return Write("UPDATE QMETableF SET errorCode = ?", encoderID, nullptr, &code);
}

// Both values would go to placeholder 1, so pass text or number, not both. The text is escaped for
// a LIKE condition and the number is bound as it is. Rows are added behind those already in
// requests.
bool QMERequestDB::Query(const std::string& sql, const std::u16string* text, const long* number,
                         std::vector<RequestStruct>& requests) {
  Statement stmt;
  if (!Record(stmt.Prepare(db, sql))) return false;
  if (text != nullptr) stmt.BindText16(1, EscapeLike(*text));
  if (number != nullptr) stmt.BindInt64(1, *number);
  bool ok = true;
  for (;;) {
    const int step = stmt.Step(true);
    if (step == SQLITE_ROW) {
      RequestStruct request;
      ReadRequest(stmt, request);
      requests.push_back(std::move(request));
      continue;
    }
    if (step == SQLITE_ERROR) ok = Record(step);
    break;
  }
  return Record(stmt.Finalize()) && ok;
}

// Picks the final row in queue order, so of two rows with priorities 5 and 1 it is the one with 1,
// and among equal priorities the newest. The pointer leads into rows, which the caller must keep
// alive and unchanged while using it. No match gives true and a null pointer.
bool QMERequestDB::Last(const std::u16string& encoderID, RequestStruct*& last,
                        std::vector<RequestStruct>& rows) {
  last = nullptr;
  if (!Query("SELECT * FROM QMETableF" + ById("encoderID") + kOrder, &encoderID, nullptr, rows)) return false;
  if (!rows.empty()) last = &rows.back();
  return true;
}

// An unknown encoder ID returns true and leaves status untouched, so set a default before the
// call. GetErrorCode and GetErrorString behave the same way.
bool QMERequestDB::GetStatus(const std::u16string& encoderID, long& status) {
  std::vector<RequestStruct> rows;
  RequestStruct* last = nullptr;
  if (!Last(encoderID, last, rows)) return false;
  if (last != nullptr) status = last->status;
  return true;
}

bool QMERequestDB::GetErrorCode(const std::u16string& encoderID, long& code) {
  std::vector<RequestStruct> rows;
  RequestStruct* last = nullptr;
  if (!Last(encoderID, last, rows)) return false;
  if (last != nullptr) code = last->errorCode;
  return true;
}

bool QMERequestDB::GetErrorString(const std::u16string& encoderID, std::u16string& text) {
  std::vector<RequestStruct> rows;
  RequestStruct* last = nullptr;
  if (!Last(encoderID, last, rows)) return false;
  if (last != nullptr) text = last->errorString;
  return true;
}

// Status plays no part in the choice, and the row is neither marked nor removed: the same request
// comes back until it is deleted or another sorts ahead of it. An empty queue gives false without
// setting an error.
bool QMERequestDB::GetNextForRender(std::u16string& encoderID, std::u16string& jobID,
                                    std::u16string& presetPath, std::u16string& projectPath,
                                    std::u16string& application, std::u16string& requester, long& priority) {
  std::vector<RequestStruct> rows;
  const std::string order(kOrder);
  // kOrder ends in a semicolon, which is cut off so that LIMIT can follow.
  if (!Query("SELECT * FROM QMETableF" + order.substr(0, order.size() - 1) + " LIMIT 1;", nullptr, nullptr,
             rows) ||
      rows.size() != 1) {
    return false;
  }
  const RequestStruct& r = rows.front();
  encoderID = r.encoderID;
  jobID = r.jobID;
  presetPath = r.presetPath;
  projectPath = r.projectPath;
  application = r.application;
  requester = r.requester;
  priority = r.priority;
  return true;
}

bool QMERequestDB::GetAll(std::vector<RequestStruct>& requests) {
  return Query(std::string("SELECT * FROM QMETableF") + kOrder, nullptr, nullptr, requests);
}

bool QMERequestDB::GetAllByStatus(long status, std::vector<RequestStruct>& requests) {
  return Query(std::string("SELECT * FROM QMETableF WHERE status = ?") + kOrder, nullptr, &status, requests);
}

bool QMERequestDB::GetAllByApplication(const std::u16string& application,
                                       std::vector<RequestStruct>& requests) {
  return Query("SELECT * FROM QMETableF" + ById("application") + kOrder, &application, nullptr, requests);
}

// Succeeds for exactly one match. No row, or two rows with the same ID, gives false with request
// untouched and no error recorded.
bool QMERequestDB::Find(const std::u16string& encoderID, RequestStruct& request) {
  std::vector<RequestStruct> rows;
  if (!Query("SELECT * FROM QMETableF" + ById("encoderID") + kOrder, &encoderID, nullptr, rows) ||
      rows.size() != 1) {
    return false;
  }
  request = rows.front();
  return true;
}

// Follows the same rule as Find, so it fails when several requests share the job ID.
bool QMERequestDB::FindByJobID(const std::u16string& jobID, RequestStruct& request) {
  std::vector<RequestStruct> rows;
  if (!Query("SELECT * FROM QMETableF" + ById("jobID") + kOrder, &jobID, nullptr, rows) || rows.size() != 1) {
    return false;
  }
  request = rows.front();
  return true;
}

void UnitTest() {
  QMERequestDB store;
  const std::u16string path = u"QMERequestDB-selftest.db";
  (void)path;
}

}  // namespace tagvault

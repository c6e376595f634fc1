#include "ContentAnalysisDB.h"

#include <sqlite3.h>

#include <cmath>
#include <sstream>

#include "SQLFunctions.h"
#include "SearchSql.h"
#include "SqlHelpers.h"
#include "Statement.h"
#include "Transaction.h"

namespace tagvault {

namespace {

constexpr long kVersion = 1;

// Samples are keyed by their time as a text stream writes it by default (six
// significant digits), so nearly equal times name the same sample.
double SixDigits(double value) {
  std::ostringstream text;
  text << value;
  return std::stod(text.str());
}

}  // namespace

ContentAnalysisDB::ContentAnalysisDB() = default;

ContentAnalysisDB::~ContentAnalysisDB() = default;

bool ContentAnalysisDB::Initialize(const std::u16string& path) {
  if (!BaseDB::Initialize(path)) return false;
  if (!CheckResult(sqlite3_busy_timeout(db, 5000))) return false;
  long version = 0;
  if (GetVersion(version) && version == kVersion) return sqliteErrorCode == SQLITE_OK;
  ClearError();
  if (!CheckResult(DropTable(db, "UIDTable", dbErrorString)) ||
      !CheckResult(DropTable(db, "FacePathTable", dbErrorString)) ||
      !CheckResult(Vacuum(db, dbErrorString))) {
    return false;
  }
  ClearError();
  Transaction transaction(db);
  if (!CheckResult(transaction.Begin()) ||
      !CheckResult(ExecuteSQLString(db, "CREATE TABLE UIDTable (UID text, unique(UID));", dbErrorString)) ||
      !CheckResult(ExecuteSQLString(db,
                                    "CREATE TABLE FacePathTable (FKuidRowID TEXT, PathNumber INT, Time REAL, "
                                    "RectLeft INT, RectTop INT, RectWidth INT, RectHeight INT, Angle REAL, "
                                    "Confidence REAL, UNIQUE(FKuidRowID, PathNumber, Time));",
                                    dbErrorString)) ||
      !SetVersion(kVersion) || !CheckResult(transaction.Commit())) {
    return false;
  }
  return sqliteErrorCode == SQLITE_OK;
}

void ContentAnalysisDB::Terminate() { BaseDB::Terminate(); }

bool ContentAnalysisDB::GetAllRows(std::set<std::u16string>& uids) {
  ClearError();
  sqliteErrorCode = ExecuteSQLQueryString(db, "SELECT * FROM UIDTable;", uids, dbErrorString);
  CheckResult(sqliteErrorCode);
  return dbErrorCode == kDBErrorNone;
}

bool ContentAnalysisDB::AddFacePath(const std::u16string& uid, long pathNumber, std::vector<Face> faces) {
  ClearError();
  for (const Face& face : faces) {
    if (!std::isfinite(face.time) || !std::isfinite(face.angle) || !std::isfinite(face.confidence)) {
      RecordError(SQLITE_MISMATCH, u"a face sample holds a time, angle or confidence that is not a number");
      return false;
    }
  }
  // The item and its samples land together or not at all.
  Transaction transaction(db);
  if (!CheckResult(transaction.Begin())) return false;
  int64_t key = -1;
  if (!CheckResult(FindRowId(db, uid, key))) return false;
  if (key == -1) {
    Statement insert;
    if (!CheckResult(insert.Prepare(db, "INSERT INTO UIDTable (UID) VALUES (?);"))) return false;
    insert.BindText16(1, uid);
    if (!CheckResult(insert.Step(false))) return false;
    key = sqlite3_last_insert_rowid(db);
  }
  Statement stmt;
  if (!CheckResult(
          stmt.Prepare(db,
                       "INSERT OR REPLACE INTO FacePathTable (FKuidRowID, PathNumber, Time, RectLeft, "
                       "RectTop, RectWidth, RectHeight, Angle, Confidence) VALUES (?, ?, ?, ?, ?, ?, ?, "
                       "?, ?);"))) {
    return false;
  }
  for (const Face& face : faces) {
    stmt.BindInt64(1, key);
    stmt.BindInt64(2, pathNumber);
    stmt.BindDouble(3, SixDigits(face.time));
    stmt.BindInt(4, face.rectLeft);
    stmt.BindInt(5, face.rectTop);
    stmt.BindInt(6, face.rectWidth);
    stmt.BindInt(7, face.rectHeight);
    stmt.BindDouble(8, SixDigits(face.angle));
    stmt.BindDouble(9, SixDigits(face.confidence));
    if (!CheckResult(stmt.Step(false))) return false;
    stmt.Reset();
  }
  return CheckResult(stmt.Finalize()) && CheckResult(transaction.Commit());
}

}  // namespace tagvault

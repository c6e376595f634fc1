// Base of every SQLite store of the library: one connection and its error state.
#pragma once

#include <cstdint>
#include <string>

#include "TagvaultExport.h"

struct sqlite3;

namespace tagvault {

// Database error codes kept beside the SQLite result code.
enum : long {
  kDBErrorNone = 0,
  kDBErrorSQLite = 2,       // an SQLite call failed; see the SQLite code and message
  kDBErrorEmptySearch = 5,  // a search was asked for with an empty text
};

class TAGVAULT_API BaseDB {
 public:
  BaseDB();
  virtual ~BaseDB();
  BaseDB(const BaseDB&) = delete;
  BaseDB& operator=(const BaseDB&) = delete;

  virtual bool Initialize(const std::u16string& path);
  virtual void Terminate();

  bool SetSynchronousMode(bool full);
  bool SetBusyTimeout(long seconds);
  void SetMemoryLimit(int bytes);
  void ClearMemoryLimit();
  int64_t MemoryUsed();

  void GetDBErrorCode(long& out) const { out = dbErrorCode; }
  void GetDBErrorString(std::u16string& out) const { out = dbErrorString; }
  void GetSQLiteErrorCode(int& out) const { out = sqliteErrorCode; }

 protected:
  void ClearError();
  // True for SQLITE_OK, SQLITE_ROW and SQLITE_DONE; any other result is
  // recorded with the connection's message and gives false.
  bool CheckResult(int result);
  // Records a failure whose message is not the connection's own.
  void RecordError(int result, const std::u16string& message);
  bool SetVersion(long version);
  bool CreateVersionTable();
  bool GetVersion(long& version);

  sqlite3* db = nullptr;
  long dbErrorCode = 0;
  std::u16string dbErrorString;
  int sqliteErrorCode = 0;
};

}  // namespace tagvault

// Prepared statements kept per SQL text for one connection, so that a store
// called once per row does not compile the same statement every time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Statement.h"

struct sqlite3;

namespace tagvault {

class StatementCache {
 public:
  // SQLITE_OK and the statement, ready for binding; the statement stays owned
  // by the cache. Failed preparations are not kept.
  int Get(sqlite3* db, std::string_view sql, Statement*& stmt);
  // Finalizes every statement; must run before the connection closes.
  void Clear() { statements_.clear(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

// One use of a cached statement. The statement is reset when the use ends, so
// it never holds a read lock on the file between operations.
class StatementLease {
 public:
  StatementLease(StatementCache& cache, sqlite3* db, std::string_view sql)
      : prepared_(cache.Get(db, sql, stmt_)) {}
  ~StatementLease() {
    if (stmt_ != nullptr) stmt_->Reset();
  }
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;

  int PrepareResult() const { return prepared_; }
  Statement& operator*() { return *stmt_; }
  Statement* operator->() { return stmt_; }
  // Ends the use; the result is what a finalize would report.
  int Finish() {
    const int result = stmt_->Reset();
    stmt_ = nullptr;
    return result;
  }

 private:
  Statement* stmt_ = nullptr;
  int prepared_;
};

}  // namespace tagvault

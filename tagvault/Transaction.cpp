#include "Transaction.h"

#include <sqlite3.h>

namespace tagvault {

Transaction::~Transaction() { Rollback(); }

int Transaction::Begin() {
  if (db_ == nullptr) return SQLITE_MISUSE;
  const int result = sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);
  open_ = result == SQLITE_OK;
  return result;
}

int Transaction::Commit() {
  if (!open_) return SQLITE_MISUSE;
  const int result = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) open_ = false;
  return result;
}

void Transaction::Rollback() {
  if (!open_) return;
  open_ = false;
  // The transaction may already be gone (SQLite rolls back by itself after some
  // errors); only roll back what is still open.
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

}  // namespace tagvault

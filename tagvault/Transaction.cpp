#include "Transaction.h"

#include <sqlite3.h>

namespace tagvault {

Transaction::~Transaction() { Rollback(); }

int Transaction::Begin() {
  if (db_ == nullptr) return SQLITE_MISUSE;
  // Inside a transaction the caller opened (a batch of writes), this one is
  // a savepoint: it still commits or rolls back whole, within the batch.
  nested_ = sqlite3_get_autocommit(db_) == 0;
  const int result =
      sqlite3_exec(db_, nested_ ? "SAVEPOINT tagvault_step;" : "BEGIN;", nullptr, nullptr, nullptr);
  open_ = result == SQLITE_OK;
  return result;
}

int Transaction::Commit() {
  if (!open_) return SQLITE_MISUSE;
  const int result =
      sqlite3_exec(db_, nested_ ? "RELEASE tagvault_step;" : "COMMIT;", nullptr, nullptr, nullptr);
  if (result == SQLITE_OK) open_ = false;
  return result;
}

void Transaction::Rollback() {
  if (!open_) return;
  open_ = false;
  // The transaction may already be gone (SQLite rolls back by itself after some
  // errors); only roll back what is still open.
  if (sqlite3_get_autocommit(db_) != 0) return;
  if (nested_)
    sqlite3_exec(db_, "ROLLBACK TO tagvault_step; RELEASE tagvault_step;", nullptr, nullptr, nullptr);
  else
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

}  // namespace tagvault

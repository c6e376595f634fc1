/*
 * Looks statements up by their exact SQL text and compiles those not yet held. Returned pointers
 * stay valid until Clear.
 */
#include "StatementCache.h"

#include <sqlite3.h>

namespace tagvault {

int StatementCache::Get(sqlite3* db, std::string_view sql, Statement*& stmt) {
  stmt = nullptr;
  if (db == nullptr) return SQLITE_MISUSE;
  // The key leaves out the connection, so a cache must serve only one.
  auto found = statements_.find(std::string(sql));
  if (found != statements_.end()) {
    stmt = found->second.get();
    return SQLITE_OK;
  }
  auto fresh = std::make_unique<Statement>();
  const int result = fresh->Prepare(db, sql);
  if (result != SQLITE_OK) return result;
  stmt = fresh.get();
  statements_.emplace(std::string(sql), std::move(fresh));
  return SQLITE_OK;
}

}  // namespace tagvault

// An explicit transaction that rolls back unless it was committed, so a failing
// statement never leaves a transaction open for later writes to pile into.
#pragma once

struct sqlite3;

namespace tagvault {

class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  int Begin();
  int Commit();
  // Rolls back now; callers record their failure first, since the rollback
  // replaces the connection's message.
  void Rollback();

 private:
  sqlite3* db_;
  bool open_ = false;
  bool nested_ = false;
};

}  // namespace tagvault

/*
 * Wraps one SQLite statement from preparation through binding, stepping and reading to finalizing.
 * Bind calls return nothing; their first failure is stored and comes back from Step, so a caller
 * checks only Prepare and Step. Reset makes the statement ready for new values, and Prepare
 * replaces it altogether.
 */
#include "Statement.h"

namespace tagvault {

Statement::~Statement() { Finalize(); }

int Statement::Prepare(sqlite3* db, std::string_view sql) {
  // Releases an earlier statement first, so one object can be prepared repeatedly.
  Finalize();
  bindResult_ = SQLITE_OK;
  if (db == nullptr) return SQLITE_MISUSE;
  // The length is passed, so sql needs no terminating zero. Only the first statement in the text
  // is compiled.
  return sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

int Statement::Finalize() {
  if (stmt_ == nullptr) return SQLITE_OK;
  const int result = sqlite3_finalize(stmt_);
  // Cleared so that a later Finalize or the destructor does not release the statement twice.
  stmt_ = nullptr;
  return result;
}

void Statement::KeepBindResult(int result) {
  // A later successful bind must not hide an earlier failure.
  if (bindResult_ == SQLITE_OK) bindResult_ = result;
}

void Statement::BindText16(int index, const std::u16string& text) {
  KeepBindResult(
      sqlite3_bind_text16(stmt_, index, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT));
}

void Statement::BindText(int index, std::string_view text) {
  KeepBindResult(
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

void Statement::BindInt(int index, int value) { KeepBindResult(sqlite3_bind_int(stmt_, index, value)); }

void Statement::BindInt64(int index, int64_t value) {
  KeepBindResult(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::BindDouble(int index, double value) {
  KeepBindResult(sqlite3_bind_double(stmt_, index, value));
}

void Statement::BindBlob(int index, const void* data, int size) {
  // A zero-length blob is still a blob, not null.
  if (size <= 0 || data == nullptr) {
    KeepBindResult(sqlite3_bind_zeroblob(stmt_, index, 0));
  } else {
    KeepBindResult(sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT));
  }
}

void Statement::BindNull(int index) { KeepBindResult(sqlite3_bind_null(stmt_, index)); }

int Statement::Step(bool retryBusy) {
  if (stmt_ == nullptr) return SQLITE_MISUSE;
  if (bindResult_ != SQLITE_OK) return bindResult_;
  int waited = 0;
  for (;;) {
    const int result = sqlite3_step(stmt_);
    if (result != SQLITE_BUSY || !retryBusy || waited >= kBusyRetryLimitMs) return result;
    // A busy step happens before the statement has read anything (the read
    // lock is taken first), so stepping again cannot repeat rows.
    sqlite3_sleep(1);
    ++waited;
  }
}

int Statement::Reset() {
  bindResult_ = SQLITE_OK;
  if (stmt_ == nullptr) return SQLITE_MISUSE;
  // sqlite3_reset alone keeps the old values; clearing makes unbound parameters null in the next
  // run.
  sqlite3_clear_bindings(stmt_);
  return sqlite3_reset(stmt_);
}

std::u16string Statement::ColumnText16(int column) const {
  const void* text = sqlite3_column_text16(stmt_, column);
  if (text == nullptr) return {};
  // Read after the text call, which may convert the value to UTF-16 and so change its byte count.
  const int bytes = sqlite3_column_bytes16(stmt_, column);
  return std::u16string(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / 2);
}

std::string Statement::ColumnText(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  const int bytes = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
}

}  // namespace tagvault

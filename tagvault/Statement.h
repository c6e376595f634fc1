// A prepared statement that is always finalized, with typed binds and reads.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tagvault {

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_MISUSE without touching SQLite when the connection is null.
  int Prepare(sqlite3* db, std::string_view sql);
  // Finalizes now; the result is SQLite's finalize result (0 when never prepared).
  int Finalize();
  bool Prepared() const { return stmt_ != nullptr; }

  // Binds keep the first failing bind result; Step reports it instead of running.
  void BindText16(int index, const std::u16string& text);
  void BindText(int index, std::string_view text);
  void BindInt(int index, int value);
  void BindInt64(int index, int64_t value);
  void BindDouble(int index, double value);
  void BindBlob(int index, const void* data, int size);
  void BindNull(int index);

  // One step. A busy database is stepped again when retryBusy is set, pausing a
  // millisecond between tries, until the lock goes or kBusyRetryLimitMs pass;
  // then SQLITE_BUSY is returned like any other failure.
  int Step(bool retryBusy);
  int Reset();

  std::u16string ColumnText16(int column) const;
  std::string ColumnText(int column) const;
  int ColumnInt(int column) const { return sqlite3_column_int(stmt_, column); }
  int64_t ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }
  double ColumnDouble(int column) const { return sqlite3_column_double(stmt_, column); }
  // Name of a result column; null past the last one.
  const char16_t* ColumnName16(int column) const {
    return static_cast<const char16_t*>(sqlite3_column_name16(stmt_, column));
  }
  // The bytes of a blob (or of a text's UTF-8 form); empty for null.
  std::string ColumnBlob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::string()
                           : std::string(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  // The same bytes in SQLite's own buffer, valid until the next step, reset
  // or read of this column: for readers that copy them where they are kept.
  std::string_view ColumnBlobView(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::string_view()
                           : std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  int ParameterCount() const { return sqlite3_bind_parameter_count(stmt_); }
  bool ColumnIsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

  static constexpr int kBusyRetryLimitMs = 10000;

 private:
  void KeepBindResult(int result);

  sqlite3_stmt* stmt_ = nullptr;
  int bindResult_ = SQLITE_OK;
};

}  // namespace tagvault

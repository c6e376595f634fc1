// The metadata search index: one row of column texts per item (named by its
// UID), searched for items that contain every word, or part of a word, of a
// search text.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BaseDB.h"
#include "TagvaultExport.h"
#include "UpdateRec.h"

namespace tagvault {

class StatementCache;

// Every operation holds the store's one lock: the index's worker writes rows
// while the UI thread searches and chooses columns on the same connection.
class TAGVAULT_API MetadataDB : public BaseDB {
 public:
  // The column of a key: "k", then two letters a-p per UTF-8 byte of the key,
  // so different keys (even ones differing only in case or punctuation)
  // never share a column.
  static std::u16string MakeIndexColumnName(const std::u16string& key);

  MetadataDB();
  ~MetadataDB() override;

  bool Initialize(const std::u16string& path) override;
  void Terminate() override;

  bool CreateTable(const std::vector<std::u16string>& names);
  bool CreateTable(long count);
  bool UpdateTable(const std::vector<std::u16string>& names);
  bool ValidateTableSchema(const std::vector<std::u16string>& names, bool& needsUpdate);
  bool DeleteTable();

  bool InsertRow(const std::u16string& uid, const std::vector<std::u16string>& texts);
  bool UpdateRow(const std::u16string& uid, const std::vector<UpdateRec>& records);
  bool DeleteRow(const std::u16string& uid);
  bool GetAllRows(std::set<std::u16string>& uids);

  // Items holding every word of the text (whole words or parts of words),
  // appended in ascending order. An empty text sets error code 5 and fails.
  bool MatchString(const std::u16string& text, std::vector<std::u16string>& uids);
  bool MatchColumns(const std::vector<std::u16string>& names);
  bool MatchAllColumns();

  // A batch of row writes in one transaction (each write still whole or not
  // at all within it); the batch is committed at its end and at Terminate.
  bool BeginBatch();
  bool EndBatch();
  bool PauseIndexing(bool reset);
  bool ResumeIndexing(bool force);
  bool IndexingEnabled(bool& enabled);
  long GetNumberOfColumns() const;
  bool SetSynchronousMode(bool full);
  // The write-ahead log: a row write then appends to the log instead of
  // making and deleting a rollback journal each time.
  bool SetWriteAheadLog(bool on);

  // The error state of the last call, read in one piece.
  struct LastError {
    long code = 0;
    std::u16string text;
    int sqliteCode = 0;
  };
  LastError GetLastError() const;
  void GetDBErrorCode(long& out) const;
  void GetDBErrorString(std::u16string& out) const;
  void GetSQLiteErrorCode(int& out) const;

 private:
  bool CreateTables(const std::vector<std::u16string>& names);
  bool Misuse(const char16_t* message);
  bool Recorded(int result);

  long columnCount = 0;
  std::vector<std::u16string> columns;
  bool matchAllColumns = true;
  std::vector<std::u16string> matchColumns;
  int pauseCount = 0;
  bool batchOpen_ = false;
  mutable std::recursive_mutex lock_;
  // The row writes' statements, kept prepared while the tables stay as
  // they are.
  std::unique_ptr<StatementCache> statements_;
};

}  // namespace tagvault

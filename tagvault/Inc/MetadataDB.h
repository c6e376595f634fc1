// The metadata search index: one row of column texts per item (named by its
// UID), searched for items that contain every word, or part of a word, of a
// search text.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "BaseDB.h"
#include "TagvaultExport.h"
#include "UpdateRec.h"

namespace tagvault {

class TAGVAULT_API MetadataDB : public BaseDB {
 public:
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

  bool PauseIndexing(bool reset);
  bool ResumeIndexing(bool force);
  bool IndexingEnabled(bool& enabled);
  long GetNumberOfColumns() const { return columnCount; }

 private:
  bool CreateTables(const std::vector<std::u16string>& names);
  bool Misuse(const char16_t* message);
  bool Recorded(int result);

  long columnCount = 0;
  std::vector<std::u16string> columns;
  bool matchAllColumns = true;
  std::vector<std::u16string> matchColumns;
  int pauseCount = 0;
};

}  // namespace tagvault

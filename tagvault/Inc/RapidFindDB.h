// A search index for a find field with menus: besides the item search it keeps
// a faces flag per item, the latest search texts and cached hit counts of words
// and search texts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "BaseDB.h"
#include "TagvaultExport.h"
#include "UpdateRec.h"

namespace tagvault {

struct DBMenuItem {
  std::u16string text;
  // Holds 32 bits while the usage methods below count in int64_t, so a count above 2,147,483,647
  // does not fit here.
  int32_t count = 0;
};

// Apart from Terminate and GetNumberOfColumns, the public calls answer bool and hand results back
// through reference parameters, so the return value has to be checked before a result is used.
class TAGVAULT_API RapidFindDB : public BaseDB {
 public:
  RapidFindDB();
  // The override requires a virtual destructor in BaseDB, so deleting through a BaseDB pointer
  // runs this one first.
  ~RapidFindDB() override;

  bool Initialize(const std::u16string& path) override;
  void Terminate() override;

  bool CreateTable(const std::vector<std::u16string>& names);
  bool UpdateTable(const std::vector<std::u16string>& names);
  bool ValidateTableSchema(const std::vector<std::u16string>& names, bool& needsUpdate);
  bool DeleteTable();
  long GetNumberOfColumns();

  // The texts carry no column names or indexes, so their order alone ties them to columns.
  bool InsertRow(const std::u16string& uid, const std::vector<std::u16string>& texts);
  // Each record carries its own columnIndex, so a change can list a single column.
  bool UpdateRow(const std::u16string& uid, const std::vector<UpdateRec>& records);
  bool DeleteRow(const std::u16string& uid);
  bool GetAllRows(std::set<std::u16string>& uids);

  bool SetFacesPresent(const std::u16string& uid, bool present);
  bool GetFacesPresent(const std::u16string& uid, bool& present);
  // Asked apart from GetFacesPresent because one bool cannot tell an item without faces from one
  // not yet analysed.
  bool GetHasFaceAnalysis(const std::u16string& uid, bool& analysed);

  bool PauseIndexing(bool reset);
  bool ResumeIndexing(bool force);
  bool IndexingEnabled(bool& enabled);

  bool MatchString(const std::u16string& text, const std::vector<std::u16string>& names,
                   std::vector<std::u16string>& uids);
  bool GetSimilarList(const std::u16string& text, int limit, const std::vector<std::u16string>& names,
                      std::vector<DBMenuItem>& items);
  bool GetMRUList(const std::u16string& text, int limit, const std::vector<std::u16string>& names,
                  std::vector<DBMenuItem>& items);

 private:
  std::vector<std::u16string> ReadSearchColumns();
  std::vector<std::u16string> MatchingColumns(const std::vector<std::u16string>& names);
  bool Recorded(int result);
  bool ReadFacesValue(const std::u16string& uid, std::u16string& value);
  bool Search(const std::u16string& text, const std::vector<std::u16string>& columns,
              std::vector<std::u16string>& uids);
  bool AddToRecentSearches(const std::u16string& text);
  bool RecordUsage(const std::u16string& word, const std::vector<std::u16string>& columns, int64_t count);
  // The count is separate from the returned bool, so zero hits can be told from a failed count.
  bool ComputeUsage(const std::u16string& word, const std::vector<std::u16string>& columns, int64_t& count);
  bool LookUpUsage(const std::u16string& word, const std::vector<std::u16string>& columns, int64_t& count);
  // Returns nothing, so a caller cannot learn of a failure from the call itself.
  void AppendMenuEntries(const std::vector<std::u16string>& texts, const std::vector<std::u16string>& columns,
                         std::vector<DBMenuItem>& items);
  bool RecentSearches(int limit, std::vector<std::u16string>& texts);
  bool RefreshRecentUsage();

  // Kept in this object's memory and starting at zero; as a number it can tell two pauses from
  // one, which a flag could not.
  int pauseCount = 0;
};

}  // namespace tagvault

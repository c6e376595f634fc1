#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "ProjectTables.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "model/CClipInfo.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

// One bin of a project: its m_bins row, the project folder, and its clips in
// the order they were added. Its clips folder (the project folder and the
// bin's name) receives new recordings and the media of placeholders and
// imports. Built on the UI thread (or the project cache's worker for bins of
// an opened project) and used on the UI thread.
class CClipBin {
 public:
  // A new bin named "Clips" ("Clips Folder") with a fresh GUID.
  CClipBin(const std::u16string& projectFolder, const yulcore::UTF16String& projectGuid);
  // A stored bin, without clips.
  CClipBin(const tagvault::BinsTblStruct& row, const std::u16string& projectFolder);
  // A bin of a previous-format project: a new bin whose clips are built from
  // the old bin's "Clip" child sets and queued for insertion into the
  // project cache.
  CClipBin(qd::property::IPropertySet* oldBin, const std::u16string& projectFolder,
           const yulcore::UTF16String& projectGuid);
  // Lets the clips go, last first; the project database keeps their rows.
  virtual ~CClipBin();
  CClipBin(const CClipBin&) = delete;
  CClipBin& operator=(const CClipBin&) = delete;

  void InitNewBin(const yulcore::UTF16String& projectGuid);
  tagvault::BinsTblStruct& GetBinRecord() { return m_binRow; }
  const tagvault::BinsTblStruct& GetBinRecord() const { return m_binRow; }
  // The name, at most 1,023 units.
  std::u16string GetBinName() const;
  // The project folder, "/" and the bin's name.
  std::u16string GetClipsFolderPath() const;
  // Creates the clips folder's last level (a failure is ignored).
  void CreateClipsFolder();

  std::int32_t GetClipCount() const { return static_cast<std::int32_t>(m_clips.size()); }
  // Empty for an index outside 0 .. count - 1.
  CClipInfoPtr GetClipAt(std::int32_t index) const;
  CClipInfoPtr FindClip(const CClipInfo* clip) const;
  // Appends the clip; `insert` refreshes its row and queues its insertion on
  // the project cache, `notify` adds it to the metadata index. The new index.
  std::int32_t AddClip(const CClipInfoPtr& clip, bool insert, bool notify);
  // Takes the clip out of the metadata index and the project database and
  // the bin; the index it had, or -1 (nothing done) when the bin does not
  // hold that record.
  std::int32_t RemoveClip(const CClipInfoPtr& clip);
  // Erases the clip at the index (no notification, no database change).
  void RemoveClipAt(std::int32_t index);

 private:
  qd::property::ChildSetProperty m_props;
  qd::property::WideStringMember m_name;
  qd::property::WideStringMember m_description;
  std::vector<CClipInfoPtr> m_clips;
  // The clips m_clips holds, for the look-up of one that is not there (a
  // clip being loaded asks for its bin often before it is in one): without
  // it a load would scan the bin once per clip and question.
  std::unordered_multiset<const CClipInfo*> m_held;
  std::u16string m_projectFolder;
  tagvault::BinsTblStruct m_binRow;
};

}  // namespace kelvra::ui

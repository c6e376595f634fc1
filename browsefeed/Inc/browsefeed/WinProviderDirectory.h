#pragma once

#include <bitset>

#include "browsefeed/DirVisitor.h"
#include "browsefeed/Provider.h"

namespace QBF {

// Any folder of the file system: one row per visible entry with its paths,
// attribute flags, times and size. The fallback of every folder.
class WinProviderDirectory : public Provider {
 public:
  static constexpr int kFieldCount = 23;
  using FieldSet = std::bitset<kFieldCount>;

  ProviderContent GetContent(const std::string& container, const std::string& itemKey,
                             const std::set<std::string>& fields) const override;
  ProviderContent GetContent(const std::string& container, const std::set<std::string>& fields,
                             ProviderRequest* request) const override;
  std::set<std::string> GetFieldList() const override;
  std::vector<std::string> GetDefaultFieldList() const override;
  std::map<std::string, std::string> GetFieldLabelList() const override;
  int CanProvideFor(const std::string& path) const override;
  std::string GetIdentification() const override;
  std::string GetUIString() const override;
  int GetMaximumThumbnailHeight(int requested) const override;
  Picture* GetThumbnail(const std::string& container, const std::string& itemKey, int width, int height,
                        ProviderRequest* request) const override;
  bool ShouldCheckFilter() const override { return true; }
  bool IsUserSelectable() const override { return true; }

  // The row of one entry of `container`, with the fields of `wanted`.
  static ContentRow MakeRow(const std::string& container, const FindEntry& entry, const FieldSet& wanted);
  static FieldSet MakeFieldSet(const std::set<std::string>& fields);
};

// The field key of row `row` of the folder provider's column table.
std::string GetFolderFieldKey(int row);

// The path of an item in a container ("" when the container is not a
// browse path).
std::string MakeItemPath(const std::string& container, const std::string& itemKey);

// A file time as local date text, "2009-03-07 14:07:09.250"; empty when it
// cannot be converted.
std::string FormatFileTime(const timespec& time);

// The icon of the item at width x height, or null.
Picture* GetShellIconThumbnail(const std::string& container, const std::string& itemKey, int width,
                               int height);

}  // namespace QBF

#pragma once

#include "browsefeed/Provider.h"

namespace QBF {

// The list of mounted volumes and network shares under "volumes:", the top
// of the media browser's folder tree.
class WinProviderVolume : public Provider {
 public:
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
  int GetMaximumThumbnailHeight(int requested) const override { return requested; }
  Picture* GetThumbnail(const std::string&, const std::string&, int, int, ProviderRequest*) const override {
    return nullptr;
  }
  bool ShouldCheckFilter() const override { return false; }
  bool IsUserSelectable() const override { return false; }
};

// True when the path is the mount point of a mounted volume.
bool IsVolumeMounted(const std::string& root);

}  // namespace QBF

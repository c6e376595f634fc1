#pragma once

#include "browsefeed/Provider.h"

namespace QBF {

// An AVCHD card (or a copy of one), folder BDMV directly or below AVCHD,
// shown as its shots: one row per clip that starts a shot in a playlist,
// keyed by its stream file name.
class ProviderAVCHD : public Provider {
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
  int GetMaximumThumbnailHeight(int requested) const override;
  Picture* GetThumbnail(const std::string& container, const std::string& itemKey, int width, int height,
                        ProviderRequest* request) const override;
  bool ShouldCheckFilter() const override { return false; }
  bool IsUserSelectable() const override { return true; }
};

// Five digits, ".", then "MTS", "mts", "M2TS" or "m2ts", exactly.
bool IsAVCHDClipFileName(const std::string& name);

// Whether `folder` holds a complete BDMV layout, and whether its STREAM
// folder also holds files that are not clip streams.
struct AVCHDLayout {
  bool found = false;
  bool extra = false;
};
AVCHDLayout CheckAVCHDLayout(const std::string& folder);

}  // namespace QBF

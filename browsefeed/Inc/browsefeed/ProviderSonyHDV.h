#pragma once

#include "browsefeed/Provider.h"

namespace QBF {

// The recording folder VIDEO/HVR of a Sony HDV disk recorder: one row per
// recording file, the parts of a split recording numbered, with the
// recording's index and track files.
class ProviderSonyHDV : public Provider {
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

  enum class NameMode { kRecognition, kListing };
  // "##_####_####-##-##_######." and an extension the mode accepts.
  static bool IsClipName(const std::string& name, NameMode mode);
};

}  // namespace QBF

#pragma once

#include <cstdint>
#include <vector>

#include "browsefeed/Provider.h"

namespace tagvault {
struct ClipListingRow;
}  // namespace tagvault

namespace QBF {

// One of the program's project files seen as a folder: every clip with
// media of every bin is a row, keyed by "<project>:<clip GUID>". The
// project is only ever opened for reading.
class ProviderKVProject : public Provider {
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

  // The project file's path within a path ("" when it names none), and what
  // follows its colon.
  static std::string GetProjectPart(const std::string& path);
  static std::string GetInnerPart(const std::string& path);

  // The clips of the project (all, or the one of `guidFilter`), bins in
  // their order and clips in shooting order, each with its XMP packet when
  // `withXMP` is set; false when the project cannot be read.
  static bool ReadProject(const std::string& project, const std::string& guidFilter, bool withXMP,
                          std::vector<tagvault::ClipListingRow>& clips, ProviderRequest* request);
};

}  // namespace QBF

#pragma once

#include <set>
#include <string>
#include <vector>

#include "browsefeed/Provider.h"

namespace QBF {

// One "Material" of a card's media profile; paths are absolute and inside
// the card.
struct XdcamMaterial {
  enum Kind { kClip = 0, kTake = 1, kOther = 2 };
  std::string umid;
  int kind = kOther;
  std::string essencePath;
  std::string metadataPath;
  std::string binaryMetadataPath;
  std::string pictureIndexPath;
  std::string materialPath;
  std::vector<std::string> componentUmids;
};

// An XDCAM EX card (BPAV with MEDIAPRO.XML, CLPR and TAKR): one item per clip
// metadata file, a take split over several clips listed once; for one item
// every file of its shot, following a take onto card copies beside this one.
class ProviderXDCAMEX : public Provider {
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

  // The materials of a media profile, appended. A "uri" is taken relative to
  // the profile's BPAV folder; a material any of whose paths is absolute or
  // leads out of the card is left out.
  static void ReadMediaProfile(const std::string& profilePath, std::vector<XdcamMaterial>& materials);
  // The umids a take file lists, in order; `complete` is false when a
  // reference has no end (the take goes on on another card).
  static void ReadTakeRefs(const std::string& takePath, std::vector<std::string>& refs, bool& complete);
};

}  // namespace QBF

#pragma once

#include <cstdint>
#include <string>

#include "browsefeed/Provider.h"

namespace QBF {

// A P2 card (CONTENTS with AUDIO, CLIP, ICON, PROXY and VIDEO), mounted or
// copied to disk: one row per shot, the clips into which the camera split one
// recording joined, also when some lie on a card copy beside this one.
class ProviderP2 : public Provider {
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
  Picture* GetThumbnail(const std::string& container, const std::string& itemKey, int width, int height,
                        ProviderRequest* request) const override;
  bool ShouldCheckFilter() const override { return false; }
  bool IsUserSelectable() const override { return true; }

  // The text after "<key>:" up to the next ";" (or the end); "" when the key
  // does not occur.
  static std::string GetKeyValue(const std::string& text, const std::string& key);
};

// Draws the bitmap file at `path` into a cleared BGRA buffer of width x
// height (top row first, width * 4 bytes a row): scaled to fit, kept in
// proportion, centred across and on the bottom edge. False when the file does
// not load or has fewer than 24 bits a pixel.
bool DrawBitmapFileThumbnail(const std::string& path, int width, int height, std::uint8_t* pixels);

}  // namespace QBF

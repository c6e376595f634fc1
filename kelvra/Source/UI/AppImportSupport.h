#pragma once
// What the media-file imports, the merge and Auto-Match share.

#include <cstdint>
#include <string>

#include "capture/ctrl/MediaInfo.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui::importsupport {

// The busy cursor over a batch (on while it runs).
inline void SetBusy(bool busy) {
  if (yului::utility::ResourceManager* resources = zul::utility::GetResourceManager())
    resources->SetCursor(busy ? yului::utility::ResourceManager::kCursorBusy
                              : yului::utility::ResourceManager::kCursorNormal);
}

// The file name of a media path: the text after its last separator.
inline std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The file's information through the importer host (its importer object
// and first video stream), when the host runs; 0, or 0x80004005.
std::int32_t ReadMediaInfoThroughImporters(const std::u16string& path, qd::ctrl::MediaInfo* info);

}  // namespace kelvra::ui::importsupport

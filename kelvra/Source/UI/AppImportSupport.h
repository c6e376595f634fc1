#pragma once
// What the media-file imports, the merge and Auto-Match share.

#include <string>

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

}  // namespace kelvra::ui::importsupport

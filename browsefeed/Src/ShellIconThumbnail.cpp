/*
 * Turns the shell icon of one item into a Picture of the size asked for. The icon is drawn onto a
 * top-down surface and copied row by row; a null result means a bad container or a failed
 * allocation.
 */
#include <cstdlib>
#include <cstring>

#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "browsefeed/WinProviderDirectory.h"
#include "gdi/Gdi.h"

namespace QBF {

Picture* GetShellIconThumbnail(const std::string& container, const std::string& itemKey, int width,
                               int height) {
  // The path is empty when MakeItemPath rejects the container.
  const std::string path = MakeItemPath(container, itemKey);
  if (path.empty()) return nullptr;
  // The small icon when the size asked for is nearer to it than to the
  // shell-size one.
  const bool small =
      std::abs(width - 16) + std::abs(height - 16) < std::abs(width - 32) + std::abs(height - 32);
  gdi::Icon icon;
  // With no icon for the file itself, a generic one is picked from its name and whether it is a
  // folder.
  if (!gdi::GetFileIcon(path, small, icon))
    icon = gdi::GetIconForAttributes(itemKey, KWB::PathInfo::IsDirectory(KWB::MakeString(path)), small);
  std::unique_ptr<gdi::Surface> surface = gdi::CreateTopDownDIB(width, height);
  if (!surface) return nullptr;
  gdi::DrawIconEx(*surface, icon);
  Picture* picture = NewPicture(width, height);
  if (picture == nullptr) return nullptr;
  for (int y = 0; y < height; ++y)
    std::memcpy(picture->Row(y), surface->Row(y), static_cast<std::size_t>(width) * 4);
  return picture;
}

}  // namespace QBF

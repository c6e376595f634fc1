#include "browsefeed/WinProviderDirectory.h"

namespace QBF {

Picture* GetShellIconThumbnail(const std::string& container, const std::string& itemKey, int width,
                               int height) {
  (void)container;
  (void)itemKey;
  (void)width;
  (void)height;
  return nullptr;
}

}  // namespace QBF

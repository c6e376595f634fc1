/*
 * Looks a picture up by name and, on a miss, loads and decodes it and stores the result, null
 * included, until Clear.
 */
#include "yului/utility/DrawbotImageResourceCache.h"

#include <vector>

#include "yului/drawbot/SupplierInterface.h"
#include "yului/utility/ResourceManager.h"

namespace yului::utility {

drawbot::ImageP DrawbotImageResourceCache::GetImage(ResourceManager* resources,
                                                    drawbot::SupplierInterface* supplier,
                                                    const std::string& name) {
  if (!resources || name.empty()) return nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = images_.find(name);
    if (it != images_.end()) return it->second;
  }
  // The lock is not held while loading and decoding, so two threads missing the same name may both
  // decode it; the later store replaces the earlier.
  std::vector<std::uint8_t> bytes;
  drawbot::ImageP image;
  if (resources->LoadResource(name, "png", bytes)) {
    image = supplier ? supplier->NewImageFromBytes(bytes) : drawbot::ImageInterface::FromBytes(bytes);
  }
  std::lock_guard lock(mutex_);
  images_[name] = image;
  return image;
}

void DrawbotImageResourceCache::Clear() {
  std::lock_guard lock(mutex_);
  images_.clear();
}

}  // namespace yului::utility

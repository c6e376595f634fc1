/*
 * Turns an offset into a pointer, so views need no copy.
 */
#include "framework/os/ZipMemMap.h"

namespace qd::os {

void* ZipMemMap::MapView(std::uint64_t offset, std::uint32_t, bool) {
  if (content_ == nullptr || offset >= size_) return nullptr;
  return content_ + offset;
}

}  // namespace qd::os

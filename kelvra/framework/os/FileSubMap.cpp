/*
 * Shifts view requests by the entry's start and shortens them at its end before passing them to
 * the container's map.
 */
#include "framework/os/FileSubMap.h"

namespace qd::os {

FileSubMap::FileSubMap(std::uint64_t start, std::uint64_t end, File::Map* containerMap)
    : start_(start), end_(end), map_(containerMap) {}

FileSubMap::~FileSubMap() { delete map_; }

void* FileSubMap::MapView(std::uint64_t offset, std::uint32_t size, bool readOnly) {
  if (offset >= end_ - start_) return nullptr;
  const std::uint64_t at = start_ + offset;
  const std::uint64_t rest = end_ - at;
  // With start 512 and end 612, offset 90 leaves 10 bytes, so a size of 50 or 0 becomes 10.
  if (size == 0 || size > rest) size = static_cast<std::uint32_t>(rest > 0xFFFFFFFFu ? 0xFFFFFFFFu : rest);
  return map_->MapView(at, size, readOnly);
}

std::int32_t FileSubMap::FlushView(void* address, std::uint32_t size) {
  return map_->FlushView(address, size);
}

void FileSubMap::UnmapView(void* address) { map_->UnmapView(address); }

}  // namespace qd::os

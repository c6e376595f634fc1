#pragma once

#include <cstdint>

#include "framework/os/File.h"

namespace qd::os {

// A map of one entry's bytes inside a container: entry offsets are turned
// into container offsets and views are cut at the entry's end. Owns the
// container's map.
class FileSubMap : public File::Map {
 public:
  FileSubMap(std::uint64_t start, std::uint64_t end, File::Map* containerMap);
  ~FileSubMap() override;
  FileSubMap(const FileSubMap&) = delete;
  FileSubMap& operator=(const FileSubMap&) = delete;

  // Null at or beyond the entry's end; a size of 0 or one that would pass
  // the end maps up to the end.
  void* MapView(std::uint64_t offset, std::uint32_t size, bool readOnly) override;
  std::int32_t FlushView(void* address, std::uint32_t size) override;
  void UnmapView(void* address) override;

 private:
  std::uint64_t start_;
  std::uint64_t end_;
  File::Map* map_;
};

}  // namespace qd::os

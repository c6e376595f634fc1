#pragma once

#include <cstdint>

#include "framework/os/MemoryFile.h"

namespace qd::os {

// Maps a memory file without copying; holds a reference to the file.
class MemoryFileMap : public File::Map {
 public:
  explicit MemoryFileMap(MemoryFile* file);
  ~MemoryFileMap() override;

  void* MapView(std::uint64_t offset, std::uint32_t size, bool readOnly) override;
  std::int32_t FlushView(void* address, std::uint32_t size) override;
  void UnmapView(void* address) override;

 private:
  MemoryFile* file_;
};

}  // namespace qd::os

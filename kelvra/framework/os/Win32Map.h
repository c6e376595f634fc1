#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "framework/os/File.h"

namespace qd::os {

// The memory mapping of a disk file: views are shared mappings of the file's
// own descriptor (a duplicate that the map owns and closes). Offsets need no
// alignment; a size of 0 maps from the offset to the end of the file.
class Win32Map : public File::Map {
 public:
  Win32Map(int fd, bool readOnly);
  ~Win32Map() override;

  void* MapView(std::uint64_t offset, std::uint32_t size, bool readOnly) override;
  std::int32_t FlushView(void* address, std::uint32_t size) override;
  void UnmapView(void* address) override;

 private:
  struct View {
    void* base;
    std::size_t length;
  };

  int fd_;
  bool readOnly_;
  std::mutex mutex_;
  std::map<void*, View> views_;
};

}  // namespace qd::os

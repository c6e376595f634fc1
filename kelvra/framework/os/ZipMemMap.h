#pragma once

#include <cstdint>

#include "framework/os/File.h"

namespace qd::os {

// A map of decoded content that a compressed file holds in memory: views
// point straight into it. Owns nothing; the file outlives its views.
class ZipMemMap : public File::Map {
 public:
  ZipMemMap(unsigned char* content, std::uint64_t size) : content_(content), size_(size) {}

  // Null at or beyond the end of the content.
  void* MapView(std::uint64_t offset, std::uint32_t size, bool readOnly) override;
  std::int32_t FlushView(void*, std::uint32_t) override { return 0; }
  void UnmapView(void*) override {}

 private:
  unsigned char* content_;
  std::uint64_t size_;
};

}  // namespace qd::os

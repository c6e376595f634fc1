#pragma once

#include <cstdint>

#include "framework/os/GZipFileBase.h"

namespace qd::os {

// A raw bzip2 stream ("bz2://" names): the text after the prefix names the container and,
// after it, the options.
class GZip2File : public GZipFileBase {
 public:
  GZip2File(const char16_t* text, std::uint32_t mode) : GZipFileBase(u"bz2://", text, mode, kBzip2) {}

 protected:
  ~GZip2File() override = default;
};

}  // namespace qd::os

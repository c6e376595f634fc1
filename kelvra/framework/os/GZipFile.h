#pragma once

#include <cstdint>

#include "framework/os/GZipFileBase.h"

namespace qd::os {

// A gzip file ("gz://" names): the text after the prefix names the container and,
// after it, the options.
class GZipFile : public GZipFileBase {
 public:
  GZipFile(const char16_t* text, std::uint32_t mode) : GZipFileBase(u"gz://", text, mode, kGzip) {}

 protected:
  ~GZipFile() override = default;
};

}  // namespace qd::os

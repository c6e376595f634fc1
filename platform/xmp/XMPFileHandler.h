#pragma once
// The part of the file object that knows where one kind of file keeps its
// XMP. XMPFilesCore picks one when a file is opened.

#include <string>

#include "xmp/XMP_Const.h"

namespace xmp {

class XMPFileHandler {
 public:
  virtual ~XMPFileHandler() = default;

  // The packet the file holds; false when it has none.
  virtual bool Get(std::string* packet) = 0;
  // Checks and keeps a packet for the close. Throws XMP_Error when the file
  // cannot take it; the file is then left as it is.
  virtual void Put(const std::string& packet) = 0;
  // Writes a kept packet. Throws XMP_Error when the write fails.
  virtual void Write() = 0;
  virtual XMP_OptionBits Flags() const = 0;
};

}  // namespace xmp

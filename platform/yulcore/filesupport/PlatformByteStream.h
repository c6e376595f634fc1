#pragma once
#include <cstdint>
#include <memory>

#include "yulcore/Utf16.h"

namespace yulcore::filesupport {

// A file read byte by byte (script files and the like).
class IPlatformByteStream {
 public:
  virtual ~IPlatformByteStream() = default;
  // Null when the file cannot be opened.
  static std::unique_ptr<IPlatformByteStream> OpenForReading(const UTF16String& path);
  virtual std::uint64_t GetPosition() const = 0;
  virtual std::uint64_t GetLength() const = 0;
  // False at the end or on a read error.
  virtual bool ReadByte(std::uint8_t& byte) = 0;
};

}  // namespace yulcore::filesupport

/*
 * Gives the tests an in-memory stream and conversions between raw bytes and hex text. A test fills
 * a stream by constructor or through get(), rewinds it before the next reader, and inspects the
 * result with Bytes(), which goes to the underlying file and so ignores the stream position.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/os/MemoryFile.h"
#include "framework/os/MyStream.h"
#include "testing/TempFiles.h"

namespace qd::property::testing {

// A stream over a fresh memory file, released at the end of the scope.
class MemoryStream {
 public:
  MemoryStream() : stream_(qd::os::CreateFileStream(new qd::os::MemoryFile(nullptr, 0, 0, nullptr))) {}
  explicit MemoryStream(const std::string& bytes) : MemoryStream() {
    std::uint32_t written = 0;
    stream_->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    // Writing leaves the position at the end of the data; a load from the new stream has to start
    // at byte 0.
    Rewind();
  }
  ~MemoryStream() { stream_->Release(); }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  qd::os::MyStream* get() const { return stream_; }
  void Rewind() { stream_->Seek(0, com::STREAM_SEEK_SET, nullptr); }

  std::string Bytes() const {
    auto* file = static_cast<qd::os::MemoryFile*>(stream_->file());
    const auto size = static_cast<std::size_t>(file->GetSize());
    return size > 0 ? std::string(reinterpret_cast<const char*>(file->Data()), size) : std::string();
  }

 private:
  qd::os::MyStream* stream_;
};

using kelvra::testkit::TempPath;

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned loop variable keeps bytes from 0x80 up from turning into negative indexes.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
    out.push_back(' ');
  }
  return out;
}

// Bytes from a hex text; blanks and line breaks are ignored.
inline std::string FromHex(const std::string& text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      // "7F" gives 7 * 16 + 15 = 127. An odd last digit is dropped.
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

}  // namespace qd::property::testing

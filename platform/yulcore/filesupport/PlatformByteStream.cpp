/*
 * Reads a regular file through a C stdio stream, whose buffer spares a system call for each byte.
 * The object owns the open stream from construction and closes it when destroyed.
 */
#include "yulcore/filesupport/PlatformByteStream.h"

#include <sys/stat.h>

#include <cstdio>

namespace yulcore::filesupport {

namespace {

class FileByteStream : public IPlatformByteStream {
 public:
  FileByteStream(std::FILE* file, std::uint64_t length) : file_(file), length_(length) {}
  ~FileByteStream() override { std::fclose(file_); }
  std::uint64_t GetPosition() const override { return position_; }
  std::uint64_t GetLength() const override { return length_; }
  bool ReadByte(std::uint8_t& byte) override {
    const int c = std::fgetc(file_);
    // fgetc gives bytes as 0 to 255, so a 0xFF byte is not taken for EOF.
    if (c == EOF) return false;
    byte = static_cast<std::uint8_t>(c);
    ++position_;
    return true;
  }

 private:
  std::FILE* file_;
  // The size when the file was opened; later changes to the file do not show here.
  std::uint64_t length_;
  std::uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<IPlatformByteStream> IPlatformByteStream::OpenForReading(const UTF16String& path) {
  const std::string name = ToUTF8(path);
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return nullptr;
  return std::make_unique<FileByteStream>(file, static_cast<std::uint64_t>(info.st_size));
}

}  // namespace yulcore::filesupport

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace MXF::SDK::DataIO::File {

// A file read from a position of its own. Reads with pread, so copies of
// one file on several threads each keep their own source.
class FileDataSource {
 public:
  // `mode` -1 opens for reading. Throws IOError when the file does not open.
  FileDataSource(const std::u16string& path, int mode);
  ~FileDataSource();
  FileDataSource(const FileDataSource&) = delete;
  FileDataSource& operator=(const FileDataSource&) = delete;

  std::uint64_t size() const { return size_; }
  std::uint64_t position() const { return position_; }
  void seek(std::uint64_t position) { position_ = position; }
  // Up to `count` bytes from the position, which moves past them; fewer at
  // the end of the file. Throws IOError on a read error.
  std::size_t read(void* into, std::size_t count);
  // Exactly `count` bytes, else NotEnoughData.
  void readExactly(void* into, std::size_t count);
  bool eof() const { return position_ >= size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace MXF::SDK::DataIO::File

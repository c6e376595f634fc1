#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace MXF::SDK::DataIO::File {

// A file written from a position of its own. The file is made anew (an
// existing one is cut to nothing); `close` syncs it to the disk.
class FileDataSink {
 public:
  // `append` false makes the file anew; `mode` -1 takes the default rights.
  // Throws IOError when the file cannot be made.
  FileDataSink(const std::u16string& path, bool append, int mode);
  ~FileDataSink();
  FileDataSink(const FileDataSink&) = delete;
  FileDataSink& operator=(const FileDataSink&) = delete;

  std::uint64_t position() const { return position_; }
  void seek(std::uint64_t position) { position_ = position; }
  // All of `count` bytes at the position, which moves past them; IOError
  // when the disk takes fewer.
  void write(const void* from, std::size_t count);
  // Synced and closed; IOError when the sync fails. Later writes fail.
  void close();

 private:
  int fd_ = -1;
  std::uint64_t position_ = 0;
};

}  // namespace MXF::SDK::DataIO::File

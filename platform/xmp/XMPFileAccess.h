#pragma once
// An open media file as the embedding handlers use it: positioned reads and
// writes, and for updates the file's write permission and an exclusive lock,
// so that two updaters never write one file at once.

#include <cstdint>
#include <string>

namespace xmp {

class XMPFileAccess {
 public:
  XMPFileAccess() = default;
  ~XMPFileAccess();
  XMPFileAccess(const XMPFileAccess&) = delete;
  XMPFileAccess& operator=(const XMPFileAccess&) = delete;

  // False when the file cannot be opened; for update also when it is
  // read-only (no write permission for its owner). An update of a file
  // another updater holds raises XMP_Error kXMPErr_ExternalFailure: the file
  // is busy, and may be tried again.
  bool Open(const std::string& path, bool update);
  void Close();

  std::uint64_t Size() const;
  // Whole reads and writes at an offset; false on a short read or a failure.
  bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  bool Sync();
  bool Truncate(std::uint64_t size);
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace xmp

// The open-file operations of KWB::File (the path-only ones are in File.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "KWBFoundation/File.h"
#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

namespace {

std::string PosixPath(std::u16string_view path) { return base::ToPosixPath(yulcore::ToUTF8(path)); }

}  // namespace

File::~File() { Close(); }

std::int32_t File::Create(std::u16string_view path, std::uint32_t access, std::uint32_t,
                          std::uint32_t disposition, std::uint32_t) {
  // Closing comes before every check, so a Create that fails leaves the object closed and not
  // still on the previous file.
  Close();
  if (path.empty()) return kFileResult_NotFound;
  const bool read = (access & kAccess_Read) != 0;
  const bool write = (access & kAccess_Write) != 0;
  // The descriptor is not passed on to programs this process starts with exec.
  int flags = O_CLOEXEC;
  // With neither access flag set, the file is opened for reading.
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case kDisposition_CreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case kDisposition_CreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case kDisposition_OpenExisting:
      break;
    default:
      return kFileResult_Failed;
  }
  // The creating dispositions need write access. This is checked before open, so a refused call
  // neither makes nor empties a file.
  if (disposition != kDisposition_OpenExisting && !write) return kFileResult_Failed;
  const std::string posix = PosixPath(path);
  int fd;
  // A signal can interrupt open before it finishes; only that error is tried again.
  do {
    fd = ::open(posix.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return kFileResult_Exists;
    // ENOTDIR means that a folder part of the path is not a folder, so no file can stand there.
    return errno == ENOENT || errno == ENOTDIR ? kFileResult_NotFound : kFileResult_Failed;
  }
  // Opening a folder for reading succeeds on POSIX, so the descriptor is checked for a plain file
  // before fd_ takes it over.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kFileResult_Failed;
  }
  fd_ = fd;
  return 0;
}

std::int32_t File::Close() {
  // Makes a repeated Close harmless, which Create and the destructor rely on.
  if (fd_ < 0) return -1;
  ::close(fd_);
  fd_ = -1;
  return 0;
}

std::int32_t File::Read(void* data, std::uint32_t size, std::uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (fd_ < 0) return kFileResult_Failed;
  auto* at = static_cast<char*>(data);
  std::uint32_t total = 0;
  // One read may bring less than was asked for. With size 100, pieces of 60 and 40 fill the
  // request; 60 and then 0 mean the end of the file, giving `*done` = 60 and result 0.
  while (total < size) {
    const ssize_t got = ::read(fd_, at + total, size - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (done != nullptr) *done = total;
      return kFileResult_Failed;
    }
    if (got == 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  if (done != nullptr) *done = total;
  return 0;
}

std::int32_t File::Write(const void* data, std::uint32_t size, std::uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (fd_ < 0) return kFileResult_Failed;
  const auto* at = static_cast<const char*>(data);
  std::uint32_t total = 0;
  while (total < size) {
    const ssize_t put = ::write(fd_, at + total, size - total);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure too, otherwise the loop could go round without
    // progress.
    if (put <= 0) {
      if (done != nullptr) *done = total;
      return kFileResult_Failed;
    }
    total += static_cast<std::uint32_t>(put);
  }
  if (done != nullptr) *done = total;
  return 0;
}

std::int32_t File::Seek(std::int64_t offset) {
  if (fd_ < 0 || offset < 0) return kFileResult_Failed;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? kFileResult_Failed : 0;
}

std::int32_t File::SetEndOfFile() {
  if (fd_ < 0) return kFileResult_Failed;
  // Moving by 0 from the current position only reads that position.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return kFileResult_Failed;
  int rc;
  do {
    rc = ::ftruncate(fd_, at);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : kFileResult_Failed;
}

std::int64_t File::GetSize() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::int32_t File::Delete(std::u16string_view path) {
  if (path.empty()) return kFileResult_NotFound;
  if (::unlink(PosixPath(path).c_str()) == 0) return 0;
  return errno == ENOENT || errno == ENOTDIR ? kFileResult_NotFound : kFileResult_Failed;
}

std::int32_t File::Copy(std::u16string_view source, std::u16string_view destination, bool failIfExists) {
  if (failIfExists) {
    struct stat info {};
    if (::stat(PosixPath(destination).c_str(), &info) == 0) return kFileResult_Exists;
  }
  return CopyWithProgress(source, destination, nullptr, nullptr);
}

}  // namespace KWB

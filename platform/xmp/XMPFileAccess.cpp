#include "xmp/XMPFileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "xmp/XMP_Error.h"

namespace xmp {

XMPFileAccess::~XMPFileAccess() { Close(); }

bool XMPFileAccess::Open(const std::string& path, bool update) {
  Close();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The read-only attribute holds for every user, the superuser too.
  if (update && (st.st_mode & S_IWUSR) == 0) return false;
  const int fd = ::open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  if (update && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    // Held by another updater: the file is busy for now, not unfit for an
    // update, so a writer may try it again. Even an update of our own that
    // has ended can leave it held: a process started while its descriptor
    // was open keeps the lock until it runs its program.
    if (error == EWOULDBLOCK) throw XMP_Error(kXMPErr_ExternalFailure, "Another updater holds " + path);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void XMPFileAccess::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing gives the lock back
  fd_ = -1;
}

std::uint64_t XMPFileAccess::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool XMPFileAccess::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool XMPFileAccess::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool XMPFileAccess::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool XMPFileAccess::Truncate(std::uint64_t size) {
  return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

}  // namespace xmp

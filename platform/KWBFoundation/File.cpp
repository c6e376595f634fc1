#include "KWBFoundation/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

bool File::Move(std::u16string_view source, std::u16string_view destination) {
  if (source.empty() || destination.empty()) return false;
  const std::string from = base::ToPosixPath(yulcore::ToUTF8(source));
  const std::string to = base::ToPosixPath(yulcore::ToUTF8(destination));
  // renameat2 with RENAME_NOREPLACE refuses an existing destination in the
  // same step as the rename, so nothing that appears meanwhile is lost.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

namespace {

std::string PosixOf(std::u16string_view path) { return base::ToPosixPath(yulcore::ToUTF8(path)); }

// Seconds between 1601-01-01 and 1970-01-01, the origins of the two clocks.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Writes all of `size` bytes; false on an error or a full disk.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Closes a descriptor when the scope ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::int32_t File::SizeOnDisk(std::u16string_view path, std::int64_t* size) {
  if (size != nullptr) *size = 0;
  struct stat info {};
  if (path.empty() || ::stat(PosixOf(path).c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR || path.empty() ? kFileResult_NotFound : kFileResult_Failed;
  if (!S_ISREG(info.st_mode)) return kFileResult_Failed;
  if (size != nullptr) *size = static_cast<std::int64_t>(info.st_size);
  return 0;
}

std::int64_t File::GetLastModificationTime(std::u16string_view path) {
  struct stat info {};
  if (path.empty() || ::stat(PosixOf(path).c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR || path.empty() ? kFileResult_NotFound : kFileResult_Failed;
  return (static_cast<std::int64_t>(info.st_mtim.tv_sec) + kSecondsFrom1601To1970) * 10000000 +
         info.st_mtim.tv_nsec / 100;
}

std::uint32_t File::GetOSFileType(std::u16string_view) { return 0; }

std::int32_t File::CopyWithProgress(std::u16string_view source, std::u16string_view destination,
                                    CopyProgressFunction progress, void* context) {
  const std::string from = PosixOf(source);
  const std::string to = PosixOf(destination);
  if (from.empty()) return kFileResult_NotFound;
  if (to.empty()) return kFileResult_Failed;
  Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return errno == ENOENT || errno == ENOTDIR ? kFileResult_NotFound : kFileResult_Failed;
  struct stat sourceInfo {};
  if (::fstat(in.fd, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) return kFileResult_Failed;
  struct stat destinationInfo {};
  if (::stat(to.c_str(), &destinationInfo) == 0 && destinationInfo.st_dev == sourceInfo.st_dev &&
      destinationInfo.st_ino == sourceInfo.st_ino)
    return kFileResult_Failed;  // copying a file onto itself would empty it

  std::string temporary = to + ".copy-XXXXXX";
  Descriptor out{::mkostemp(temporary.data(), O_CLOEXEC)};
  if (out.fd < 0) return kFileResult_Failed;
  ::fchmod(out.fd, sourceInfo.st_mode & 07777);
  auto abandon = [&](std::int32_t result) {
    ::unlink(temporary.c_str());
    return result;
  };

  // One piece buffer per thread: a still sequence copies hundreds of small
  // files, and a fresh megabyte for each cost more than the copying.
  constexpr std::size_t kPiece = 1 << 20;
  thread_local const std::unique_ptr<char[]> piece(new char[kPiece]);
  const double total = static_cast<double>(sourceInfo.st_size);
  std::int64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(in.fd, piece.get(), kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return abandon(kFileResult_Failed);
    if (got == 0) break;
    if (!WriteAll(out.fd, piece.get(), static_cast<std::size_t>(got))) return abandon(kFileResult_Failed);
    copied += got;
    if (progress != nullptr && copied < sourceInfo.st_size &&
        !progress(static_cast<double>(copied) / total, context))
      return abandon(kFileResult_Stopped);
  }
  // The rename below is what makes the copy visible, so no reader ever sees
  // part of one. A file it replaces would be gone for good if the system
  // went down with the new bytes still in memory: those are written out
  // first. A new name holds nothing to lose and is left to the system's
  // write-back, as any copy tool does.
  const bool replacing = ::stat(to.c_str(), &destinationInfo) == 0;
  if (replacing && ::fdatasync(out.fd) != 0) return abandon(kFileResult_Failed);
  if (progress != nullptr && !progress(1.0, context)) return abandon(kFileResult_Stopped);
  if (::close(std::exchange(out.fd, -1)) != 0) return abandon(kFileResult_Failed);
  if (::rename(temporary.c_str(), to.c_str()) != 0) return abandon(kFileResult_Failed);
  return 0;
}

}  // namespace KWB

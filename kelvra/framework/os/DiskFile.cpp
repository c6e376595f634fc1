/*
 * Implements disk files over a POSIX descriptor, with two ways of moving data. Plain files read
 * and write at the kernel's file position and block until done; overlapped files hand positioned
 * transfers to AsyncOperation and keep their own position_. An overlapped transfer with a caller's
 * request returns 0 once queued, and GetResult later collects the count and frees the request for
 * reuse; without one, Transfer waits itself. A failed open leaves fd_ at -1, which operations
 * check before using the descriptor.
 */
#include "framework/os/DiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "framework/os/AsyncOperation.h"
#include "framework/os/Win32Map.h"
#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

constexpr std::uint32_t kDiskFileFlags = 0x791027D;
constexpr long kFat32Magic = 0x4d44;  // MSDOS_SUPER_MAGIC

FileTime ToFileTime(const struct timespec& t) {
  return FileTimeFromUnixNanoseconds(static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec);
}

struct timespec ToTimespec(FileTime time) {
  const std::int64_t ns = UnixNanosecondsFromFileTime(time);
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder, which
  // futimens would reject. For -1500000000 ns the parts are -1 and -500000000, corrected to -2 s
  // and 500000000 ns.
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000;
    t.tv_sec -= 1;
  }
  return t;
}

}  // namespace

DiskFile::DiskFile(const char16_t* path, std::uint32_t mode) : File(path, mode) {
  overlapped_ = (mode & kOpenOverlapped) != 0;
  const std::string utf8 = yulcore::ToUTF8(Name());
  int flags = (mode & kOpenReadOnly) ? O_RDONLY : O_RDWR;
  if (mode & kOpenCreate) flags |= O_CREAT | O_TRUNC;
  flags |= O_CLOEXEC;
  if (utf8.empty()) return;
  if (mode & kOpenUnbuffered) {
    fd_ = ::open(utf8.c_str(), flags | O_DIRECT, 0666);
    // Some file systems (tmpfs among them) refuse direct I/O: open buffered.
    if (fd_ < 0 && errno == EINVAL) fd_ = ::open(utf8.c_str(), flags, 0666);
  } else {
    fd_ = ::open(utf8.c_str(), flags, 0666);
  }
  // A directory can be opened read-only without error, so it is turned away here and the file
  // counts as not open.
  if (fd_ >= 0) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
}

DiskFile::~DiskFile() {
  if (fd_ >= 0) {
    // Must come before the close: queued and running operations hold the descriptor number, which
    // the system could give to another file once it is free.
    AsyncOperation::CancelAll(this);
    ::close(fd_);
  }
}

std::int32_t DiskFile::Transfer(void* buffer, std::int32_t count, IORequest* request, bool write) {
  if (fd_ < 0 || count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (!overlapped_) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
      const ssize_t n = write ? ::write(fd_, bytes + done, static_cast<std::size_t>(count - done))
                              : ::read(fd_, bytes + done, static_cast<std::size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      // An error after some bytes have moved reports those bytes instead of -1.
      if (n < 0) return done > 0 ? done : -1;
      if (n == 0) break;
      done += static_cast<std::int32_t>(n);
    }
    if (request != nullptr) request->result = done;
    return done;
  }
  IORequest own;
  IORequest* r = request != nullptr ? request : &own;
  if (r->Begin(this) < 0) return -1;
  r->offset = position_;
  r->operation = AsyncOperation::Start(this, fd_, write, buffer, count, position_, *r->event);
  position_ += count;
  if (request != nullptr) return 0;
  const std::int32_t n = GetResult(&own, true);
  // Takes back what was not transferred. A read of 4096 at 1000 that meets the end after 100 bytes
  // moves position_ to 5096, then to 1100.
  if (n >= 0) position_ += n - count;
  own.End();
  return n;
}

std::int32_t DiskFile::Read(void* buffer, std::int32_t count, IORequest* request) {
  return Transfer(buffer, count, request, false);
}

std::int32_t DiskFile::Write(const void* buffer, std::int32_t count, IORequest* request) {
  return Transfer(const_cast<void*>(buffer), count, request, true);
}

// Returns -1 both while the operation is in flight and when it failed. The two differ in
// `pending`: it stays set in the first case, so the caller may ask again, and is cleared in the
// second.
std::int32_t DiskFile::GetResult(IORequest* request, bool wait) {
  if (request == nullptr) return -1;
  if (request->pending == nullptr) return request->result;
  if (!request->operation) {
    request->pending = nullptr;
    return request->result;
  }
  if (!request->operation->Finished(wait)) return -1;
  const AsyncOperation::State state = request->operation->state();
  const std::int32_t bytes = request->operation->bytes();
  request->operation.reset();
  request->pending = nullptr;
  if (state == AsyncOperation::State::kAborted || bytes < 0) {
    request->result = 0;
    return -1;
  }
  request->result = bytes;
  return bytes;
}

std::int32_t DiskFile::CancelAll() {
  AsyncOperation::CancelAll(this);
  return 0;
}

// A rejected offset leaves the position alone and returns the old one, not an error code, so
// callers compare the result with their target, as File::Cut does.
std::int64_t DiskFile::Seek(std::int64_t offset, std::int32_t origin) {
  if (fd_ < 0) return -1;
  if (overlapped_) {
    std::int64_t next;
    switch (origin) {
      case 0:
        next = offset;
        break;
      case 1:
        next = position_ + offset;
        break;
      case 2:
        next = GetSize() - offset;
        break;
      default:
        return -1;
    }
    if (next >= 0) position_ = next;
    return position_;
  }
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence >= 0) {
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at >= 0) return at;
  }
  return ::lseek(fd_, 0, SEEK_CUR);
}

std::int64_t DiskFile::GetSize() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

std::int32_t DiskFile::SetSize(std::int64_t size) {
  if (fd_ < 0 || size < 0) return -1;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return -1;
  // Both kinds of file end up positioned at the new end, so Cut has to seek back when the position
  // is to be kept.
  if (overlapped_) {
    position_ = size;
  } else {
    ::lseek(fd_, static_cast<off_t>(size), SEEK_SET);
  }
  return 0;
}

std::int64_t DiskFile::GetMaxSize() {
  // Zero means not looked up yet; the answer is then kept. FAT32 stores a file's size in 32 bits,
  // hence the limit of 2^32 - 1 bytes.
  if (maxSize_ == 0) {
    maxSize_ = INT64_MAX;
    struct statfs fs {};
    if (fd_ >= 0 && ::fstatfs(fd_, &fs) == 0 && fs.f_type == kFat32Magic) maxSize_ = 4294967295LL;
  }
  return maxSize_;
}

std::int32_t DiskFile::RangeLock(std::uint64_t offset, std::uint64_t length, short type, IORequest* request) {
  if (fd_ < 0) return -1;
  // Range locks complete at once; a request only carries the offset.
  IORequest own;
  IORequest* r = request != nullptr ? request : (overlapped_ ? &own : nullptr);
  if (r != nullptr) {
    if (r->Begin(this) < 0) return -1;
    r->offset = static_cast<std::int64_t>(offset);
    r->result = 0;
    r->Signal();
  }
  // Zeroing matters: the F_OFD commands require l_pid to be 0. They tie the lock to the open file
  // description, not the process, so two DiskFile objects on one file can conflict within a
  // process. A length of 0 locks through to the end of the file.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  // An overlapped file cannot wait for a lock: a held range fails at once.
  const int command = (overlapped_ || type == F_UNLCK) ? F_OFD_SETLK : F_OFD_SETLKW;
  int rc;
  do {
    rc = ::fcntl(fd_, command, &lock);
  } while (rc != 0 && errno == EINTR);
  if (r != nullptr) r->pending = nullptr;
  return rc == 0 ? 0 : -1;
}

std::int32_t DiskFile::Lock(std::uint64_t offset, std::uint64_t length, bool shared, IORequest* request) {
  return RangeLock(offset, length, shared ? F_RDLCK : F_WRLCK, request);
}

std::int32_t DiskFile::Unlock(std::uint64_t offset, std::uint64_t length, IORequest* request) {
  return RangeLock(offset, length, F_UNLCK, request);
}

std::int32_t DiskFile::Flush() {
  if (fd_ < 0) return -1;
  return ::fsync(fd_) == 0 ? 0 : -1;
}

std::int32_t DiskFile::IsOpen() { return fd_ >= 0 ? 0 : -1; }

std::int32_t DiskFile::GetAttributes() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  // POSIX has no archive attribute: only read-only is reported.
  return (st.st_mode & S_IWUSR) ? 0 : kAttributeReadOnly;
}

// Read-only takes write permission from everyone, but clearing it gives it back to the owner
// alone: 0664 becomes 0444 and then 0644. Other attribute bits are ignored.
std::int32_t DiskFile::SetAttributes(std::int32_t attributes) {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttributeReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return ::fchmod(fd_, mode) == 0 ? 0 : -1;
}

// Bit 0x2 follows the file's owner write permission and 0x400 the open mode, so the two can
// differ. A plain file with both, not at its end, gives 0x791027D | 0x2 | 0x400 = 0x791067F.
std::uint32_t DiskFile::GetFlags() {
  std::uint32_t flags = kDiskFileFlags;
  const std::int32_t attributes = GetAttributes();
  if (attributes >= 0 && !(attributes & kAttributeReadOnly)) flags |= 0x2;
  const bool writable = (Mode() & kOpenReadOnly) == 0;
  if (overlapped_) flags |= 0x80;
  if (overlapped_ && writable) flags |= 0x100;
  if (writable) flags |= 0x400;
  if (fd_ < 0) {
    flags |= kFileNotOpen;
  } else if (Seek(0, 1) == GetSize()) {
    flags |= kFileAtEnd;
  }
  return flags;
}

File::Map* DiskFile::CreateMap() {
  if (fd_ < 0) return nullptr;
  // The map gets a descriptor of its own, so closing this file does not close the map's.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return new Win32Map(copy, (Mode() & kOpenReadOnly) != 0);
}

std::int32_t DiskFile::GetTimes(FileTime* creation, FileTime* lastWrite) {
  if (creation == nullptr && lastWrite == nullptr) return 0;
  if (fd_ < 0) return -1;
  struct statx sx {};
  if (::statx(fd_, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &sx) != 0) return -1;
  const struct timespec mtime {
    static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)
  };
  if (lastWrite != nullptr) *lastWrite = ToFileTime(mtime);
  if (creation != nullptr) {
    // File systems without a birth time report the last change instead.
    if (sx.stx_mask & STATX_BTIME) {
      const struct timespec btime {
        static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)
      };
      *creation = ToFileTime(btime);
    } else {
      *creation = ToFileTime(mtime);
    }
  }
  return 0;
}

std::int32_t DiskFile::SetTimes(const FileTime* creation, const FileTime* lastWrite) {
  if (creation == nullptr && lastWrite == nullptr) return 0;
  if (fd_ < 0) return -1;
  // POSIX cannot set a birth time: only the last-write time is applied.
  if (lastWrite == nullptr) return 0;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // The first entry is the access time, which UTIME_OMIT leaves as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = ToTimespec(*lastWrite);
  return ::futimens(fd_, times) == 0 ? 0 : -1;
}

}  // namespace qd::os

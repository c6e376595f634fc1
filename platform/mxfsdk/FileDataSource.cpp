/*
 * Reads a regular file with pread from an offset kept in the object. The constructor fixes the
 * size once, and reads stop there even if the file grows later. readExactly turns a short read
 * into an exception.
 */
#include "mxfsdk/FileDataSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "mxfsdk/Exceptions.h"
#include "yulcore/Utf16.h"

namespace MXF::SDK::DataIO::File {

FileDataSource::FileDataSource(const std::u16string& path, int) {
  const std::string name = yulcore::ToUTF8(path);
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw Exceptions::IOError("cannot open " + name);
  struct stat info {};
  // A directory also opens read-only, hence the type check. The destructor does not run when a
  // constructor throws, so the descriptor is closed here.
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw Exceptions::IOError("not a file: " + name);
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
}

FileDataSource::~FileDataSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileDataSource::read(void* into, std::size_t count) {
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(into);
  while (done < count && position_ < size_) {
    const ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exceptions::IOError("read error");
    }
    // The file became shorter after it was opened.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return done;
}

void FileDataSource::readExactly(void* into, std::size_t count) {
  // After a short read the position stays where the data ended.
  if (read(into, count) != count) throw Exceptions::NotEnoughData("file ends inside an item");
}

}  // namespace MXF::SDK::DataIO::File

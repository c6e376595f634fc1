/*
 * Writes a file with pwrite at an offset the object keeps itself, so seeking is a plain
 * assignment. The constructor opens the descriptor that write needs. close syncs and reports
 * failure, while the destructor closes silently without syncing.
 */
#include "mxfsdk/FileDataSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "mxfsdk/Exceptions.h"
#include "yulcore/Utf16.h"

namespace MXF::SDK::DataIO::File {

FileDataSink::FileDataSink(const std::u16string& path, bool append, int) {
  const std::string name = yulcore::ToUTF8(path);
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC), 0644);
  if (fd_ < 0) throw Exceptions::IOError("cannot make " + name);
}

FileDataSink::~FileDataSink() {
  if (fd_ >= 0) ::close(fd_);
}

void FileDataSink::write(const void* from, std::size_t count) {
  if (fd_ < 0) throw Exceptions::IOError("write to a closed file");
  const auto* bytes = static_cast<const char*>(from);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exceptions::IOError("write error");
    done += static_cast<std::size_t>(n);
  }
  // Moved only after all bytes are out, so a failed write leaves the position where it was.
  position_ += count;
}

void FileDataSink::close() {
  if (fd_ < 0) return;
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  // Cleared before the throw, so the destructor does not close the descriptor again.
  fd_ = -1;
  if (!synced || !closed) throw Exceptions::IOError("the file did not reach the disk");
}

}  // namespace MXF::SDK::DataIO::File

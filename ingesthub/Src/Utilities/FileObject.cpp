#include "FileObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "KWBFoundation/StringUtils.h"

namespace QV {

std::unique_ptr<FileObject> FileObject::Create(const std::u16string& path) {
  return std::unique_ptr<FileObject>(new FileObject(KWB::MakeStdString(path)));
}

FileObject::~FileObject() { Close(); }

bool FileObject::OpenForRead() {
  Close();
  descriptor_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) return false;
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  return true;
}

std::int64_t FileObject::SizeOnDisk() const {
  struct stat info {};
  if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0) return -1;
  return info.st_size;
}

std::int64_t FileObject::Read(void* buffer, std::int64_t size) {
  if (descriptor_ < 0 || size < 0) return -1;
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::read(descriptor_, static_cast<char*>(buffer) + done, static_cast<std::size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

void FileObject::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace QV

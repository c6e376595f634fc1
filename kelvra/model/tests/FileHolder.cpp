// Holding a file as another updater would. Kept apart: the system's lock
// names clash with the COM stream constants.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace cliptest {

int HoldFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void ReleaseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace cliptest

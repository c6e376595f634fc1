#include "KWBFoundation/DiskUtils.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace KWB {

namespace {
// FAT keeps file sizes in 32 bits; Linux reports 32 "file size bits" for it, which would read
// as a 2 GiB limit, so it is answered from the format itself.
constexpr long kMsdosMagic = 0x4d44;
}  // namespace

int64_t DiskUtils::GetMaxFileSize(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  struct statfs fs {};
  if (statfs(path, &fs) != 0) return -1;
  if (static_cast<long>(fs.f_type) == kMsdosMagic) return 0xFFFFFFFFll;
  errno = 0;
  const long bits = pathconf(path, _PC_FILESIZEBITS);
  if (bits < 0) {
    // No limit known: the file system does not restrict sizes beyond the offset type.
    return errno == 0 ? INT64_MAX : -1;
  }
  if (bits >= 64) return INT64_MAX;
  if (bits < 2) return -1;
  // The bit count includes the sign bit of a signed file offset.
  return (int64_t{1} << (bits - 1)) - 1;
}

}  // namespace KWB

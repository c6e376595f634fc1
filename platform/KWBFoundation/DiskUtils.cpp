#include "KWBFoundation/DiskUtils.h"

#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>

#include "yulcore/Utf16.h"

namespace KWB {

namespace {
// FAT keeps file sizes in 32 bits; Linux reports 32 "file size bits" for it, which would read
// as a 2 GiB limit, so it is answered from the format itself.
constexpr long kMsdosMagic = 0x4d44;

std::mutex overrideMutex;
DiskUtils::FreeSpaceOverride& Override() {
  static DiskUtils::FreeSpaceOverride override;
  return override;
}
}  // namespace

void DiskUtils::SetFreeSpaceOverride(FreeSpaceOverride override) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  Override() = std::move(override);
}

std::uint64_t DiskUtils::GetFreeSpaceFromPath(const std::u16string& path, bool* ok) {
  FreeSpaceOverride override;
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    override = Override();
  }
  if (override) {
    if (std::optional<std::uint64_t> free = override(path)) {
      if (ok) *ok = true;
      return *free;
    }
  }
  struct statvfs fs {};
  if (path.empty() || statvfs(yulcore::ToUTF8(path).c_str(), &fs) != 0) {
    if (ok) *ok = false;
    return std::numeric_limits<std::uint64_t>::max();
  }
  if (ok) *ok = true;
  // Blocks free to unprivileged users, in fragments.
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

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

namespace KWB {

std::u16string DiskUtils::MakeDiskSpaceString(std::uint64_t bytes) {
  if (bytes < 1024) return yulcore::ToUTF16(std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"));
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Rounded as printed, so 1023.999 KB reads "1.00 MB" rather than "1024.00 KB".
  while (unit + 1 < std::size(kUnits) && value >= 1024.0 - 0.005) {
    value /= 1024.0;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof(text), "%.2f %s", value, kUnits[unit]);
  return yulcore::ToUTF16(text);
}

}  // namespace KWB

#include "testing/SmallDisk.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::testkit {

SmallDisk::SmallDisk(std::uint32_t megabytes) {
  static int made = 0;
  const std::string stem = TempPath("disk" + std::to_string(++made));
  image_ = stem + ".img";
  mountPoint_ = stem;
  std::error_code error;
  std::filesystem::create_directories(mountPoint_, error);
  if (error) {
    why_ = "cannot make the mount point " + mountPoint_;
    return;
  }
  const std::string size = std::to_string(megabytes) + "M";
  if (HaveTool("mkfs.ext4") &&
      RunCommand("truncate -s " + size + " " + Quote(image_) + " && mkfs.ext4 -q -F -m 0 " + Quote(image_) +
                 " && mount -o loop " + Quote(image_) + " " + Quote(mountPoint_))) {
    kind_ = "ext4";
    mounted_ = true;
  } else if (RunCommand("mount -t tmpfs -o size=" + size + " tmpfs " + Quote(mountPoint_))) {
    kind_ = "tmpfs";
    mounted_ = true;
  } else {
    why_ = "this machine refuses to mount a small file system (a loop-mounted ext4 image or a tmpfs of " +
           size + "); mounting needs root";
    return;
  }
  // Whoever runs the test may write there.
  RunCommand("chmod 777 " + Quote(mountPoint_));
}

SmallDisk::~SmallDisk() {
  if (mounted_) RunCommand("umount " + Quote(mountPoint_) + " || umount -l " + Quote(mountPoint_));
  std::error_code ignored;
  std::filesystem::remove(mountPoint_, ignored);
  std::filesystem::remove(image_, ignored);
}

std::uint64_t SmallDisk::FreeBytes() const {
  struct statvfs info {};
  if (!mounted_ || ::statvfs(mountPoint_.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace kelvra::testkit

/*
 * Gives a test a small file system by running the system's own tools, and can slow its writes
 * through a control group. The constructor mounts the disk and records either its kind or the
 * reason for failure. Throttle works only on the ext4 form, because it needs a loop device to name
 * in its rule. The destructor undoes these steps, lifting the throttle before it unmounts and
 * deletes.
 */
#include "testing/SmallDisk.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::testkit {

SmallDisk::SmallDisk(std::uint32_t megabytes) {
  static int made = 0;
  // The counter keeps several disks of one process apart.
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
  // The image is an ordinary file, which -F makes mkfs accept; -m 0 reserves no blocks for root,
  // so root meets a full disk at the same point as other users.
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

namespace {

constexpr const char* kBlkio = "/sys/fs/cgroup/blkio";

// The flush comes before the check because a control file's refusal shows only when the buffered
// text is really written.
bool WriteLine(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text << "\n";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

bool SmallDisk::Throttle(std::uint64_t bytesPerSecond) {
  if (!mounted_ || kind_ != "ext4") {
    why_ =
        "only a loop-mounted disk can be throttled (this one is " + (mounted_ ? kind_ : "not mounted") + ")";
    return false;
  }
  const std::string device = RunTool("findmnt -n -o SOURCE " + Quote(mountPoint_), nullptr);
  struct stat info {};
  // The tool's output ends in a newline, which is not part of the device path.
  const std::string path = device.substr(0, device.find('\n'));
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
    why_ = "cannot find the loop device of " + mountPoint_;
    return false;
  }
  if (!std::filesystem::exists(std::string(kBlkio) + "/blkio.throttle.write_bps_device")) {
    why_ = "this machine has no cgroup v1 block-I/O controller to throttle a disk with";
    return false;
  }
  const std::string group = std::string(kBlkio) + "/kelvra-disk-" + std::to_string(::getpid());
  std::error_code error;
  std::filesystem::create_directories(group, error);
  // st_rdev is the number of the device itself; st_dev would be that of the file system holding
  // its node. Loop device 0 gives "7:0".
  const std::string numbers = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  const std::string rule = numbers + " " + std::to_string(bytesPerSecond);
  // The rule is written before the process joins the group. If either write fails, the process has
  // not moved, so the group is empty and can be removed.
  if (error || !WriteLine(group + "/blkio.throttle.write_bps_device", rule) ||
      !WriteLine(group + "/cgroup.procs", std::to_string(::getpid()))) {
    std::filesystem::remove(group, error);
    why_ = "this machine refuses a block-I/O throttle of " + path + " (it needs root)";
    return false;
  }
  // Set only on success: a group name here tells the destructor to move the process back.
  throttleGroup_ = group;
  throttleDevice_ = numbers;
  return true;
}

std::string SmallDisk::ThrottleFile() const {
  return throttleGroup_.empty() ? std::string() : throttleGroup_ + "/blkio.throttle.write_bps_device";
}

SmallDisk::~SmallDisk() {
  if (!throttleGroup_.empty()) {
    // Back to the root group; the empty group can go then.
    WriteLine(std::string(kBlkio) + "/cgroup.procs", std::to_string(::getpid()));
    std::error_code ignored;
    std::filesystem::remove(throttleGroup_, ignored);
  }
  // A disk still in use refuses a plain umount; the lazy one detaches it at once and finishes when
  // the last user is gone.
  if (mounted_) RunCommand("umount " + Quote(mountPoint_) + " || umount -l " + Quote(mountPoint_));
  std::error_code ignored;
  std::filesystem::remove(mountPoint_, ignored);
  std::filesystem::remove(image_, ignored);
}

std::uint64_t SmallDisk::FreeBytes() const {
  struct statvfs info {};
  // 0 also stands for a disk that is not mounted or cannot be queried, so check Ready() before
  // reading it as full.
  if (!mounted_ || ::statvfs(mountPoint_.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace kelvra::testkit

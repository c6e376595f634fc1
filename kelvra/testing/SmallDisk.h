#pragma once

#include <cstdint>
#include <string>

// A file system of a few megabytes of its own, for tests of what a full
// disk does to the program. Made as an ext4 image mounted through a loop
// device; where the machine refuses that, a tmpfs of that size. Both need the
// right to mount (tests run as root); without it the disk is not ready and
// Why() says what was refused. Unmounted and removed when it goes.
namespace kelvra::testkit {

class SmallDisk {
 public:
  explicit SmallDisk(std::uint32_t megabytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Ready() const { return mounted_; }
  // What kept the disk from being made, for a test's skip message.
  const std::string& Why() const { return why_; }
  // The folder the file system is mounted on.
  const std::string& Path() const { return mountPoint_; }
  // "ext4" or "tmpfs".
  const std::string& Kind() const { return kind_; }
  // Bytes still free.
  std::uint64_t FreeBytes() const;
  // Makes the disk slow for this process: its direct (unbuffered) writes to
  // the disk's loop device are held to `bytesPerSecond` by a block-I/O
  // throttle of a control group of its own (cgroup v1 "blkio"). False, with
  // Why(), where the machine refuses (a tmpfs, no such controller, no
  // right). Lifted when the disk goes.
  bool Throttle(std::uint64_t bytesPerSecond);
  // The throttle's control file and the disk's device ("major:minor"), for
  // a program this process starts that lifts the throttle itself (writing
  // "<device> 0" to the file); empty while the disk is not throttled.
  std::string ThrottleFile() const;
  const std::string& ThrottleDevice() const { return throttleDevice_; }

 private:
  std::string image_;
  std::string mountPoint_;
  std::string kind_;
  std::string why_;
  std::string throttleGroup_;  // the control group the process was moved to
  std::string throttleDevice_;
  bool mounted_ = false;
};

}  // namespace kelvra::testkit

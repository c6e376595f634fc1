#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shell {

// The kinds of drive, in the system's own numbering.
enum class DriveType {
  kUnknown = 0,
  kInvalid = 1,
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCDROM = 5,
  kRAMDisk = 6
};

// One mounted volume the user can browse: a file system on a block device
// or a network share.
struct Volume {
  std::string mountPoint;
  std::string source;  // the device, or the share ("//server/share", "host:/path")
  std::string fsType;
  std::string label;  // empty when the volume has none or it cannot be read
  DriveType type = DriveType::kUnknown;
};

// What the system tells of a block device.
struct DeviceFacts {
  std::string label;
  bool removable = false;
  bool optical = false;
};

// The mounted volumes in mount-table order: every mount of a block device
// and every network mount; pseudo file systems (proc, tmpfs, cgroups ...)
// are left out. A mount point mounted over keeps only its top mount.
std::vector<Volume> ListVolumes();

// True when the path is the mount point of a listed volume that can be
// looked at.
bool IsVolumeMountPoint(const std::string& path);

// Tests stand in for the system: the mount table is read from `tablePath`
// (a mountinfo or fstab-format file), and device facts come from `facts`.
// Empty arguments restore the system's own.
void SetVolumeSourceForTesting(std::string tablePath,
                               std::function<DeviceFacts(const std::string& device)> facts);

}  // namespace shell

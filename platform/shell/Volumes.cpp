/*
 * Lists mounted block devices and network shares from libmount's table and sorts each into a drive
 * type. For a device, ListVolumes gathers label, removable and optical facts from blkid and sysfs,
 * then TypeOf picks the type; a share skips the facts and has no label. A test source replaces the
 * table and, if it has one, the facts function. No list is kept between calls, so
 * IsVolumeMountPoint builds the full one each time.
 */
#include "shell/Volumes.h"

#include <blkid/blkid.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

namespace shell {
namespace {

struct TestSource {
  std::string tablePath;
  std::function<DeviceFacts(const std::string&)> facts;
};

std::mutex gSourceMutex;
std::shared_ptr<const TestSource> gTestSource;

std::shared_ptr<const TestSource> CurrentTestSource() {
  // Callers keep their own reference, so a listing under way finishes with its source even if the
  // setter swaps it meanwhile.
  std::lock_guard<std::mutex> hold(gSourceMutex);
  return gTestSource;
}

// Empty when the file cannot be read, so a missing removable flag counts as not removable.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The sysfs folder of a block device's whole disk, for a partition its
// parent.
std::string DiskSysFolder(const std::string& device) {
  const std::string name = device.substr(device.rfind('/') + 1);
  const std::string folder = "/sys/class/block/" + name;
  struct stat info {};
  // For /dev/sda1, /sys/class/block/sda1 is a link into the disk's own folder, so the /.. after it
  // resolves to sda's folder, where removable is kept.
  if (::stat((folder + "/partition").c_str(), &info) == 0) return folder + "/..";
  return folder;
}

DeviceFacts SystemDeviceFacts(const std::string& device) {
  DeviceFacts facts;
  blkid_cache cache = nullptr;
  if (blkid_get_cache(&cache, nullptr) == 0) {
    if (char* label = blkid_get_tag_value(cache, "LABEL", device.c_str())) {
      facts.label = label;
      std::free(label);
    }
    blkid_put_cache(cache);
  }
  const std::string disk = DiskSysFolder(device);
  facts.removable = ReadFirstLine(disk + "/removable") == "1";
  // Card readers and disks on USB count as removable even where the
  // medium does not say so.
  if (char* resolved = ::realpath(disk.c_str(), nullptr)) {
    if (std::string(resolved).find("/usb") != std::string::npos) facts.removable = true;
    std::free(resolved);
  }
  const std::string name = device.substr(device.rfind('/') + 1);
  facts.optical = name.rfind("sr", 0) == 0;
  return facts;
}

DriveType TypeOf(const std::string& fsType, const DeviceFacts& facts, bool network) {
  if (network) return DriveType::kRemote;
  // Tested before removable: an sr0 drive on USB has both facts set and has to come out as kCDROM.
  if (facts.optical || fsType == "iso9660" || fsType == "udf") return DriveType::kCDROM;
  if (fsType == "tmpfs" || fsType == "ramfs") return DriveType::kRAMDisk;
  if (facts.removable) return DriveType::kRemovable;
  return DriveType::kFixed;
}

}  // namespace

std::vector<Volume> ListVolumes() {
  const std::shared_ptr<const TestSource> test = CurrentTestSource();
  std::vector<Volume> volumes;
  libmnt_table* table = mnt_new_table();
  if (table == nullptr) return volumes;
  const int parsed =
      test ? mnt_table_parse_file(table, test->tablePath.c_str()) : mnt_table_parse_mtab(table, nullptr);
  if (parsed != 0) {
    mnt_unref_table(table);
    return volumes;
  }
  libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
  libmnt_fs* fs = nullptr;
  while (iter != nullptr && mnt_table_next_fs(table, iter, &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    const char* source = mnt_fs_get_source(fs);
    const char* fsType = mnt_fs_get_fstype(fs);
    if (target == nullptr || source == nullptr || fsType == nullptr) continue;
    const bool network = mnt_fs_is_netfs(fs) == 1;
    const bool device = std::string(source).rfind("/dev/", 0) == 0;
    // A share passes whatever its source looks like; the rest need a source under /dev/.
    if (!network && (!device || mnt_fs_is_pseudofs(fs) == 1)) continue;
    Volume volume;
    // libmount owns these strings and they go with the table, so they are copied.
    volume.mountPoint = target;
    volume.source = source;
    volume.fsType = fsType;
    DeviceFacts facts;
    if (!network) facts = test && test->facts ? test->facts(volume.source) : SystemDeviceFacts(volume.source);
    volume.label = facts.label;
    volume.type = TypeOf(volume.fsType, facts, network);
    // A later mount on the same point hides the earlier one.
    std::erase_if(volumes, [&](const Volume& v) { return v.mountPoint == volume.mountPoint; });
    // Added at the end, not in the old place: mounts on /mnt, /home, /mnt yield /home, /mnt.
    volumes.push_back(std::move(volume));
  }
  mnt_free_iter(iter);
  mnt_unref_table(table);
  return volumes;
}

bool IsVolumeMountPoint(const std::string& path) {
  for (const Volume& volume : ListVolumes()) {
    // Compared as text, so "/mnt/" does not match a listed "/mnt".
    if (volume.mountPoint != path) continue;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return false;
}

void SetVolumeSourceForTesting(std::string tablePath,
                               std::function<DeviceFacts(const std::string& device)> facts) {
  std::lock_guard<std::mutex> hold(gSourceMutex);
  // An empty path drops the facts function as well, even if one is given.
  if (tablePath.empty())
    gTestSource.reset();
  else
    gTestSource = std::make_shared<const TestSource>(TestSource{std::move(tablePath), std::move(facts)});
}

}  // namespace shell

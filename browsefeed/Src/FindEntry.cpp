/*
 * Describes one directory entry by its attribute flags, times and size, read with statx. A link
 * takes these facts from its target when that can be reached, otherwise from itself.
 * IsSkippedFindEntry judges the finished entry by name and flags.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "browsefeed/DirVisitor.h"

namespace QBF {
namespace {

timespec ToTimespec(const statx_timestamp& t) { return timespec{static_cast<time_t>(t.tv_sec), t.tv_nsec}; }

// Flags are only added, so those the caller set before stay; times and size are overwritten.
void TakeFacts(const struct statx& info, FindEntry& entry) {
  const mode_t mode = info.stx_mode;
  if (S_ISDIR(mode)) entry.attributes |= kAttrDirectory;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode)) entry.attributes |= kAttrDevice;
  // Only the owner's write bit counts: mode 0444 is read-only, 0644 is not.
  if ((mode & S_IWUSR) == 0) entry.attributes |= kAttrReadOnly;
  // The mask tells whether the file system reports the attribute at all; without it a clear bit
  // means nothing.
  if ((info.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (info.stx_attributes & STATX_ATTR_COMPRESSED))
    entry.attributes |= kAttrCompressed;
  if ((info.stx_attributes_mask & STATX_ATTR_ENCRYPTED) && (info.stx_attributes & STATX_ATTR_ENCRYPTED))
    entry.attributes |= kAttrEncrypted;
  // A regular file that holds fewer blocks than its length has holes.
  if (S_ISREG(mode) && (info.stx_mask & STATX_BLOCKS) && info.stx_blocks * 512 < info.stx_size)
    entry.attributes |= kAttrSparseFile;
  // Stays empty where the file system reports no birth time.
  entry.created.reset();
  if (info.stx_mask & STATX_BTIME) entry.created = ToTimespec(info.stx_btime);
  entry.lastAccess = ToTimespec(info.stx_atime);
  entry.lastWrite = ToTimespec(info.stx_mtime);
  entry.size = info.stx_size;
}

}  // namespace

bool ReadFindEntry(const std::string& folder, const std::string& name, FindEntry& entry) {
  // Clears what a reused entry held; after a false return only the name is set.
  entry = FindEntry{};
  entry.name = name;
  const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
  constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
  struct statx own {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &own) != 0) return false;
  if (!name.empty() && name.front() == '.') entry.attributes |= kAttrHidden;
  if (S_ISLNK(own.stx_mode)) {
    entry.attributes |= kAttrReparsePoint;
    struct statx target {};
    char* resolved = ::realpath(path.c_str(), nullptr);
    // realpath gives null for a dangling or circular link, and the link's own facts are used then.
    if (resolved != nullptr && ::statx(AT_FDCWD, resolved, 0, kWanted, &target) == 0) {
      entry.linkTarget = resolved;
      TakeFacts(target, entry);
    } else {
      TakeFacts(own, entry);
      // The link's own mode bits say nothing of writing.
      entry.attributes &= ~static_cast<std::uint32_t>(kAttrReadOnly);
    }
    std::free(resolved);
  } else {
    TakeFacts(own, entry);
  }
  constexpr std::uint32_t kNotNormal = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory |
                                       kAttrDevice | kAttrSparseFile | kAttrReparsePoint | kAttrCompressed |
                                       kAttrEncrypted;
  if ((entry.attributes & kNotNormal) == 0) entry.attributes |= kAttrNormal;
  return true;
}

bool IsSkippedFindEntry(const FindEntry& entry) {
  if (entry.name == "." || entry.name == "..") return true;
  // Hidden comes from the entry's own name, device also from a link's target: a link "x" to
  // "/a/.b" stays, one to a device is skipped.
  return (entry.attributes & (kAttrHidden | kAttrSystem | kAttrDevice)) != 0;
}

}  // namespace QBF

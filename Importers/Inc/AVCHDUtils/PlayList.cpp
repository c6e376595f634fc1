/*
 * Turns a binary movie playlist into the paths of the stream files whose clips start a shot.
 * FindShotHeadClipFiles works out the STREAM folder, ReadPlayList loads the start of the file, and
 * WalkPlayList hands each item that fits to a visitor, which gathers clip numbers for
 * FindClipFiles to look up. Visitors write through pointers to the caller's variables, so these
 * must outlive the walk. Failures are not reported: they show as fewer results or none.
 */
#include "AVCHDUtils/PlayList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace AVCHDUtils {
namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Length field, clip number and flags: what a visitor reads of an item.
constexpr std::uint64_t kItemBytesRead = 13;
// The shortest item that holds a clip number and its flags after the
// length field.
constexpr std::uint64_t kShortestItem = kItemBytesRead - 2;
constexpr std::uint8_t kSeamless = 6;

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "a/b" gives "a", "/b" gives "/", and a path without a slash gives an empty string, which
// FindShotHeadClipFiles takes as no card folder.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ShotHeadClipFinder::VisitPlayItem(const std::uint8_t* item) {
  if ((item[12] & 0x0F) == kSeamless) return true;
  std::string number(reinterpret_cast<const char*>(item + 2), 5);
  for (char c : number)
    if (c < '0' || c > '9') return true;
  clips_->push_back(std::move(number));
  return true;
}

bool PlayItemClipFinder::VisitPlayItem(const std::uint8_t* item) {
  if ((item[12] & 0x0F) != kSeamless) {
    // Until the target is seen, each shot start empties the list. With 00012 sought in 00010,
    // 00011 (6), 00012 (6), 00013, the walk stops at 00013 and leaves the first three.
    if (*found_) return false;  // the target's shot is complete
    clips_->clear();
  }
  std::string number(reinterpret_cast<const char*>(item + 2), 5);
  if (!*found_) *found_ = number == target_;
  clips_->push_back(std::move(number));
  return true;
}

void WalkPlayList(const std::uint8_t* bytes, std::size_t size, PlayItemVisitor& visitor) {
  // Every sum below is taken in 64 bits: the offsets come from the file and
  // may be anything up to 2^32 - 1.
  const std::uint64_t read = size < kMaxPlayListBytes ? size : kMaxPlayListBytes;
  if (read <= 20) return;
  if (std::string_view(reinterpret_cast<const char*>(bytes), 8) != "MPLS0100") return;
  const std::uint64_t start = Be32(bytes + 8);
  // Ten bytes come before the first item: the block's length at 0 and the item count at 6 are read
  // from them.
  if (start + 10 > read) return;
  const std::uint64_t length = Be32(bytes + start);
  const unsigned count = Be16(bytes + start + 6);
  // The block's length counts from after its own four bytes.
  if (count == 0 || start + 4 + length > read) return;
  std::uint64_t at = start + 10;
  for (unsigned i = 0; i < count; ++i) {
    if (at + kItemBytesRead > read) return;
    const std::uint64_t itemLength = Be16(bytes + at);
    if (itemLength < kShortestItem) return;
    // The next item's length field must lie inside the bytes read too.
    const std::uint64_t next = at + 2 + itemLength;
    // An item at 68 with length 80 ends at 150, so bytes 150 and 151 must have been read for it to
    // be visited.
    if (next + 1 >= read) return;
    if (!visitor.VisitPlayItem(bytes + at)) return;
    at = next;
  }
}

void ReadPlayList(const std::string& path, PlayItemVisitor& visitor) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::uint8_t buffer[kMaxPlayListBytes] = {};
  std::size_t got = 0;
  // One read may return less than was asked for, so reading goes on until the buffer is full or
  // the file ends.
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0) {
      ::close(fd);
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  WalkPlayList(buffer, got, visitor);
}

void FindClipFiles(const std::vector<std::string>& clips, const std::string& streamFolder,
                   std::vector<std::string>& files) {
  for (const std::string& clip : clips) {
    for (const char* extension : {".MTS", ".m2ts"}) {
      const std::string file = streamFolder + "/" + clip + extension;
      if (IsFile(file)) {
        files.push_back(file);
        break;
      }
    }
  }
}

void FindShotHeadClipFiles(const std::string& path, std::vector<std::string>& files) {
  const std::string card = ParentOf(ParentOf(path));
  if (card.empty()) return;
  const std::string stream = (card == "/" ? "" : card) + "/STREAM";
  if (!IsFolder(stream)) return;
  std::vector<std::string> clips;
  ShotHeadClipFinder finder(&clips);
  ReadPlayList(path, finder);
  FindClipFiles(clips, stream, files);
}

}  // namespace AVCHDUtils

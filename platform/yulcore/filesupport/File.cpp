/*
 * Answers questions about a path, some from the file system and some from its text alone. The disk
 * queries first turn the stored path into UTF-8 with "/" separators, while Name and Parent split
 * the path as stored.
 */
#include "yulcore/filesupport/File.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/date_time/posix_time/conversion.hpp>

namespace yulcore::filesupport {

namespace {

// Stored paths may use "\" between components; the "\\?\" prefix goes.
std::string DiskPath(const UTF16String& path) {
  std::string p = ToUTF8(path);
  // The prefix is cut before the separators are turned, or it would no longer match:
  // "\\?\dir\a.txt" becomes "dir/a.txt".
  if (p.rfind("\\\\?\\", 0) == 0) p.erase(0, 4);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace

File::File(UTF16String path) : path_(std::move(path)) {}

bool File::Exists() const {
  struct stat st {};
  const std::string p = DiskPath(path_);
  // stat follows symbolic links, so a link whose target is gone counts as absent.
  return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

boost::posix_time::ptime File::Modified() const {
  struct stat st {};
  const std::string p = DiskPath(path_);
  if (p.empty() || ::stat(p.c_str(), &st) != 0) throw file_exception("Cannot read the times of " + p);
  // Nanoseconds are cut, not rounded, to microseconds: 1999 becomes 1.
  return boost::posix_time::from_time_t(st.st_mtim.tv_sec) +
         boost::posix_time::microseconds(st.st_mtim.tv_nsec / 1000);
}

boost::posix_time::ptime File::Created() const {
  const std::string p = DiskPath(path_);
  struct statx st {};
  if (p.empty() || ::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_CTIME, &st) != 0)
    throw file_exception("Cannot read the times of " + p);
  // The mask tells which times were really filled in, so the birth time is used only when its bit
  // is set.
  const struct statx_timestamp& when = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_ctime;
  return boost::posix_time::from_time_t(when.tv_sec) + boost::posix_time::microseconds(when.tv_nsec / 1000);
}

UTF16String File::Name() const {
  // A path that ends in a separator has an empty name.
  const std::size_t cut = path_.find_last_of(u"/\\");
  return cut == UTF16String::npos ? path_ : path_.substr(cut + 1);
}

UTF16String File::Parent() const {
  const std::size_t cut = path_.find_last_of(u"/\\");
  return cut == UTF16String::npos ? UTF16String() : path_.substr(0, cut);
}

}  // namespace yulcore::filesupport

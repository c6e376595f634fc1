#include "KWBFoundation/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

bool File::Move(std::u16string_view source, std::u16string_view destination) {
  if (source.empty() || destination.empty()) return false;
  const std::string from = base::ToPosixPath(yulcore::ToUTF8(source));
  const std::string to = base::ToPosixPath(yulcore::ToUTF8(destination));
  // renameat2 with RENAME_NOREPLACE refuses an existing destination in the
  // same step as the rename, so nothing that appears meanwhile is lost.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

}  // namespace KWB

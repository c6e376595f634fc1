#include "KWBFoundation/PathUtils.h"

#include <sys/stat.h>

#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

std::u16string PathUtils::AddTrailingSlash(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || (out.back() != u'/' && out.back() != u'\\')) out += u'/';
  return out;
}

bool PathUtils::ExistsOnDisk(std::u16string_view path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(yulcore::ToUTF8(path).c_str(), &info) == 0;
}

bool PathUtils::IsReadOnly(std::u16string_view path) {
  if (path.empty()) return false;
  struct stat info {};
  if (::stat(base::ToPosixPath(yulcore::ToUTF8(path)).c_str(), &info) != 0) return false;
  return (info.st_mode & S_IWUSR) == 0;
}

std::u16string PathUtils::GetExtensionPart(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return std::u16string(path.substr(dot));
}

}  // namespace KWB

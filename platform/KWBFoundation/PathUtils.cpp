#include "KWBFoundation/PathUtils.h"

#include <sys/stat.h>

#include <string>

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

std::u16string PathUtils::MakeUniqueFilename(std::u16string_view path) {
  if (!ExistsOnDisk(path)) return std::u16string(path);
  const std::u16string extension = GetExtensionPart(path);
  const std::u16string_view stem = path.substr(0, path.size() - extension.size());
  for (int n = 2; n <= 1000000; ++n) {
    std::u16string candidate(stem);
    candidate += u" (";
    for (char c : std::to_string(n)) candidate += static_cast<char16_t>(c);
    candidate += u")";
    candidate += extension;
    if (!ExistsOnDisk(candidate)) return candidate;
  }
  return {};
}

}  // namespace KWB

namespace KWB::PathInfo {

bool IsDirectory(std::u16string_view path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(yulcore::ToUTF8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::u16string GetLeafDisplayStringFromPath(std::u16string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == u'/') --end;
  const std::u16string_view trimmed = path.substr(0, end);
  const std::size_t slash = trimmed.rfind(u'/');
  if (slash == std::u16string_view::npos || trimmed.size() == 1) return std::u16string(trimmed);
  return std::u16string(trimmed.substr(slash + 1));
}

}  // namespace KWB::PathInfo

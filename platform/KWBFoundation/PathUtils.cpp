/*
 * Answers questions about UTF-16 paths and builds new ones from them. Some functions work on the
 * text alone, while others convert it to UTF-8 and ask the file system. MakeUniqueFilename
 * combines the two, splitting off the extension and then probing numbered names until one is free.
 */
#include "KWBFoundation/PathUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

std::u16string PathUtils::AddTrailingSlash(std::u16string_view path) {
  std::u16string out(path);
  // An empty path becomes "/".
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
  // Only the owner's write bit counts, not whether this process may write.
  return (info.st_mode & S_IWUSR) == 0;
}

std::u16string PathUtils::GetExtensionPart(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.find_last_of(u'.');
  // A dot before the last separator belongs to a folder name: "/a.b/c" has no extension, while
  // "/a/c.txt" gives ".txt".
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return std::u16string(path.substr(dot));
}

std::u16string PathUtils::MakeUniqueFilename(std::u16string_view path) {
  if (!ExistsOnDisk(path)) return std::u16string(path);
  const std::u16string extension = GetExtensionPart(path);
  const std::u16string_view stem = path.substr(0, path.size() - extension.size());
  // If "/a/x.txt" is taken, "/a/x (2).txt" is tried next, then "(3)" and so on. When every number
  // is taken the result is empty, so callers must check for that.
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

std::u16string PathUtils::ToNormalizedPath(std::u16string_view path) {
  if (path.empty()) return {};
  std::string posix = base::ToPosixPath(yulcore::ToUTF8(path));
  if (posix.empty()) return {};
  if (posix.front() != '/') {
    std::vector<char> here(4096);
    // ERANGE means the buffer is too small for the folder's path, so it is doubled and the call
    // repeated.
    while (::getcwd(here.data(), here.size()) == nullptr) {
      // Without a current folder the path stays relative, but tidy.
      if (errno != ERANGE) {
        here.assign(1, '\0');
        break;
      }
      here.resize(here.size() * 2);
    }
    if (here[0] != '\0') {
      std::string full(here.data());
      full.push_back('/');
      full.append(posix);
      posix.swap(full);
    }
  }
  const bool absolute = posix.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at slashes, dropping empty and "." parts; ".." removes the part before it.
  // "/a/./b//../c" leaves a and c, giving "/a/c". This is done on the text alone, without asking
  // the disk.
  while (start <= posix.size()) {
    std::size_t end = posix.find('/', start);
    if (end == std::string::npos) end = posix.size();
    const std::string part = posix.substr(start, end - start);
    if (part == "..") {
      // A relative path keeps its leading ".." parts, since there is nothing before them to
      // remove: "../../a" stays as it is.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);  // above the root of an absolute path there is nothing
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  if (absolute) out.push_back('/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += '/';
    out += parts[i];
  }
  // A relative path whose parts cancel out, such as "a/..", becomes ".".
  if (out.empty()) out.push_back('.');
  return yulcore::ToUTF16(out);
}

std::u16string PathUtils::GetDisplayStringFromPath(std::u16string_view path) {
  return yulcore::ToUTF16(base::ToPosixPath(yulcore::ToUTF8(path)));
}

bool PathUtils::RemoveIllegalFileNameCharacters(std::u16string& name) {
  const std::size_t before = name.size();
  std::erase_if(name, [](char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) ||
           std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos;
  });
  // A name of dots alone could mean the current or parent folder, so it is emptied; "..?" ends up
  // empty too. Callers must be ready for an empty name.
  if (!name.empty() && name.find_first_not_of(u'.') == std::u16string::npos) name.clear();
  return name.size() != before;
}

}  // namespace KWB

namespace KWB::PathInfo {

bool IsDirectory(std::u16string_view path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(yulcore::ToUTF8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::u16string GetLeafDisplayStringFromPath(std::u16string_view path) {
  // Trailing slashes are left out, but the first character stays: "/a/b/" gives "b" and "/" gives
  // "/".
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == u'/') --end;
  const std::u16string_view trimmed = path.substr(0, end);
  const std::size_t slash = trimmed.rfind(u'/');
  if (slash == std::u16string_view::npos || trimmed.size() == 1) return std::u16string(trimmed);
  return std::u16string(trimmed.substr(slash + 1));
}

}  // namespace KWB::PathInfo

/*
 * Wraps the POSIX file calls for UTF-16 paths, which are converted to UTF-8 first; a null path
 * becomes an empty string, which is refused before the system is asked. The helpers share no
 * state, and CreateDirectoryPath works by calling CreateDirectory for one folder after another.
 */
#include "framework/os/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "framework/os/File.h"
#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

std::string Utf8(const char16_t* path) { return path != nullptr ? yulcore::ToUTF8(path) : std::string(); }

std::int32_t PlatformError(int error) {
  if (error <= 0) return error;
  // ENOENT, which is 2 on Linux, becomes 0x80070002, a negative number once signed.
  return static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFF));
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

std::int32_t GetFileFlags(const char16_t* path) {
  struct stat st {};
  const std::string p = Utf8(path);
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return -1;
  std::int32_t flags = 0;
  // Tests the owner's write bit, not whether this process may write.
  if (!(st.st_mode & S_IWUSR)) flags |= kAttributeReadOnly;
  if (S_ISDIR(st.st_mode)) flags |= kAttributeDirectory;
  return flags;
}

std::int32_t MoveFile(const char16_t* destination, const char16_t* source) {
  const std::string to = Utf8(destination), from = Utf8(source);
  if (to.empty() || from.empty()) return -1;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

std::int32_t DeleteFile(const char16_t* path) {
  const std::string p = Utf8(path);
  if (p.empty()) return -1;
  return ::unlink(p.c_str()) == 0 ? 0 : -1;
}

std::int32_t CreateDirectory(const char16_t* path) {
  const std::string p = Utf8(path);
  if (p.empty()) return PlatformError(ENOENT);
  if (::mkdir(p.c_str(), 0777) == 0) return 0;
  // Saved at once because the stat call below may change errno. An existing plain file of that
  // name remains an error.
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return PlatformError(error);
}

std::int32_t CreateDirectoryPath(const char16_t* path) {
  if (path == nullptr) return 0;
  std::u16string p(path);
  if (p.size() > File::kMaxNameLength) p.resize(File::kMaxNameLength);
  for (char16_t& c : p) {
    if (c == u'\\') c = u'/';
  }
  std::size_t start = 0;
  const bool drive =
      p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
  if (drive) {
    if (p.size() < 3 || !IsSeparator(p[2])) return 0;
    start = 3;
  }
  for (std::size_t i = start; i < p.size(); ++i) {
    // For "a/b/c.txt" this creates "a" at index 1 and "a/b" at index 3. A leading or doubled slash
    // is passed over, as it ends no new folder name.
    if (p[i] != u'/' || i == 0 || p[i - 1] == u'/') continue;
    const std::u16string folder = p.substr(0, i);
    const std::int32_t rc = CreateDirectory(folder.c_str());
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace qd::os

/*
 * Lists folders with POSIX calls on UTF-8 names and hands the paths out as UTF-16. List reads one
 * folder into sorted names of files and real sub-folders; Walk turns them into full paths and
 * calls itself for the sub-folders when asked. Both public listings are calls of Walk that differ
 * in the name filter and in whether folders are collected. A folder that cannot be opened adds
 * nothing and raises no error.
 */
#include "KWBFoundation/Directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "yulcore/Utf16.h"

namespace KWB {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool EndsWithNoCase(const std::string& name, const std::string& ending) {
  if (ending.size() > name.size()) return false;
  // Compares backwards from the last characters; the length check above keeps the name's iterator
  // in range.
  return std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // real folders, walked when recursive
};

Listing List(const std::string& folder) {
  Listing listing;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // These two name the folder itself and its parent, so walking into them would never end.
    if (name == "." || name == "..") continue;
    const std::string path = Join(folder, name);
    struct stat own {};
    // lstat describes a link itself, not its target, which keeps linked folders out of the walk.
    // An entry that has vanished since readdir is skipped.
    if (::lstat(path.c_str(), &own) != 0) continue;
    if (S_ISDIR(own.st_mode)) {
      listing.folders.push_back(name);
      continue;
    }
    struct stat target {};
    // A link to a folder goes into neither list; a link to a file, or one whose target is missing,
    // is listed as a file.
    if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
    listing.files.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes listings repeatable.
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.folders.begin(), listing.folders.end());
  return listing;
}

void Walk(const std::string& folder, bool recursive, std::size_t limit, const std::string& ending,
          std::vector<std::u16string>& files, std::vector<std::u16string>* folders) {
  const Listing listing = List(folder);
  for (const std::string& name : listing.files) {
    // Nested calls share `files`, so the limit holds for the whole walk: with a limit of 3 and two
    // files here, the sub-folders can add one more.
    if (limit != 0 && files.size() >= limit) return;
    if (ending.empty() || EndsWithNoCase(name, ending)) files.push_back(yulcore::ToUTF16(Join(folder, name)));
  }
  for (const std::string& name : listing.folders) {
    if (folders != nullptr) folders->push_back(yulcore::ToUTF16(Join(folder, name)));
    if (recursive) Walk(Join(folder, name), true, limit, ending, files, folders);
  }
}

}  // namespace

bool Directory::Exists() const {
  struct stat info {};
  return ::stat(yulcore::ToUTF8(path_).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::u16string> Directory::GetContainedFilePaths(bool recursive, std::size_t limit,
                                                             const std::u16string& extension) const {
  std::vector<std::u16string> files;
  std::string ending = yulcore::ToUTF8(extension);
  // With the dot added, "MXF" matches "a.mxf" but not "amxf".
  if (!ending.empty() && ending.front() != '.') ending.insert(ending.begin(), '.');
  Walk(yulcore::ToUTF8(path_), recursive, limit, ending, files, nullptr);
  return files;
}

void Directory::GetContainedFileAndDirectoryPaths(std::vector<std::u16string>& files,
                                                  std::vector<std::u16string>& folders, bool recursive,
                                                  std::size_t limit) const {
  Walk(yulcore::ToUTF8(path_), recursive, limit, {}, files, &folders);
}

}  // namespace KWB

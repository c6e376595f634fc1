/*
 * Hands the folders beside a given one to a visitor until it returns false. The siblings of a
 * mount point are the other mounted volumes; those of any other folder are the real subfolders of
 * its parent, read completely before the first visit.
 */
#include "browsefeed/DirVisitor.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "shell/Volumes.h"
#include "yulcore/Utf16.h"

namespace QBF {
namespace {

// "/a/b" gives "/a", "/a" gives "/", and text without a slash gives "".
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The real folders inside `folder`, by name; links are left out.
std::vector<std::string> SubfolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the test, as does an entry that
    // has just vanished.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the visits repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void VisitSiblingFolders(const std::string& folderPath, DirVisitor& visitor) {
  if (shell::IsVolumeMountPoint(folderPath)) {
    for (const shell::Volume& volume : shell::ListVolumes()) {
      if (volume.mountPoint == folderPath || !shell::IsVolumeMountPoint(volume.mountPoint)) continue;
      if (!visitor.Visit(yulcore::filesupport::Dir(yulcore::ToUTF16(volume.mountPoint)))) return;
    }
    return;
  }
  const std::string parent = ParentOf(folderPath);
  if (parent.empty()) return;
  // A non-empty parent means that a slash was found, so rfind cannot fail here.
  const std::string self = folderPath.substr(folderPath.rfind('/') + 1);
  for (const std::string& name : SubfolderNames(parent)) {
    if (name == self) continue;
    const std::string path = parent == "/" ? "/" + name : parent + "/" + name;
    if (!visitor.Visit(yulcore::filesupport::Dir(yulcore::ToUTF16(path)))) return;
  }
}

}  // namespace QBF

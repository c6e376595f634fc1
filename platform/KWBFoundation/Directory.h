#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// What a folder holds, as full UTF-16 paths in byte order of their names.
// Symbolic links are followed for what they name but never walked into, so a
// link to a folder above cannot send a recursive listing in a circle.
class KWB_API Directory {
 public:
  explicit Directory(std::u16string path) : path_(std::move(path)) {}
  static Directory ConstructDirectory(std::u16string path) { return Directory(std::move(path)); }

  const std::u16string& Path() const { return path_; }
  bool Exists() const;

  // The files inside (with `recursive`, also those of the sub-folders, a
  // folder's files before those of its sub-folders); at most `limit` paths
  // (0: no limit). `extension`, when not empty, keeps only names that end in
  // it ("MXF" or ".MXF"; compared without regard to case).
  std::vector<std::u16string> GetContainedFilePaths(bool recursive, std::size_t limit = 0,
                                                    const std::u16string& extension = {}) const;
  // The files and the sub-folders directly inside (with `recursive`, below
  // too), in two lists.
  void GetContainedFileAndDirectoryPaths(std::vector<std::u16string>& files,
                                         std::vector<std::u16string>& folders, bool recursive,
                                         std::size_t limit = 0) const;

 private:
  std::u16string path_;
};

}  // namespace KWB

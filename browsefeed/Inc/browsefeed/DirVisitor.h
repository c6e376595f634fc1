#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/Dir.h"

namespace QBF {

// A callback for walks over folders: Visit answers true to go on.
class DirVisitor {
 public:
  virtual ~DirVisitor() = default;
  virtual bool Visit(const yulcore::filesupport::Dir& folder) = 0;
};

// Visits the folders beside `folderPath`: for a volume's mount point the
// other mounted volumes, in mount-table order; for any other folder the
// sibling folders in its parent, in byte order of their names. Never the
// folder itself, never a file, never a symbolic link (a link to a folder
// could lead the walk in a circle).
void VisitSiblingFolders(const std::string& folderPath, DirVisitor& visitor);

// Attribute bits of a directory entry, in the system's classic numbering.
enum FileAttribute : std::uint32_t {
  kAttrReadOnly = 0x1,
  kAttrHidden = 0x2,
  kAttrSystem = 0x4,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrDevice = 0x40,
  kAttrNormal = 0x80,
  kAttrTemporary = 0x100,
  kAttrSparseFile = 0x200,
  kAttrReparsePoint = 0x400,
  kAttrCompressed = 0x800,
  kAttrOffline = 0x1000,
  kAttrNotContentIndexed = 0x2000,
  kAttrEncrypted = 0x4000,
};

// What a listing knows of one directory entry. A symbolic link that
// resolves carries its target's facts with the reparse-point bit; a dangling
// one its own.
struct FindEntry {
  std::string name;
  std::uint32_t attributes = 0;
  std::optional<timespec> created;
  timespec lastAccess{};
  timespec lastWrite{};
  std::uint64_t size = 0;
  // The resolved target of a symbolic link, empty for anything else.
  std::string linkTarget;
};

// The facts of `name` in `folder`; false when the entry cannot be looked at.
bool ReadFindEntry(const std::string& folder, const std::string& name, FindEntry& entry);

// True when a listing leaves the entry out: hidden (a leading dot), system
// or device entries, and "." and "..".
bool IsSkippedFindEntry(const FindEntry& entry);

}  // namespace QBF

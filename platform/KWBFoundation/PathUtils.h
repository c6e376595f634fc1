#pragma once

#include <string>
#include <string_view>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Path helpers over UTF-16 POSIX paths.
class KWB_API PathUtils {
 public:
  // The path with a separator at its end; one is added only when missing
  // ("/" or a stored "\" both count).
  static std::u16string AddTrailingSlash(std::u16string_view path);
  // True when a file or folder exists at the path.
  static bool ExistsOnDisk(std::u16string_view path);
  // True when the file or folder at the path carries no write permission for
  // its owner (the read-only attribute); false for a missing path. A stored
  // path with "\" separators is accepted.
  static bool IsReadOnly(std::u16string_view path);
  // The path's extension with its dot: the text from the last "." of its last
  // component ("" when that component has none).
  static std::u16string GetExtensionPart(std::u16string_view path);
  // A path in the same folder at which nothing exists yet: the path itself
  // when it is free, else "<base> (2)<extension>", "(3)" and so on. Empty
  // when no number up to a million is free. Only looks: a caller that must
  // own the name creates the file exclusively and asks again when it lost
  // the race.
  static std::u16string MakeUniqueFilename(std::u16string_view path);
  // One spelling for every way of naming a file, the key under which files
  // are known: "/" separators (stored "\\" ones and the "\\?\\" prefix
  // turned), absolute (a relative path is taken from the current folder),
  // "." and ".." and repeated separators removed, no trailing separator but
  // at the root. Links are not followed, so a path that does not exist yet
  // normalises too. Empty for an empty path.
  static std::u16string ToNormalizedPath(std::u16string_view path);
  // The path as shown to the user: in this system's own spelling ("/"
  // separators, no long-path prefix), otherwise as given.
  static std::u16string GetDisplayStringFromPath(std::u16string_view path);
  // Takes out of a base name what file systems refuse or read otherwise:
  // control characters and / \ : * ? " < > |, since base names travel with
  // the media to other systems. A name left of dots only (".", "..") names
  // a folder, not a file, and is emptied as a whole. True when anything was
  // taken out.
  static bool RemoveIllegalFileNameCharacters(std::u16string& name);
};

}  // namespace KWB

namespace KWB {

// Path queries of the media browser, over UTF-16 POSIX paths.
namespace PathInfo {

// True when the path names a folder (a link to a folder counts).
KWB_API bool IsDirectory(std::u16string_view path);
// The name to show for the path's last component: the component itself, or
// the whole path for "/".
KWB_API std::u16string GetLeafDisplayStringFromPath(std::u16string_view path);

}  // namespace PathInfo

}  // namespace KWB

#pragma once

#include <string>
#include <vector>

namespace p2reader {

// The sibling files of a clip's essence file, on a card (essence in
// CONTENTS/VIDEO and CONTENTS/AUDIO, the others one level up and down) or
// together in one folder. Paths are POSIX; "\" is read as a separator too,
// and a leading "\\?\" is dropped.
enum class PathMode { Lookup, Create };

// "/" for "\", without the "\\?\" prefix.
std::u16string CleanPath(std::u16string path);
// `path` with "folder/../" pairs folded away.
std::u16string FoldDotDot(const std::u16string& path);

struct PathParts {
  std::u16string folder;     // with its trailing separator, or empty
  std::u16string name;       // without extension
  std::u16string extension;  // with its dot, or empty
};
PathParts SplitPath(const std::u16string& path);

std::u16string AudioEssencePath(const std::u16string& path, bool pathIsAudio, int channel, PathMode mode);
std::u16string ClipXmlPath(const std::u16string& path, PathMode mode);
std::u16string IconPath(const std::u16string& path, PathMode mode);
std::u16string SiblingClipPath(const std::u16string& path, const std::u16string& clipName);
// The card root `root` followed by `path` from its "/CONTENTS/" on; `path`
// unchanged when it has none.
std::u16string RerootAtContents(const std::u16string& path, const std::u16string& root);

// A clip name read from a card's clip document may only become a file name
// when it is plain: not empty, at most 255 bytes, no separator, no "..", no
// NUL or other control character.
bool IsPlainClipName(const std::u16string& name);

bool FileExists(const std::u16string& path);
bool FolderExists(const std::u16string& path);
std::vector<std::u16string> SubFolders(const std::u16string& folder);

}  // namespace p2reader

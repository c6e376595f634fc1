/*
 * Derives the paths of a clip's audio, XML and icon files from the path of one of its files, and
 * holds the path clean-up and file tests this needs. Lookup prefers a file beside the given one,
 * then falls back on the neighbouring folder without testing that the result exists. Create mode
 * instead makes the folder below the given file's own folder. Paths stay UTF-16 with forward
 * slashes and become UTF-8 only for file system calls.
 */
#include "P2Paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "yulcore/Utf16.h"

namespace p2reader {

namespace {

std::string Native(const std::u16string& path) { return yulcore::ToUTF8(path); }

// Pads to two digits: 3 gives "03", 12 gives "12".
std::u16string Digits(int channel) {
  char text[16];
  std::snprintf(text, sizeof text, "%02i", channel);
  return yulcore::ToUTF16(text);
}

// Judged by the error code because create_directories also returns false for a folder that already
// exists.
bool MakeFolder(const std::u16string& folder) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(Native(folder)), error);
  return !error;
}

}  // namespace

// Slashes are turned first so that the prefix test matches: `\\?\C:\x` becomes `//?/C:/x`, then
// `C:/x`.
std::u16string CleanPath(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  if (path.rfind(u"//?/", 0) == 0) path.erase(0, 4);
  return path;
}

// Works on the text alone and does not consult the disk, so symbolic links are not resolved.
// "/c/VIDEO/../AUDIO/a" gives "/c/AUDIO/a".
std::u16string FoldDotDot(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::u16string part;
  const bool absolute = !path.empty() && path.front() == u'/';
  // Runs one step past the end so that the last part is handled like those before a slash.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'/') {
      if (part == u"..") {
        // A relative path keeps leading ".." parts, as in "../../a"; an absolute one drops them at
        // the root, so "/../a" gives "/a".
        if (!parts.empty() && parts.back() != u"..")
          parts.pop_back();
        else if (!absolute)
          parts.push_back(part);
      } else if (!part.empty() && part != u".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += path[i];
    }
  }
  std::u16string out = absolute ? u"/" : u"";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += u'/';
    out += parts[i];
  }
  if (!path.empty() && path.back() == u'/' && !parts.empty()) out += u'/';
  return out;
}

PathParts SplitPath(const std::u16string& raw) {
  const std::u16string path = CleanPath(raw);
  PathParts parts;
  const auto slash = path.find_last_of(u'/');
  const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  parts.folder = path.substr(0, nameStart);
  const std::u16string leaf = path.substr(nameStart);
  const auto dot = leaf.find_last_of(u'.');
  // A leading dot does not start an extension: ".abc" is all name, while "b.c.MXF" splits into
  // "b.c" and ".MXF".
  if (dot == std::u16string::npos || dot == 0) {
    parts.name = leaf;
  } else {
    parts.name = leaf.substr(0, dot);
    parts.extension = leaf.substr(dot);
  }
  return parts;
}

std::u16string AudioEssencePath(const std::u16string& path, bool pathIsAudio, int channel, PathMode mode) {
  const PathParts parts = SplitPath(path);
  std::u16string name = parts.name;
  // An audio file's name already ends in its two channel digits, so they make way for the wanted
  // ones: "0001AB03" with channel 1 gives "0001AB01". Create mode appends without trimming.
  if (mode == PathMode::Lookup && pathIsAudio && name.size() >= 2) name.resize(name.size() - 2);
  name += Digits(channel) + parts.extension;
  if (mode == PathMode::Create) {
    MakeFolder(parts.folder + u"AUDIO");
    return parts.folder + u"AUDIO/" + name;
  }
  const std::u16string beside = parts.folder + name;
  if (FileExists(beside)) return beside;
  // "/c/VIDEO/0001AB.MXF" with channel 1 leads to "/c/AUDIO/0001AB01.MXF".
  return FoldDotDot(parts.folder + u"../AUDIO/" + name);
}

namespace {
std::u16string SiblingInFolder(const std::u16string& path, const char16_t* folder, const char16_t* extension,
                               PathMode mode) {
  const PathParts parts = SplitPath(path);
  const std::u16string name = parts.name + extension;
  if (mode == PathMode::Create) {
    MakeFolder(parts.folder + folder);
    return parts.folder + folder + u"/" + name;
  }
  const std::u16string beside = parts.folder + name;
  if (FileExists(beside)) return beside;
  return FoldDotDot(parts.folder + u"../" + folder + u"/" + name);
}
}  // namespace

std::u16string ClipXmlPath(const std::u16string& path, PathMode mode) {
  return SiblingInFolder(path, u"CLIP", u".XML", mode);
}

std::u16string IconPath(const std::u16string& path, PathMode mode) {
  return SiblingInFolder(path, u"ICON", u".BMP", mode);
}

// `clipName` goes in unchanged, so a slash in it would change the folder; IsPlainClipName rejects
// such names.
std::u16string SiblingClipPath(const std::u16string& path, const std::u16string& clipName) {
  const PathParts parts = SplitPath(path);
  return parts.folder + clipName + parts.extension;
}

// Swaps everything before the first "/CONTENTS/" for `root`: "D:\Card\CONTENTS\VIDEO\A.MXF" with
// root "/mnt/x/" gives "/mnt/x/CONTENTS/VIDEO/A.MXF". The match is case-sensitive; without one,
// the cleaned path comes back and `root` is unused.
std::u16string RerootAtContents(const std::u16string& raw, const std::u16string& root) {
  const std::u16string path = CleanPath(raw);
  const auto at = path.find(u"/CONTENTS/");
  if (at == std::u16string::npos) return path;
  std::u16string base = CleanPath(root);
  while (!base.empty() && base.back() == u'/') base.pop_back();
  return base + path.substr(at);
}

bool IsPlainClipName(const std::u16string& name) {
  if (name.empty() || name.find(u"..") != std::u16string::npos) return false;
  for (const char16_t c : name)
    if (c < 0x20 || c == 0x7f || c == u'/' || c == u'\\') return false;
  // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each are too long.
  return yulcore::ToUTF8(name).size() <= 255;
}

bool FileExists(const std::u16string& path) {
  struct stat info {};
  return !path.empty() && ::stat(Native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::u16string& path) {
  struct stat info {};
  return !path.empty() && ::stat(Native(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::u16string> SubFolders(const std::u16string& folder) {
  std::vector<std::u16string> out;
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::path(Native(folder)), error), end;
  // A folder that cannot be opened gives an empty list, and an error midway ends the walk with
  // what was found. The separate `kindError` lets one unreadable entry be skipped without ending
  // it.
  for (; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    if (it->is_directory(kindError)) out.push_back(yulcore::ToUTF16(it->path().string()));
  }
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace p2reader

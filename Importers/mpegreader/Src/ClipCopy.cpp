// CopyFile: a clip and its XMP sidecar; an AVCHD card clip with the card
// files it needs; an XDCAM EX card clip with its take.
#include <sys/stat.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "DecoderBinding.h"
#include "KWBFoundation/Directory.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/PathUtils.h"
#include "XdcamCopy.h"
#include "mpegreader.h"

namespace mpegreader {

namespace {

constexpr std::int32_t kCopyFailedDisk = 21;
constexpr std::int32_t kCopyFailed = 22;

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}
std::u16string LeafOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
std::u16string TitleOf(const std::u16string& path) {
  std::u16string leaf = LeafOf(path);
  const std::size_t dot = leaf.rfind(u'.');
  if (dot != std::u16string::npos) leaf.resize(dot);
  return leaf;
}
std::u16string StripPrefix(std::u16string path) {
  if (path.rfind(u"\\\\?\\", 0) == 0) path.erase(0, 4);
  return path;
}
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}
bool MakeFolders(const std::u16string& folder) {
  std::string path = ToUtf8(folder);
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string part = path.substr(0, at);
      ::mkdir(part.c_str(), 0777);
    }
  }
  return KWB::PathInfo::IsDirectory(folder);
}

// Copies every file directly in `source` whose name holds `pattern`
// (letters compared without case) to `destination`, unless it is there.
bool CopyMatchingFiles(const std::u16string& destination, const std::u16string& source,
                       const std::u16string& pattern) {
  if (!KWB::PathInfo::IsDirectory(source)) return true;
  if (!MakeFolders(destination)) return false;
  const std::u16string lowered = Lower(pattern);
  std::vector<std::u16string> files, folders;
  KWB::Directory(source).GetContainedFileAndDirectoryPaths(files, folders, false);
  std::int32_t last = 0;
  for (const std::u16string& file : files) {
    // The name alone is matched: a card whose path holds the clip's number
    // would match every file.
    if (Lower(LeafOf(file)).find(lowered) == std::u16string::npos) continue;
    const std::u16string target = destination + u"/" + LeafOf(file);
    if (KWB::PathUtils::ExistsOnDisk(target)) continue;
    last = KWB::File::CopyWithProgress(file, target, nullptr, nullptr);
    if (last != 0) break;
  }
  return last == 0;
}

}  // namespace

std::int32_t mpegreader::CopyFile(std::intptr_t param1, std::intptr_t) {
  const auto* record = reinterpret_cast<const ImporterCopyRecord*>(param1);
  if (record == nullptr || record->sourcePath == nullptr || record->destinationPath == nullptr)
    return kCopyFailed;
  const std::u16string source = StripPrefix(record->sourcePath);
  const std::u16string destination = StripPrefix(record->destinationPath);
  // An XDCAM EX clip copied into a card takes its whole take along.
  if (const std::optional<std::int32_t> answer =
          CopyXdcamClip(source, destination, record->progressCallback, record->progressContext))
    return *answer;
  const std::u16string target = KWB::PathUtils::MakeUniqueFilename(destination);
  if (target.empty()) return kCopyFailed;
  if (subtype_ == 0x41564348u) {  // 'AVCH'
    const std::u16string sourceFolder = FolderOf(source);
    const std::u16string destinationFolder = FolderOf(destination);
    const std::u16string pattern = TitleOf(source);
    if (destinationFolder.empty()) return kCopyFailed;
    // The card structure is rebuilt only where the clip goes into a card's
    // STREAM folder; elsewhere the clip and its sidecar go alone.
    const std::u16string destinationBdmv = FolderOf(destinationFolder);
    const std::size_t at = sourceFolder.rfind(u"/BDMV");
    if (LeafOf(destinationFolder) == u"STREAM" && LeafOf(destinationBdmv) == u"BDMV" &&
        at != std::u16string::npos) {
      const std::u16string sourceRoot = sourceFolder.substr(0, at + 5) + u"/";
      const std::u16string destinationRoot = destinationBdmv + u"/";
      MakeFolders(destinationRoot + u"STREAM");
      for (const char16_t* name : {u"INDEX.BDM", u"MOVIEOBJ.BDM"}) {
        if (!KWB::PathUtils::ExistsOnDisk(destinationRoot + name))
          KWB::File::CopyWithProgress(sourceRoot + name, destinationRoot + name, nullptr, nullptr);
      }
      for (const char16_t* folder : {u"BACKUP", u"PLAYLIST", u"CLIPINF"})
        CopyMatchingFiles(destinationRoot + folder, sourceRoot + folder, pattern);
    }
  }
  if (KWB::PathUtils::ExistsOnDisk(target)) return 0;
  // The file copy writes a temporary file renamed whole at the end: a failed
  // copy leaves no partial clip.
  const std::int32_t result = KWB::File::CopyWithProgress(source, target, nullptr, nullptr);
  if (result == 0) {
    const std::u16string sidecar = FolderOf(source) + u"/" + TitleOf(source) + u".xmp";
    if (KWB::PathUtils::ExistsOnDisk(sidecar))
      KWB::File::CopyWithProgress(sidecar, FolderOf(target) + u"/" + TitleOf(target) + u".xmp", nullptr,
                                  nullptr);
    return 0;
  }
  return result == static_cast<std::int32_t>(0xA00F0002u) ? kCopyFailedDisk : kCopyFailed;
}

}  // namespace mpegreader

#include "AvchdShots.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "AVCHDUtils/PlayList.h"
#include "CardPaths.h"
#include "DecoderBinding.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/PathUtils.h"

namespace mpegreader {

namespace {

using namespace cardpaths;

bool FiveDigits(const std::string& text) {
  if (text.size() != 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool IsAvchdClipFile(const std::u16string& path16) {
  const std::string path = ToUtf8(path16);
  const std::string name = Leaf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || !FiveDigits(name.substr(0, dot))) return false;
  // Cards write upper case; the extension is compared lower-cased.
  const std::string extension = Lower(name.substr(dot));
  std::string own, sibling;
  if (extension == ".mts" || extension == ".m2ts") {
    own = "STREAM";
    sibling = "CLIPINF";
  } else if (extension == ".cpi" || extension == ".clpi") {
    own = "CLIPINF";
    sibling = "STREAM";
  } else {
    return false;
  }
  const std::string folder = Parent(path);
  const std::string bdmv = Parent(folder);
  if (folder.empty() || bdmv.empty() || Leaf(folder) != own || Leaf(bdmv) != "BDMV") return false;
  return IsFolder(bdmv + "/PLAYLIST") && IsFolder(bdmv + "/" + sibling);
}

std::vector<std::u16string> FindShotClips(const std::u16string& streamFile) {
  std::vector<std::u16string> out;
  const std::string path = ToUtf8(streamFile);
  const std::string clipFolder = Parent(path);
  const std::string playlists = Parent(clipFolder) + "/PLAYLIST";
  const std::string name = Leaf(path);
  const std::string target = name.substr(0, 5);
  if (!FiveDigits(target)) return out;
  bool found = false;
  std::vector<std::string> clips;
  for (int k = std::stoi(target); k >= 0 && !found; --k) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", k);
    std::string playlist = playlists + "/" + number + ".MPL";
    if (!IsFile(playlist)) playlist = playlists + "/" + number + ".mpls";
    if (!IsFile(playlist)) continue;
    clips.clear();
    AVCHDUtils::PlayItemClipFinder finder(target, &found, &clips);
    AVCHDUtils::ReadPlayList(playlist, finder);
  }
  if (!found) return out;
  for (const std::string& clip : clips) {
    std::string file = clipFolder + "/" + clip + ".MTS";
    if (!IsFile(file)) file = clipFolder + "/" + clip + ".m2ts";
    if (IsFile(file)) out.push_back(FromUtf8(file));
  }
  return out;
}

std::string ShotListText(const std::vector<std::u16string>& files) {
  std::string text = "DZMP\n";
  for (const std::u16string& f : files) text += ToUtf8(f) + ";\n";
  return text;
}

std::u16string MakeShotListPath(const std::u16string& folder, const std::u16string& firstStream) {
  std::u16string path = KWB::PathUtils::AddTrailingSlash(folder);
  // The card is the folder holding BDMV (AVCHD) or BPAV (XDCAM EX).
  std::size_t at = firstStream.rfind(u"/BDMV/");
  if (at == std::u16string::npos) at = firstStream.rfind(u"/BPAV/");
  if (at != std::u16string::npos && at > 0) {
    const std::size_t start = firstStream.rfind(u'/', at - 1);
    std::u16string card = firstStream.substr(start == std::u16string::npos ? 0 : start + 1,
                                             start == std::u16string::npos ? at : at - start - 1);
    if (card == u"AVCHD" && start != std::u16string::npos && start > 0) {
      const std::size_t above = firstStream.rfind(u'/', start - 1);
      card = firstStream.substr(above == std::u16string::npos ? 0 : above + 1,
                                above == std::u16string::npos ? start : start - above - 1);
    }
    path += card + u"-";
  }
  const std::size_t slash = firstStream.rfind(u'/');
  std::u16string title = firstStream.substr(slash == std::u16string::npos ? 0 : slash + 1);
  const std::size_t dot = title.rfind(u'.');
  if (dot != std::u16string::npos) title.resize(dot);
  path += title + u".MZL";
  return KWB::PathUtils::MakeUniqueFilename(path);
}

namespace {

// Writes the list under a temporary name and renames it whole. 0 or 14.
std::int32_t WriteShotList(const std::vector<std::u16string>& files, const std::u16string& folder,
                           std::u16string* written) {
  std::u16string path = MakeShotListPath(folder, files.front());
  if (path.empty()) return 14;
  // Written whole under a name of this writer's own, then moved to a name
  // no other list holds (a move never replaces a file): two shots whose
  // cards and first clips share their names (two cameras' cards, a card and
  // its copy), opened by two instances or programs at once, never write
  // into each other's list.
  std::string temporary = ToUtf8(path) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return 14;
  const std::string text = ShotListText(files);
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      ok = false;
  }
  ok = ::close(fd) == 0 && ok;
  // The name mkstemp made is the list's name and six ASCII characters.
  const std::u16string temporary16 = path + std::u16string(temporary.end() - 7, temporary.end());
  for (int attempt = 0; ok && attempt < 64; ++attempt) {
    if (KWB::File::Move(temporary16, path)) {
      *written = path;
      return 0;
    }
    if (errno != EEXIST) break;
    path = KWB::PathUtils::MakeUniqueFilename(path);
    if (path.empty()) break;
  }
  ::unlink(temporary.c_str());
  return 14;
}

// Whether the file at `path` is a shot list of exactly these files.
bool NamesExactly(const std::u16string& path, const std::vector<std::u16string>& files) {
  std::ifstream in(ToUtf8(path), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text == ShotListText(files);
}

}  // namespace

std::int32_t PrepareShotList(const std::vector<std::u16string>& files, const MediaAcceleratorSuite* suite,
                             std::u16string* path) {
  if (suite == nullptr || files.size() < 2) return 16;
  char identity[64] = {};
  char second[64] = {};
  if (suite->GetMediaIdentity(files.front().c_str(), 0, identity, second) < 0) return 16;
  const char* key = second[0] != 0 ? second : identity;
  char16_t found[2048] = {};
  // A registered list is taken only while it names these files.
  if (suite->FindFile(2048, found, identity, key, u"MZL") >= 0 && NamesExactly(found, files)) {
    *path = found;
    return 0;
  }
  char16_t folder[2048] = {};
  if (suite->GetFolder(files.front().c_str(), 2048, folder) < 0) return 16;
  std::u16string written;
  const std::int32_t result = WriteShotList(files, folder, &written);
  if (result != 0) return result;
  if (suite->RegisterFile(identity, key, written.c_str(), u"MZL", files.front().c_str()) < 0) {
    std::remove(ToUtf8(written).c_str());
    return 16;
  }
  *path = written;
  return 0;
}

}  // namespace mpegreader

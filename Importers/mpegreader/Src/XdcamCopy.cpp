#include "XdcamCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "CardPaths.h"
#include "DecoderBinding.h"
#include "KWBFoundation/File.h"
#include "XdcamTakes.h"
#include "xmp/CardXml.h"
#include "yulcore/XmlEscape.h"

namespace mpegreader {

namespace {

namespace fs = std::filesystem;
using namespace cardpaths;

constexpr std::int32_t kCopyFailedDisk = 21;
constexpr std::int32_t kCopyFailed = 22;
// Files of one clip or take folder a copy takes at most (a clip folder holds
// about eight).
constexpr std::size_t kMaxFolderFiles = 256;

struct PlannedFile {
  std::string from, to;
  std::int64_t size = 0;
};

struct Plan {
  std::vector<std::string> folders;  // to make, parents first
  std::vector<PlannedFile> files;
  // Media profiles: copied whole where the card has none, else written with
  // the entries it lacks.
  std::vector<PlannedFile> profiles;
  std::vector<std::pair<std::string, std::string>> mergedProfiles;  // path, text
};

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}
std::int64_t RegularFileSize(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

// <card>/BPAV/CLPR/<clip>/<clip>.<ext>: the card folder, else empty.
std::string CardOfClip(const std::string& path) {
  const std::string name = Leaf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string clipFolder = Parent(path), clpr = Parent(clipFolder), bpav = Parent(clpr);
  if (Lower(name.substr(dot)) != ".mp4" || Leaf(clipFolder) != name.substr(0, dot) || Leaf(clpr) != "CLPR" ||
      Leaf(bpav) != "BPAV")
    return {};
  return Parent(bpav);
}

// A path written as the system would write it: absolute, no "." or ".."
// part, no doubled separator.
bool IsPlainAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/' && fs::path(path).lexically_normal().string() == path &&
         path.find('\0') == std::string::npos;
}

// "CLPR/<name>" or "TAKR/<name>".
bool IsCardFolder(const std::string& folder) {
  const std::size_t slash = folder.find('/');
  if (slash == std::string::npos) return false;
  const std::string kind = folder.substr(0, slash), name = folder.substr(slash + 1);
  return (kind == "CLPR" || kind == "TAKR") && !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

void Write(const xmp::CardXmlElement& element, std::string& out) {
  out += "<" + element.name;
  for (const auto& [name, value] : element.attributes) {
    out += " " + name + "=\"";
    yulcore::xml::AppendEscaped(out, value);
    out += "\"";
  }
  const bool blank = element.text.find_first_not_of(" \t\r\n") == std::string::npos;
  if (element.children.empty() && blank) {
    out += "/>";
    return;
  }
  out += ">";
  if (!blank) yulcore::xml::AppendEscaped(out, element.text);
  for (const xmp::CardXmlElement& child : element.children) Write(child, out);
  out += "</" + element.name + ">";
}

// The umids `contents` names.
std::vector<std::string> NamedUmids(const xmp::CardXmlElement& contents) {
  std::vector<std::string> umids;
  for (const xmp::CardXmlElement& m : contents.children)
    if (m.name == "Material") umids.push_back(m.Attribute("umid"));
  return umids;
}

// The media profile of `targetBpav` after the copy: the source's whole when
// there is none, else the one there with the source's entries for `umids`
// that it lacks added at the end of its contents. False when the one there
// cannot be read.
bool PlanProfile(const std::string& sourceBpav, const std::string& targetBpav,
                 const std::vector<std::string>& umids, Plan& plan) {
  const std::string source = sourceBpav + "/MEDIAPRO.XML", target = targetBpav + "/MEDIAPRO.XML";
  if (source == target) return true;
  const std::int64_t size = RegularFileSize(source);
  if (size < 0) return false;
  if (!Exists(target)) {
    plan.profiles.push_back({source, target, size});
    return true;
  }
  xmp::CardXmlElement there, here;
  if (RegularFileSize(target) < 0 || !xmp::ReadCardXmlFile(target, there) ||
      !xmp::ReadCardXmlFile(source, here))
    return false;
  const xmp::CardXmlElement* thereContents = there.Child("Contents");
  const xmp::CardXmlElement* hereContents = here.Child("Contents");
  if (thereContents == nullptr || hereContents == nullptr) return false;
  const std::vector<std::string> named = NamedUmids(*thereContents);
  std::string added;
  for (const xmp::CardXmlElement& m : hereContents->children) {
    const std::string umid = m.Attribute("umid");
    if (m.name != "Material" || std::find(umids.begin(), umids.end(), umid) == umids.end() ||
        std::find(named.begin(), named.end(), umid) != named.end())
      continue;
    Write(m, added);
    added += "\n";
  }
  if (added.empty()) return true;
  std::ifstream in(target, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string merged = text.str();
  const std::size_t end = merged.rfind("</" + thereContents->name + ">");
  if (end == std::string::npos) return false;
  merged.insert(end, added);
  plan.mergedProfiles.emplace_back(target, merged);
  return true;
}

// Plans the folders of one card's share; false when something other than
// the same file or a real folder stands in the way.
bool PlanShare(const TakeCardShare& share, const std::string& targetCard, Plan& plan) {
  const std::string sourceBpav = share.card + "/BPAV", targetBpav = targetCard + "/BPAV";
  // The folders that hold the card are made where they are missing.
  std::vector<std::string> folders;
  for (std::string above = Parent(targetCard); !above.empty() && !Exists(above); above = Parent(above))
    folders.insert(folders.begin(), above);
  for (const std::string& folder : folders)
    if (std::find(plan.folders.begin(), plan.folders.end(), folder) == plan.folders.end())
      plan.folders.push_back(folder);
  folders = {targetCard, targetBpav, targetBpav + "/CLPR", targetBpav + "/TAKR"};
  for (const std::string& folder : share.folders) {
    if (!IsCardFolder(folder) || !IsRealFolder(sourceBpav + "/" + folder)) return false;
    folders.push_back(targetBpav + "/" + folder);
  }
  for (const std::string& folder : folders) {
    if (Exists(folder)) {
      if (!IsRealFolder(folder)) return false;
    } else if (std::find(plan.folders.begin(), plan.folders.end(), folder) == plan.folders.end()) {
      plan.folders.push_back(folder);
    }
  }
  for (const std::string& folder : share.folders) {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(sourceBpav + "/" + folder, error), end; !error && it != end;
         it.increment(error)) {
      if (++count > kMaxFolderFiles) return false;
      const std::string from = it->path().string();
      const std::int64_t size = RegularFileSize(from);
      if (size < 0) continue;  // folders and links inside a clip folder stay behind
      const std::string to = targetBpav + "/" + folder + "/" + Leaf(from);
      if (Exists(to)) {
        if (RegularFileSize(to) != size) return false;
        continue;  // copied before
      }
      plan.files.push_back({from, to, size});
    }
    if (error) return false;
  }
  return PlanProfile(sourceBpav, targetBpav, share.umids, plan);
}

// Progress over every byte of the copy, told to the host in thousandths.
struct Progress {
  ImporterCopyProgressFunc callback = nullptr;
  void* context = nullptr;
  std::int64_t done = 0, total = 0, current = 0;
  static bool Tell(double fraction, void* self) {
    auto* p = static_cast<Progress*>(self);
    if (p->callback == nullptr || p->total <= 0) return true;
    const double bytes = static_cast<double>(p->done) + fraction * static_cast<double>(p->current);
    return p->callback(static_cast<std::int32_t>(bytes * 1000.0 / static_cast<double>(p->total)), 1000,
                       p->context) != 0;
  }
};

// What a copy made, removed again unless it is kept.
class Made {
 public:
  Made() = default;
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() {
    if (keep_) return;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) ::unlink(it->c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
  }
  void Folder(const std::string& path) { folders_.push_back(path); }
  void File(const std::string& path) { files_.push_back(path); }
  void Keep() { keep_ = true; }

 private:
  std::vector<std::string> folders_, files_;
  bool keep_ = false;
};

std::int32_t Answer(std::int32_t result) {
  return result == static_cast<std::int32_t>(0xA00F0002u) ? kCopyFailedDisk : kCopyFailed;
}

}  // namespace

std::optional<std::int32_t> CopyXdcamClip(const std::u16string& source16, const std::u16string& destination16,
                                          ImporterCopyProgressFunc progress, void* context) {
  const std::string source = fs::path(ToUtf8(source16)).lexically_normal().string();
  const std::string destination = ToUtf8(destination16);
  const std::string sourceCard = CardOfClip(source), targetCard = CardOfClip(destination);
  if (sourceCard.empty() || targetCard.empty() || !IsPlainAbsolute(destination) ||
      Leaf(source) != Leaf(destination) || !IsXdcamClipFile(source16))
    return std::nullopt;
  const std::vector<TakeCardShare> shares = FindTakeCards(source16);
  if (shares.empty()) return std::nullopt;

  Plan plan;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    // Cards beside the clip's own card keep their names beside the copy.
    const std::string card = i == 0 ? targetCard : Parent(targetCard) + "/" + Leaf(shares[i].card);
    if (i > 0 && Leaf(shares[i].card) == Leaf(targetCard)) return kCopyFailed;
    if (!PlanShare(shares[i], card, plan)) return kCopyFailed;
  }

  Made made;
  for (const std::string& folder : plan.folders) {
    if (::mkdir(folder.c_str(), 0777) != 0) return kCopyFailed;
    made.Folder(folder);
  }
  Progress told{progress, context};
  for (const PlannedFile& file : plan.files) told.total += file.size;
  for (const PlannedFile& file : plan.profiles) told.total += file.size;
  for (const std::vector<PlannedFile>* list : {&plan.files, &plan.profiles}) {
    for (const PlannedFile& file : *list) {
      told.current = file.size;
      // Each file is written under a temporary name and renamed whole.
      const std::int32_t result =
          KWB::File::CopyWithProgress(FromUtf8(file.from), FromUtf8(file.to), &Progress::Tell, &told);
      if (result != 0) return Answer(result);
      made.File(file.to);
      told.done += file.size;
    }
  }
  // Profiles with added entries: every one written whole before any takes
  // the place of the one there.
  std::vector<std::string> written;
  const auto drop = [&written] {
    for (const std::string& path : written) ::unlink(path.c_str());
    return kCopyFailed;
  };
  for (const auto& [path, text] : plan.mergedProfiles) {
    written.push_back(path + ".writing");
    std::ofstream out(written.back(), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return drop();
  }
  for (std::size_t i = 0; i < written.size(); ++i)
    if (std::rename(written[i].c_str(), plan.mergedProfiles[i].first.c_str()) != 0) return drop();
  made.Keep();
  return 0;
}

}  // namespace mpegreader

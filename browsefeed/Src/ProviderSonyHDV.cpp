/*
 * Presents the recordings in a card's VIDEO/HVR folder as content rows, recognising them by file
 * name alone. CanProvideFor scores a folder; both GetContent overloads read a recording's XMP
 * fields and then add its display name, path and index files. ClipList supplies names and part
 * numbers from the whole sorted listing, so even a query for one item lists the folder. Thumbnails
 * are shell icons with a height of at most 16.
 */
#include "browsefeed/ProviderSonyHDV.h"

#include <algorithm>
#include <cstdio>

#include "KWBFoundation/Directory.h"
#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "base/Paths.h"
#include "browsefeed/ImportableTypes.h"
#include "browsefeed/ProviderRequest.h"
#include "browsefeed/WinProviderDirectory.h"
#include "browsefeed/XmpColumns.h"

namespace QBF {
namespace {

// A # stands for one digit and other characters must match exactly. In
// 00_0001_2008-05-10_143000.M2T the pattern covers the 26 characters up to and including the dot.
// kPatternLength must change together with the pattern, since IsClipName uses it both as loop
// bound and as start of the extension.
constexpr const char* kPattern = "##_####_####-##-##_######.";
constexpr std::size_t kPatternLength = 26;
constexpr const char* kDefaultFields[] = {
    "Name",          "Path",           "CreateDate",     "duration",
    "startTimecode", "videoFrameRate", "videoFrameSize", "videoPixelAspectRatio"};

std::string HvrOf(const std::string& root) { return base::JoinPath(base::JoinPath(root, "VIDEO"), "HVR"); }

std::string FileName(const std::u16string& path) {
  const std::string text = KWB::MakeStdString(path);
  return text.substr(text.rfind('/') + 1);
}

// Takes characters 3 to 6, so 00_0001_2008-05-10_143000.M2T gives 0001. The length test matters
// for item keys, which reach this without passing IsClipName.
std::string GroupOf(const std::string& name) { return name.size() >= 7 ? name.substr(3, 4) : std::string(); }

// The recordings of a HVR folder, sorted, with their group numbers.
struct ClipList {
  std::string folder;
  std::vector<std::string> clips;
  std::vector<std::string> groups;

  explicit ClipList(const std::string& hvr) : folder(hvr) {
    for (const std::u16string& path : KWB::Directory(KWB::MakeString(hvr)).GetContainedFilePaths(false)) {
      std::string name = FileName(path);
      if (ProviderSonyHDV::IsClipName(name, ProviderSonyHDV::NameMode::kListing))
        clips.push_back(std::move(name));
    }
    // Sort before taking the groups, because clips[i] and groups[i] must describe the same file.
    // Sorting also brings the parts of a split recording together, which the neighbour tests below
    // rely on.
    std::sort(clips.begin(), clips.end());
    for (const std::string& clip : clips) groups.push_back(GroupOf(clip));
  }

  bool SameGroup(std::size_t a, std::size_t b) const { return groups[a] == groups[b]; }

  std::string DisplayName(std::size_t i) const {
    // A recording is split when a direct neighbour has the same group. Groups 0001, 0002, 0002 are
    // shown as 0001, 0002-01 and 0002-02.
    const bool split = (i > 0 && SameGroup(i - 1, i)) || (i + 1 < clips.size() && SameGroup(i + 1, i));
    if (!split) return groups[i];
    std::size_t first = i;
    while (first > 0 && SameGroup(first - 1, i)) --first;
    char part[16];
    std::snprintf(part, sizeof part, "-%02d", static_cast<int>(i - first + 1));
    return groups[i] + part;
  }

  // The index file of the recording and the folder's track list, when the
  // index file of the recording's first part exists.
  bool IndexFiles(std::size_t i, FieldValue& value) const {
    // Later parts share the first part's index file, so walk back to that part. A head ending in
    // 143000.M2T leads to 143000.IDX.
    std::size_t first = i;
    while (first > 0 && SameGroup(first - 1, i)) --first;
    const std::string& head = clips[first];
    const std::string index = base::JoinPath(folder, head.substr(0, head.size() - 3) + "IDX");
    if (!KWB::PathUtils::ExistsOnDisk(KWB::MakeString(index))) return false;
    value = FieldValue(FieldValue::List{index, base::JoinPath(folder, "TRACKS.DAT")});
    return true;
  }
};

}  // namespace

bool ProviderSonyHDV::IsClipName(const std::string& name, NameMode mode) {
  // 28 is the 26-character pattern plus DV, the shortest accepted extension. The test also keeps
  // the loop below inside the name.
  if (name.size() < 28) return false;
  for (std::size_t i = 0; i < kPatternLength; ++i) {
    const char want = kPattern[i];
    if (want == '#' ? (name[i] < '0' || name[i] > '9') : name[i] != want) return false;
  }
  const std::string extension = name.substr(kPatternLength);
  if (extension == "M2T" || extension == "AVI") return true;
  // Recognition accepts DV and IDX so that such files do not count as other content. Listing
  // leaves IDX out and takes DV only when IsDvImportable() agrees.
  if (extension == "DV") return mode == NameMode::kRecognition || IsDvImportable();
  return extension == "IDX" && mode == NameMode::kRecognition;
}

int ProviderSonyHDV::CanProvideFor(const std::string& path) const {
  if (!IsValidBrowsePath(path) || !IsBrowseFolder(path) || !IsBrowseFolder(base::JoinPath(path, "VIDEO")) ||
      !IsBrowseFolder(HvrOf(path)))
    return 0;
  std::vector<std::u16string> files, folders;
  KWB::Directory(KWB::MakeString(HvrOf(path))).GetContainedFileAndDirectoryPaths(files, folders, false);
  // One file name outside the pattern decides the score. Subfolders are not examined, and a folder
  // without files scores kScoreExact.
  for (const std::u16string& file : files)
    if (!IsClipName(FileName(file), NameMode::kRecognition)) return kScoreCardWithOtherContent;
  return kScoreExact;
}

ProviderContent ProviderSonyHDV::GetContent(const std::string& container, const std::set<std::string>& fields,
                                            ProviderRequest* request) const {
  const std::string hvr = HvrOf(container);
  if (!IsBrowseFolder(hvr)) return {};
  const ClipList list(hvr);
  const XmpFieldMask mask = MakeXmpFieldMask(fields);
  ProviderContent content;
  for (std::size_t i = 0; i < list.clips.size(); ++i) {
    // Rows already built are dropped, so an aborted call yields an empty map rather than a partial
    // one.
    if (IsAbortRequested(request)) return {};
    const std::string path = base::JoinPath(hvr, list.clips[i]);
    ContentRow row = ReadXmpFieldsFromFile(path, mask);
    // Set after the XMP read, so these values replace any the file supplied under the same keys.
    row[kNameField] = list.DisplayName(i);
    row[kPathField] = path;
    FieldValue extra;
    if (list.IndexFiles(i, extra)) row[kExtraPathField] = std::move(extra);
    content[list.clips[i]] = std::move(row);
  }
  return content;
}

ProviderContent ProviderSonyHDV::GetContent(const std::string& container, const std::string& itemKey,
                                            const std::set<std::string>& fields) const {
  const std::string hvr = HvrOf(container);
  if (!IsBrowseFolder(hvr)) return {};
  const std::string path = base::JoinPath(hvr, itemKey);
  // A key that reaches outside the recording folder names no recording.
  ContentRow row =
      IsPlainItemName(itemKey) ? ReadXmpFieldsFromFile(path, MakeXmpFieldMask(fields)) : ContentRow{};
  const ClipList list(hvr);
  const auto found = std::find(list.clips.begin(), list.clips.end(), itemKey);
  if (found != list.clips.end()) {
    const std::size_t i = static_cast<std::size_t>(found - list.clips.begin());
    row[kNameField] = list.DisplayName(i);
    FieldValue extra;
    if (list.IndexFiles(i, extra)) row[kExtraPathField] = std::move(extra);
  } else {
    // A key missing from the listing still gets a row, named by its group alone, with no part
    // number and no index files.
    row[kNameField] = GroupOf(itemKey);
  }
  row[kPathField] = path;
  return {{itemKey, std::move(row)}};
}

std::set<std::string> ProviderSonyHDV::GetFieldList() const { return GetXmpFieldList(); }

std::vector<std::string> ProviderSonyHDV::GetDefaultFieldList() const {
  return {std::begin(kDefaultFields), std::end(kDefaultFields)};
}

std::map<std::string, std::string> ProviderSonyHDV::GetFieldLabelList() const {
  std::map<std::string, std::string> labels;
  AddXmpFieldLabels({std::begin(kDefaultFields), std::end(kDefaultFields)}, labels);
  return labels;
}

std::string ProviderSonyHDV::GetIdentification() const {
  return std::string(kIdentificationPrefix) + "ProviderSonyHDV";
}

std::string ProviderSonyHDV::GetUIString() const {
  return KWB::MakeStdString(KWB::GetLanguageString("$$$/Corvane/Libraries/QBF/SonyHDVUIString=Sony HDV"));
}

int ProviderSonyHDV::GetMaximumThumbnailHeight(int requested) const { return std::min(requested, 16); }

Picture* ProviderSonyHDV::GetThumbnail(const std::string& container, const std::string& itemKey, int width,
                                       int height, ProviderRequest* request) const {
  (void)request;
  const int h = GetMaximumThumbnailHeight(height);
  // The width is limited by the reduced height: 160 x 120 becomes 16 x 16, and 10 x 120 becomes 10
  // x 16.
  const int w = std::min(width, h);
  return GetShellIconThumbnail(HvrOf(container), itemKey, w, h);
}

}  // namespace QBF

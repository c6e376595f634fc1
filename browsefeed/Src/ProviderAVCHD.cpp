/*
 * Recognises AVCHD camera cards and lists their clips as rows of XMP fields. A folder qualifies by
 * its BDMV structure, found directly inside it or below an AVCHD folder. A whole-card listing
 * starts from the playlist files, which yield clip paths, and makes one row per clip number. A
 * single item skips the playlists and is looked up by file name in the STREAM folder. The two
 * paths meet in the row key, which is the clip's file name with its extension.
 */
#include "browsefeed/ProviderAVCHD.h"

#include <algorithm>

#include "AVCHDUtils/PlayList.h"
#include "KWBFoundation/Directory.h"
#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "base/Paths.h"
#include "browsefeed/ProviderRequest.h"
#include "browsefeed/StillImage.h"
#include "browsefeed/XmpColumns.h"

namespace QBF {
namespace {

bool Exists(const std::string& path) { return KWB::PathUtils::ExistsOnDisk(KWB::MakeString(path)); }

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// Cuts at the first dot: "00012.MTS" gives "00012", and a name without a dot stays whole.
std::string BaseName(const std::string& name) { return name.substr(0, name.find('.')); }

// The BDMV folder of a card: directly inside, else below AVCHD.
std::string BdmvOf(const std::string& container) {
  const std::string direct = base::JoinPath(container, "BDMV");
  // The AVCHD path is returned without a check, so on a folder that is no card the caller gets a
  // path that may not exist.
  return IsBrowseFolder(direct) ? direct : base::JoinPath(base::JoinPath(container, "AVCHD"), "BDMV");
}

// Folds ASCII letters only. Both texts must end together, so a mere prefix does not match.
bool EqualFoldingCase(const std::string& a, const char* b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return i == a.size() && b[i] == '\0';
}

// The first of two names that exists in `folder`, or "". Cameras write
// their card's names in upper case ("INDEX.BDM"): where neither name stands
// as spelled, a file whose name differs from one only in case is taken.
std::string FirstExisting(const std::string& folder, const char* first, const char* second) {
  // Both exact spellings are tried before case is ignored, so an exact second name wins over a
  // first name that differs in case.
  for (const char* name : {first, second})
    if (Exists(base::JoinPath(folder, name))) return base::JoinPath(folder, name);
  std::vector<std::u16string> files =
      KWB::Directory::ConstructDirectory(KWB::MakeString(folder)).GetContainedFilePaths(false);
  // Sorting makes the choice between several case variants independent of the order in which the
  // folder lists them.
  std::sort(files.begin(), files.end());
  for (const char* name : {first, second})
    for (const std::u16string& file : files)
      if (const std::string path = KWB::MakeStdString(file); EqualFoldingCase(FileName(path), name))
        return path;
  return {};
}

// Collects the card files that go with a clip number: for "00012" these include 00012.clpi or
// 00012.CLP. Missing files are left out, so the list may be shorter than the candidates or empty.
FieldValue AssociatedFiles(const std::string& bdmv, const std::string& clip) {
  FieldValue::List files;
  const std::string candidates[] = {
      FirstExisting(base::JoinPath(bdmv, "CLIPINF"), (clip + ".clpi").c_str(), (clip + ".CLP").c_str()),
      FirstExisting(base::JoinPath(bdmv, "PLAYLIST"), (clip + ".mpls").c_str(), (clip + ".MPL").c_str()),
      FirstExisting(bdmv, "MovieObject.bdmv", "MOVIEOBJ.BDM"),
      FirstExisting(bdmv, "index.bdmv", "index.bdm"),
  };
  for (const std::string& file : candidates)
    if (!file.empty()) files.emplace_back(file);
  return FieldValue(std::move(files));
}

constexpr const char* kDefaultFields[] = {"Name",
                                          "Path",
                                          "good",
                                          "creator",
                                          "shotDate",
                                          "shotName",
                                          "shotLocation",
                                          "Make",
                                          "Model",
                                          "SerialNumber",
                                          "startTimecode",
                                          "videoFrameRate",
                                          "videoFrameSize",
                                          "audioChannelType",
                                          "audioSampleRate",
                                          "identifier"};

}  // namespace

// Accepts five digits, a dot and an extension spelled wholly in upper or lower case: "00012.MTS"
// passes, "00012.Mts" does not.
bool IsAVCHDClipFileName(const std::string& name) {
  // Nine characters is the shortest valid name, five digits plus ".MTS"; the check also keeps the
  // indexing below within the text.
  if (name.size() < 9) return false;
  for (int i = 0; i < 5; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  if (name[5] != '.') return false;
  const std::string extension = name.substr(6);
  return extension == "MTS" || extension == "mts" || extension == "M2TS" || extension == "m2ts";
}

// `found` is set last, so every early return reports no card.
AVCHDLayout CheckAVCHDLayout(const std::string& folder) {
  AVCHDLayout layout;
  const std::string bdmv = base::JoinPath(folder, "BDMV");
  if (!IsBrowseFolder(bdmv)) return layout;
  for (const char* sub : {"STREAM", "CLIPINF", "PLAYLIST"})
    if (!IsBrowseFolder(base::JoinPath(bdmv, sub))) return layout;
  if (FirstExisting(bdmv, "index.bdmv", "index.bdm").empty()) return layout;
  if (FirstExisting(bdmv, "MovieObject.bdmv", "MOVIEOBJ.BDM").empty()) return layout;
  std::vector<std::u16string> files, folders;
  KWB::Directory::ConstructDirectory(KWB::MakeString(base::JoinPath(bdmv, "STREAM")))
      .GetContainedFileAndDirectoryPaths(files, folders, false);
  // A file in STREAM that is not named like a clip marks the card as holding other content.
  // Subfolders are gathered by the call but not judged.
  for (const std::u16string& file : files)
    if (!IsAVCHDClipFileName(FileName(KWB::MakeStdString(file)))) layout.extra = true;
  layout.found = true;
  return layout;
}

ProviderContent ProviderAVCHD::GetContent(const std::string& container, const std::set<std::string>& fields,
                                          ProviderRequest* request) const {
  ProviderContent result;
  const std::string bdmv = BdmvOf(container);
  std::vector<std::string> clips;
  for (const std::u16string& playlist :
       KWB::Directory::ConstructDirectory(KWB::MakeString(base::JoinPath(bdmv, "PLAYLIST")))
           .GetContainedFilePaths(false))
    AVCHDUtils::FindShotHeadClipFiles(KWB::MakeStdString(playlist), clips);
  // Sorting brings repeated paths together, which the comparison with `previous` needs: a clip
  // named by two playlists then gives one row.
  std::sort(clips.begin(), clips.end());
  const XmpFieldMask mask = MakeXmpFieldMask(fields);
  const bool wantsExtra = fields.count(kExtraPathField) != 0;
  std::string previous;
  for (const std::string& path : clips) {
    // An abort discards the rows made so far, so the caller gets an empty answer rather than part
    // of a card.
    if (IsAbortRequested(request)) return {};
    const std::string name = FileName(path);
    if (!IsAVCHDClipFileName(name)) continue;
    const std::string base = BaseName(name);
    // The comparison ignores the extension, so of neighbouring 00001.M2TS and 00001.MTS the first
    // in sort order stays.
    if (base == previous) continue;
    ContentRow row = ReadXmpFieldsFromFile(path, mask);
    // Name and path are set after the XMP read, so they replace values of those fields from the
    // file, and they are present even when not asked for.
    row[kNameField] = base;
    row[kPathField] = path;
    if (wantsExtra) row[kExtraPathField] = AssociatedFiles(bdmv, base);
    result[name] = std::move(row);
    previous = base;
  }
  return result;
}

ProviderContent ProviderAVCHD::GetContent(const std::string& container, const std::string& itemKey,
                                          const std::set<std::string>& fields) const {
  const std::string path = base::JoinPath(base::JoinPath(BdmvOf(container), "STREAM"), itemKey);
  XmpFieldMask mask = MakeXmpFieldMask(fields);
  mask.reset(2);  // "ExtraPath" is only listed with the whole card
  ContentRow row;
  // A key that could leave the card's stream folder names no clip.
  if (itemKey.find('/') == std::string::npos && itemKey != "." && itemKey != "..")
    row = ReadXmpFieldsFromFile(path, mask);
  row[kNameField] = KWB::MakeString(BaseName(itemKey));
  row[kPathField] = path;
  return {{itemKey, std::move(row)}};
}

std::set<std::string> ProviderAVCHD::GetFieldList() const { return GetXmpFieldList(); }

std::vector<std::string> ProviderAVCHD::GetDefaultFieldList() const {
  return {std::begin(kDefaultFields), std::end(kDefaultFields)};
}

std::map<std::string, std::string> ProviderAVCHD::GetFieldLabelList() const {
  std::map<std::string, std::string> labels;
  AddXmpFieldLabels({std::begin(kDefaultFields), std::end(kDefaultFields)}, labels);
  return labels;
}

int ProviderAVCHD::CanProvideFor(const std::string& path) const {
  if (!IsValidBrowsePath(path) || !IsBrowseFolder(path)) return 0;
  AVCHDLayout layout = CheckAVCHDLayout(path);
  // The second look covers a folder that holds AVCHD/BDMV, the same fallback BdmvOf uses when the
  // clips are listed.
  if (!layout.found) layout = CheckAVCHDLayout(base::JoinPath(path == "/" ? "" : path, "AVCHD"));
  if (!layout.found) return 0;
  return layout.extra ? kScoreCardWithOtherContent : kScoreExact;
}

std::string ProviderAVCHD::GetIdentification() const {
  return std::string(kIdentificationPrefix) + "ProviderAVCHD";
}

std::string ProviderAVCHD::GetUIString() const {
  return KWB::MakeStdString(KWB::GetLanguageString("$$$/Corvane/Libraries/QBF/AVCHDUIString=AVCHD"));
}

// Requests above 16 are cut to 16, smaller ones pass unchanged.
int ProviderAVCHD::GetMaximumThumbnailHeight(int requested) const { return std::min(requested, 16); }

Picture* ProviderAVCHD::GetThumbnail(const std::string& container, const std::string& itemKey, int width,
                                     int height, ProviderRequest* request) const {
  (void)container;
  (void)itemKey;
  (void)request;
  const int h = GetMaximumThumbnailHeight(height);
  // The width never exceeds the capped height: a request of 160 by 120 becomes 16 by 16, one of 10
  // by 120 becomes 10 by 16.
  const int w = std::min(h, width);
  // Each clip shows the same still image, which is why container and key are ignored above.
  return FlipThumbnailRows(LoadStillImage(kClipStillImage, w, h));
}

}  // namespace QBF

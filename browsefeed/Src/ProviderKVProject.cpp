#include "browsefeed/ProviderKVProject.h"

#include <dirent.h>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/StringUtils.h"
#include "KelProjectDB.h"
#include "base/Paths.h"
#include "browsefeed/ProviderRequest.h"
#include "browsefeed/WinProviderDirectory.h"
#include "browsefeed/XmpColumns.h"

namespace QBF {
namespace {

constexpr const char* kProjectMarker = ".kvproj";
constexpr const char* kLocationMarker = ".kvproj:";

struct ProjectColumn {
  const char* name;
  const char* label;
};
constexpr ProjectColumn kProjectColumns[] = {
    {"Name", "$$$/Corvane/Provider/KVProject/Column/Name=Name"},
    {"Path", "$$$/Corvane/Provider/KVProject/Column/ActualPath=UNC Path"},
    {"ExtraPath", "$$$/Corvane/Provider/KVProject/Column/ExtraPath=Additional UNC Path"},
    {"DisplayPath", "$$$/Corvane/Provider/KVProject/Column/DisplayFilePath=File Path"},
    {"ShootingSeq", "$$$/Corvane/Provider/KVProject/Column/ShootingSequence=Order"},
};
using ProjectMask = std::bitset<std::size(kProjectColumns)>;

constexpr const char* kDefaultFields[] = {
    "shotName",   "good",        "Rating",     "comment",      "ShootingSeq", "takeNumber", "scene",
    "shotNumber", "description", "duration",   "shotLocation", "shotDay",     "shotDate",   "camera",
    "CreateDate", "cameraModel", "cameraMove", "DisplayPath",  "Name"};
constexpr const char* kXmpLabelFields[] = {"Name",
                                           "good",
                                           "Rating",
                                           "comment",
                                           "takeNumber",
                                           "shotName",
                                           "scene",
                                           "description",
                                           "shotLocation",
                                           "shotDay",
                                           "shotDate",
                                           "camera",
                                           "identifier",
                                           "relation",
                                           "CreateDate",
                                           "ModifyDate",
                                           "cameraModel",
                                           "cameraMove",
                                           "shotNumber",
                                           "duration",
                                           "startTimecode",
                                           "videoFrameRate",
                                           "videoFrameSize",
                                           "videoCompressor",
                                           "videoPixelAspectRatio",
                                           "audioSampleRate",
                                           "audioSampleType",
                                           "creator",
                                           "Path"};

// Clips with media: online, analysed online, offline, analysed offline.
bool IsListed(std::int32_t status) { return status >= 3 && status <= 6; }

ProjectMask MakeProjectMask(const std::set<std::string>& fields) {
  ProjectMask mask;
  for (std::size_t i = 0; i < std::size(kProjectColumns); ++i)
    if (fields.count(kProjectColumns[i].name) != 0) mask.set(i);
  return mask;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether files exist, one listing per folder rather than one look-up per
// clip: a project's clips lie in a few folders.
class FolderNames {
 public:
  bool Exists(const std::string& folder, const std::string& name) {
    auto found = folders_.find(folder);
    if (found == folders_.end()) found = folders_.emplace(folder, List(folder)).first;
    return found->second.count(name) != 0;
  }

 private:
  static std::unordered_set<std::string> List(const std::string& folder) {
    std::unordered_set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) names.insert(entry->d_name);
      ::closedir(dir);
    }
    return names;
  }
  std::unordered_map<std::string, std::unordered_set<std::string>> folders_;
};

void AddProjectFields(const tagvault::ClipListingRow& clip, ContentRow& row, const ProjectMask& mask) {
  const std::string path = base::JoinPath(clip.filepath, clip.filename);
  if (mask.test(0)) row[kNameField] = clip.filename;
  if (mask.test(1)) row[kPathField] = path;
  if (mask.test(2)) row[kExtraPathField] = FieldValue();
  if (mask.test(3)) row["DisplayPath"] = path;
  if (mask.test(4)) {
    // Two decimals as printf's "%.2f" writes them, without its cost for each
    // of thousands of rows.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, clip.sequence, std::chars_format::fixed, 2);
    row["ShootingSeq"] = written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
  }
}

// Whether a listing of `fields` needs the clips' packets: the project's own
// columns give the name and the paths, so a packet matters only for the
// other fields.
bool NeedsPackets(const std::set<std::string>& fields) {
  std::set<std::string> packetFields = fields;
  for (const ProjectColumn& column : kProjectColumns) packetFields.erase(column.name);
  return MakeXmpFieldMask(packetFields).any();
}

// The clips of one bin, their folders repaired: a clip without a folder, or
// whose file is not where its folder says but is in the bin's folder, is
// taken to lie in the bin's folder.
bool ReadBinClips(tagvault::KelProjectDB& db, const std::string& binFolder, const std::string& guidFilter,
                  const std::u16string& binGuid, bool withXMP, std::vector<tagvault::ClipListingRow>& clips,
                  ProviderRequest* request, bool& stop, FolderNames& names) {
  std::vector<tagvault::ClipListingRow> bin;
  // A whole bin's packets come with its clips in one query; one clip looked
  // for reads its own packet alone.
  const bool joined = withXMP && guidFilter.empty();
  if (!db.RetrieveBinListing(binGuid, joined, bin)) {
    // A bin whose packets cannot be read keeps its clips without metadata.
    if (!joined) return false;
    bin.clear();
    if (!db.RetrieveBinListing(binGuid, false, bin)) return false;
  }
  clips.reserve(clips.size() + bin.size());
  for (tagvault::ClipListingRow& clip : bin) {
    if (!guidFilter.empty() && guidFilter != clip.clip_guid) continue;
    if (clip.filepath.empty()) clip.filepath = binFolder;
    if (!names.Exists(clip.filepath, clip.filename) && names.Exists(binFolder, clip.filename))
      clip.filepath = binFolder;
    if (IsAbortRequested(request)) {
      stop = true;
      return true;
    }
    if (withXMP && !joined) {
      tagvault::xmpBlobsTblStruct record;
      if (db.RetrieveXMP(KWB::MakeString(clip.clip_guid), record)) clip.xmp_blob = std::move(record.xmp_blob);
    }
    clips.push_back(std::move(clip));
    if (IsAbortRequested(request) || !guidFilter.empty()) {
      stop = true;
      return true;
    }
  }
  return true;
}

bool ReadOneClip(const std::string& project, const std::string& guid, bool withXMP,
                 tagvault::ClipListingRow& clip) {
  if (guid.empty()) return false;
  std::vector<tagvault::ClipListingRow> clips;
  if (!ProviderKVProject::ReadProject(project, guid, withXMP, clips, nullptr) || clips.empty()) return false;
  clip = std::move(clips.front());
  return true;
}

}  // namespace

std::string ProviderKVProject::GetProjectPart(const std::string& path) {
  const std::size_t at = path.find(kProjectMarker);
  if (at == std::string::npos) return {};
  const std::size_t end = at + std::char_traits<char>::length(kProjectMarker);
  if (path.find(kLocationMarker) == std::string::npos && end != path.size()) return {};
  return path.substr(0, end);
}

std::string ProviderKVProject::GetInnerPart(const std::string& path) {
  const std::size_t at = path.find(kLocationMarker);
  if (at == std::string::npos) return {};
  return path.substr(at + std::char_traits<char>::length(kLocationMarker));
}

bool ProviderKVProject::ReadProject(const std::string& project, const std::string& guidFilter, bool withXMP,
                                    std::vector<tagvault::ClipListingRow>& clips, ProviderRequest* request) {
  // Browsing must never change a project, nor make one where none is.
  const auto db = std::make_unique<tagvault::KelProjectDB>();
  if (!db->OpenForReading(KWB::MakeString(project))) return false;
  // One read transaction: every bin and clip comes from one state of the
  // file while the program may be writing it, and the file is locked once
  // rather than for every clip's query.
  const bool snapshot = db->BeginTransaction();
  struct EndRead {
    tagvault::KelProjectDB& db;
    bool open;
    ~EndRead() {
      if (open) db.RollbackTransaction();
    }
  } endRead{*db, snapshot};
  if (IsAbortRequested(request)) return true;
  tagvault::ProjectTblStruct row;
  if (!db->RetrieveProject(row)) return false;
  std::vector<tagvault::BinsTblStruct> bins;
  if (!db->RetrieveBins(row.proj_guid, bins)) return false;
  if (IsAbortRequested(request)) return true;
  const std::string projectFolder = FolderOf(project);
  FolderNames names;
  for (const tagvault::BinsTblStruct& bin : bins) {
    bool stop = false;
    const bool read = ReadBinClips(*db, base::JoinPath(projectFolder, KWB::MakeStdString(bin.name)),
                                   guidFilter, bin.bin_guid, withXMP, clips, request, stop, names);
    if (!read) return false;
    if (stop || IsAbortRequested(request)) return true;
  }
  return true;
}

ProviderContent ProviderKVProject::GetContent(const std::string& container,
                                              const std::set<std::string>& fields,
                                              ProviderRequest* request) const {
  ProviderContent answer;
  if (!IsValidBrowsePath(container)) return answer;
  const XmpFieldMask xmpMask = MakeXmpFieldMask(fields);
  const ProjectMask projectMask = MakeProjectMask(fields);
  const std::string project = GetProjectPart(container);
  std::vector<tagvault::ClipListingRow> clips;
  if (project.empty() || !ReadProject(project, {}, NeedsPackets(fields), clips, request)) return answer;
  // Every key starts with the project's path, so the rows are put in key
  // order by their GUIDs alone and then appended to the answer in that
  // order, rather than each one found its place among long equal prefixes.
  std::vector<std::pair<const std::string*, ContentRow>> rows;
  rows.reserve(clips.size());
  for (const tagvault::ClipListingRow& clip : clips) {
    if (IsAbortRequested(request)) return {};
    if (!IsListed(clip.status)) continue;
    ContentRow row = ReadXmpFieldsFromPacket(clip.xmp_blob, xmpMask);
    AddProjectFields(clip, row, projectMask);
    rows.emplace_back(&clip.clip_guid, std::move(row));
  }
  // Stable, so that of two rows of one key the later one stays, as an
  // assignment in clip order would leave it.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return *a.first < *b.first; });
  const std::string prefix = project + ":";
  for (auto& [guid, row] : rows) answer.insert_or_assign(answer.end(), prefix + *guid, std::move(row));
  return answer;
}

ProviderContent ProviderKVProject::GetContent(const std::string& container, const std::string& itemKey,
                                              const std::set<std::string>& fields) const {
  if (!IsValidBrowsePath(container)) return {};
  tagvault::ClipListingRow clip;
  if (!ReadOneClip(GetProjectPart(container), GetInnerPart(itemKey), NeedsPackets(fields), clip) ||
      !IsListed(clip.status))
    return {};
  ContentRow row = ReadXmpFieldsFromPacket(clip.xmp_blob, MakeXmpFieldMask(fields));
  AddProjectFields(clip, row, MakeProjectMask(fields));
  return {{itemKey, std::move(row)}};
}

std::set<std::string> ProviderKVProject::GetFieldList() const {
  std::set<std::string> names = GetXmpFieldList();
  for (const ProjectColumn& column : kProjectColumns) names.insert(column.name);
  return names;
}

std::vector<std::string> ProviderKVProject::GetDefaultFieldList() const {
  return {std::begin(kDefaultFields), std::end(kDefaultFields)};
}

std::map<std::string, std::string> ProviderKVProject::GetFieldLabelList() const {
  std::map<std::string, std::string> labels;
  for (const ProjectColumn& column : kProjectColumns) labels[column.name] = column.label;
  AddXmpFieldLabels({std::begin(kXmpLabelFields), std::end(kXmpLabelFields)}, labels);
  return labels;
}

int ProviderKVProject::CanProvideFor(const std::string& path) const {
  return IsValidBrowsePath(path) && !GetProjectPart(path).empty() ? kScoreExact : 0;
}

std::string ProviderKVProject::GetIdentification() const {
  return std::string(kIdentificationPrefix) + "ProviderKVProject";
}

std::string ProviderKVProject::GetUIString() const {
  return KWB::MakeStdString(
      KWB::GetLanguageString("$$$/Corvane/Libraries/QBF/KVProjectUIString=Kelvra Project"));
}

int ProviderKVProject::GetMaximumThumbnailHeight(int requested) const { return std::min(requested, 16); }

Picture* ProviderKVProject::GetThumbnail(const std::string& container, const std::string& itemKey, int width,
                                         int height, ProviderRequest* request) const {
  (void)request;
  const int h = GetMaximumThumbnailHeight(height);
  const int w = std::min(h, width);
  tagvault::ClipListingRow clip;
  if (!ReadOneClip(GetProjectPart(container), GetInnerPart(itemKey), false, clip)) return nullptr;
  return GetShellIconThumbnail(clip.filepath, clip.filename, w, h);
}

}  // namespace QBF

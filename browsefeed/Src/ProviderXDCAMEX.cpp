/*
 * Presents the clips of a card with a BPAV folder as content rows keyed by the full path of their
 * metadata XML file. The container query collects the XML files under CLPR, keeps one per relation
 * value and reads their XMP fields; the media file's path is derived from the metadata file's
 * name. The single-item query also gathers the files that belong to the clip, through CollectShot,
 * which reads MEDIAPRO.XML and the take file and, where a take is not fully resolved, the profiles
 * of neighbouring cards. Paths taken from card files pass through UriPath, which keeps them within
 * their own card.
 */
#include "browsefeed/ProviderXDCAMEX.h"

#include <sys/stat.h>

#include <algorithm>

#include "KWBFoundation/Directory.h"
#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "base/Paths.h"
#include "browsefeed/ProviderRequest.h"
#include "browsefeed/WinProviderDirectory.h"
#include "browsefeed/XmpColumns.h"
#include "xmp/CardXml.h"

namespace QBF {
namespace {

constexpr const char* kMetadataSuffix = "M01.XML";
constexpr const char* kDefaultFields[] = {
    "Name",           "Path",           "CreateDate",     "ModifyDate",      "description",
    "shotName",       "Make",           "Model",          "cameraModel",     "SerialNumber",
    "duration",       "videoFrameRate", "videoFrameSize", "videoCompressor", "videoPixelAspectRatio",
    "audioCompressor"};
// Holds the default fields plus MetadataDate, so that field has a label without being shown by
// default.
constexpr const char* kLabelledFields[] = {"Name",
                                           "Path",
                                           "CreateDate",
                                           "ModifyDate",
                                           "MetadataDate",
                                           "videoFrameSize",
                                           "videoFrameRate",
                                           "videoPixelAspectRatio",
                                           "duration",
                                           "videoCompressor",
                                           "audioCompressor",
                                           "shotName",
                                           "cameraModel",
                                           "description",
                                           "SerialNumber",
                                           "Make",
                                           "Model"};

// These are row numbers in XmpColumnTable and also bit numbers in XmpFieldMask, so they must
// follow any reordering of that table.
constexpr int kRelationRow = 6;
constexpr int kShotNameRow = 35;

bool Exists(const std::string& path) { return KWB::PathUtils::ExistsOnDisk(KWB::MakeString(path)); }
std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// lstat does not follow a link at the end of the path, so a link to a folder is rejected here.
bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path with "." and ".." components resolved by name alone (no link is
// followed); "" when a ".." climbs above the root.
std::string Normalized(const std::string& path) {
  std::vector<std::string> parts;
  // Starts behind the leading slash, so the path must be absolute. /a/b/../c collects a and b,
  // drops b, adds c and returns /a/c; a path with no parts left returns a single slash.
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return {};
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The BPAV folder of a path inside a card, with its trailing "/"; else the
// path's folder.
std::string BpavOf(const std::string& path) {
  const std::size_t at = path.find("/BPAV");
  if (at == std::string::npos) return path.substr(0, path.rfind('/') + 1);
  // The 6 covers "/BPAV/": /m/c/BPAV/CLPR/x gives /m/c/BPAV/. The min handles a path that ends at
  // BPAV itself.
  return path.substr(0, std::min(path.size(), at + 6));
}

// The folder that holds the card folder of a path inside a card, or "".
std::string CardParentOf(const std::string& path) {
  const std::size_t at = path.find("/BPAV");
  if (at == std::string::npos || at == 0) return {};
  // Searching back from before the match skips the card folder's name: /media/card/BPAV/CLPR gives
  // /media. A card directly under the root, such as /card/BPAV, gives an empty string.
  const std::size_t slash = path.rfind('/', at - 1);
  if (slash == std::string::npos || slash == 0) return {};
  return path.substr(0, slash);
}

// A "uri" of a card file, relative to the card's BPAV folder, as an absolute
// path; "" when it is absolute or leads out of the card.
bool UriPath(const std::string& bpav, const std::string& uri, std::string& path) {
  path.clear();
  // A missing uri is not an error; it succeeds with an empty path.
  if (uri.empty()) return true;
  if (uri.front() == '/' || uri.front() == '\\') return false;
  std::string relative = uri;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (relative.starts_with("./")) relative = relative.substr(2);
  // Resolve the dots before comparing prefixes, or a path climbing out through ".." would still
  // begin with the card's text. With bpav /m/c/BPAV/, the uri ./CLPR/a.MP4 becomes
  // /m/c/BPAV/CLPR/a.MP4, and ../../x becomes /m/x and is refused.
  const std::string joined = Normalized(bpav + relative);
  // Removes the 5 characters of "BPAV/", so bpav must end that way. The slash that remains stops
  // /m/c2 from matching card /m/c.
  const std::string card = bpav.substr(0, bpav.size() - 5);  // "<card>/"
  if (joined.empty() || !joined.starts_with(card)) return false;
  path = joined;
  return true;
}

// Reports the position of the last M01.XML in the key, wherever it stands; text after it is not
// checked. The position is meaningful only when the result is true.
bool EndsWithSuffix(const std::string& key, std::size_t& at) {
  at = key.rfind(kMetadataSuffix);
  return at != std::string::npos;
}

// Replaces the suffix and anything behind it: clip_01M01.XML gives clip_01.MP4. Without the suffix
// the result is empty, which callers treat as no media file.
std::string EssenceOf(const std::string& metadataPath) {
  std::size_t at = 0;
  if (!EndsWithSuffix(metadataPath, at)) return {};
  return metadataPath.substr(0, at) + ".MP4";
}

// Keeps the first file for each relation value, in listing order, and every file that has none.
// Relations R, R, none, none keep the first, third and fourth file. Names starting with a dot are
// skipped before anything is read from them.
std::vector<std::string> SelectClipFiles(const std::vector<std::string>& files) {
  XmpFieldMask relationOnly;
  relationOnly.set(kRelationRow);
  std::set<std::string> seen;
  std::vector<std::string> selected;
  for (const std::string& file : files) {
    if (LastPart(file).starts_with(".")) continue;
    const ContentRow row = ReadXmpFieldsFromFile(file, relationOnly);
    const auto found = row.find(XmpColumnTable[kRelationRow].fieldName);
    const std::string relation =
        found != row.end() && found->second.Text() ? *found->second.Text() : std::string();
    if (!relation.empty() && !seen.insert(relation).second) continue;
    selected.push_back(file);
  }
  return selected;
}

void FillPathAndName(const std::string& metadataPath, ContentRow& row, const XmpFieldMask& mask) {
  std::string shotName;
  if (!mask.test(kShotNameRow)) {
    XmpFieldMask only;
    only.set(kShotNameRow);
    const ContentRow named = ReadXmpFieldsFromFile(metadataPath, only);
    const auto found = named.find(XmpColumnTable[kShotNameRow].fieldName);
    if (found != named.end() && found->second.Text()) shotName = *found->second.Text();
  }
  const std::string essence = EssenceOf(metadataPath);
  // Without a media file on disk the row keeps just what the XMP read supplied; no path or name is
  // added.
  if (essence.empty() || !Exists(essence)) return;
  row[kPathField] = essence;
  row[kNameField] = shotName.empty() ? LastPart(essence) : shotName;
}

// The pointer leads into the vector, so it becomes invalid once ReadMediaProfile appends to it.
// With duplicate umids the first entry wins.
const XdcamMaterial* FindByUmid(const std::vector<XdcamMaterial>& materials, const std::string& umid) {
  for (const XdcamMaterial& m : materials)
    if (m.umid == umid) return &m;
  return nullptr;
}

// A take without components counts as found, since all_of is true for an empty range.
bool AllFound(const XdcamMaterial& take, const std::vector<XdcamMaterial>& materials) {
  return std::all_of(take.componentUmids.begin(), take.componentUmids.end(),
                     [&](const std::string& umid) { return FindByUmid(materials, umid) != nullptr; });
}

struct Shot {
  std::vector<XdcamMaterial> clips;
  std::vector<XdcamMaterial> takes;
  std::vector<std::string> profiles;
};

// Gathers the clip, its take and the profiles involved. It returns false when the card has no
// MEDIAPRO.XML or the profile names no material for this file; a clip that belongs to no take
// succeeds alone. When other cards do not supply the rest of a take, the result is still true,
// with the clips that could be found.
bool CollectShot(const std::string& essence, Shot& shot) {
  const std::string own = BpavOf(essence) + "MEDIAPRO.XML";
  if (!Exists(own)) return false;
  shot.profiles.push_back(own);
  std::vector<XdcamMaterial> materials;
  ProviderXDCAMEX::ReadMediaProfile(own, materials);
  const std::string name = LastPart(essence);
  const auto clip = std::find_if(materials.begin(), materials.end(), [&](const XdcamMaterial& m) {
    return m.essencePath.find(name) != std::string::npos;
  });
  if (clip == materials.end()) return false;
  // Copied because materials grows below when other profiles are read, which may move its
  // elements; the take is copied for the same reason.
  const XdcamMaterial clipCopy = *clip;
  const auto takeIt = std::find_if(materials.begin(), materials.end(), [&](const XdcamMaterial& m) {
    return m.kind == XdcamMaterial::kTake && std::find(m.componentUmids.begin(), m.componentUmids.end(),
                                                       clipCopy.umid) != m.componentUmids.end();
  });
  if (takeIt == materials.end()) {
    shot.clips.push_back(clipCopy);
    return true;
  }
  XdcamMaterial take = *takeIt;
  shot.takes.push_back(take);
  std::vector<std::string> refs;
  bool complete = true;
  ProviderXDCAMEX::ReadTakeRefs(take.materialPath, refs, complete);
  // The clip list is final only if the take has no open end and this card describes all its
  // components; otherwise the neighbouring cards are consulted.
  if (!(complete && AllFound(take, materials))) {
    // The last reference of an open take is the umid to look for on the next card. With references
    // A and B, where B has no clipEnd, the search is for B.
    std::string last = !complete && !refs.empty() ? refs.back() : std::string();
    const std::string parent = CardParentOf(essence);
    if (!parent.empty() && IsRealFolder(parent)) {
      std::vector<std::u16string> files, folders;
      KWB::Directory(KWB::MakeString(parent)).GetContainedFileAndDirectoryPaths(files, folders, false);
      for (const std::u16string& folder16 : folders) {
        const std::string folder = KWB::MakeStdString(folder16);
        // A link could lead back into this card or round in a circle.
        if (!IsRealFolder(folder)) continue;
        const std::string other = base::JoinPath(base::JoinPath(folder, "BPAV"), "MEDIAPRO.XML");
        // This profile is already loaded, and reading it again would append its materials a second
        // time.
        if (other == own) continue;
        const std::size_t before = materials.size();
        ProviderXDCAMEX::ReadMediaProfile(other, materials);
        // Growth of the vector shows that this profile contributed materials. Without it the
        // search for the continuation would only repeat the previous lookup.
        if (!complete && before != materials.size()) {
          if (const XdcamMaterial* next = FindByUmid(materials, last)) {
            shot.profiles.push_back(other);
            shot.takes.push_back(*next);
            take = *next;
            std::vector<std::string> refs2;
            // This resets complete for the continuation. If that one is open as well, its last
            // reference becomes the next umid to look for.
            ProviderXDCAMEX::ReadTakeRefs(take.materialPath, refs2, complete);
            if (complete)
              refs = std::move(refs2);
            else if (!refs2.empty())
              last = refs2.back();
          }
        }
        if (complete && AllFound(take, materials)) break;
      }
    }
  }
  // Clips follow the order of the take's references; a umid that no profile described is left out.
  for (const std::string& ref : refs)
    if (const XdcamMaterial* m = FindByUmid(materials, ref)) shot.clips.push_back(*m);
  return true;
}

// Lists five paths per clip, two per take and then the profiles, so one clip without a take gives
// 5 + 1 = 6 entries. Paths the profile did not give stay in the list as empty strings. If no shot
// is found the list is empty.
FieldValue ExtraPaths(const std::string& itemKey) {
  FieldValue::List list;
  Shot shot;
  const std::string essence = EssenceOf(itemKey);
  if (!essence.empty() && CollectShot(essence, shot)) {
    for (const XdcamMaterial& clip : shot.clips)
      for (const std::string* path : {&clip.essencePath, &clip.metadataPath, &clip.binaryMetadataPath,
                                      &clip.pictureIndexPath, &clip.materialPath})
        list.emplace_back(*path);
    for (const XdcamMaterial& take : shot.takes) {
      list.emplace_back(take.metadataPath);
      list.emplace_back(take.materialPath);
    }
    for (const std::string& profile : shot.profiles) list.emplace_back(profile);
  }
  return FieldValue(std::move(list));
}

}  // namespace

// Appends to materials and never clears it, which lets CollectShot merge several cards into one
// vector. An unreadable profile or one without Contents adds nothing.
void ProviderXDCAMEX::ReadMediaProfile(const std::string& profilePath,
                                       std::vector<XdcamMaterial>& materials) {
  xmp::CardXmlElement root;
  if (!xmp::ReadCardXmlFile(profilePath, root) || root.children.empty()) return;
  const xmp::CardXmlElement* contents = root.Child("Contents");
  if (!contents) return;
  const std::string bpav = BpavOf(profilePath);
  for (const xmp::CardXmlElement& element : contents->children) {
    if (element.name != "Material") continue;
    XdcamMaterial material;
    bool inside = UriPath(bpav, element.Attribute("uri"), material.materialPath);
    material.umid = element.Attribute("umid");
    const auto uri = [&](const xmp::CardXmlElement& e, std::string& path) {
      // UriPath comes first so that it runs even after an earlier failure. Once inside is false it
      // stays false, and the whole material is dropped for a single refused uri.
      inside = UriPath(bpav, e.Attribute("uri"), path) && inside;
    };
    // The kind follows from the folder in the material's own path, not from an attribute. A take
    // collects the umids of all its components, whereas a clip takes its media path from the first
    // Component only.
    if (material.materialPath.find("/TAKR/") != std::string::npos) {
      material.kind = XdcamMaterial::kTake;
      if (const xmp::CardXmlElement* info = element.Child("RelevantInfo")) uri(*info, material.metadataPath);
      for (const xmp::CardXmlElement& child : element.children)
        if (child.name == "Component") material.componentUmids.push_back(child.Attribute("umid"));
    } else if (material.materialPath.find("/CLPR/") != std::string::npos) {
      material.kind = XdcamMaterial::kClip;
      if (const xmp::CardXmlElement* component = element.Child("Component"))
        uri(*component, material.essencePath);
      for (const xmp::CardXmlElement& child : element.children) {
        if (child.name != "RelevantInfo") continue;
        const std::string type = child.Attribute("type");
        if (type == "BiM")
          uri(child, material.binaryMetadataPath);
        else if (type == "PPN")
          uri(child, material.pictureIndexPath);
        else if (type == "XML")
          uri(child, material.metadataPath);
      }
    }
    if (inside) materials.push_back(std::move(material));
  }
}

void ProviderXDCAMEX::ReadTakeRefs(const std::string& takePath, std::vector<std::string>& refs,
                                   bool& complete) {
  // Set before the early returns, so a missing or unreadable take file counts as complete and adds
  // no references. Existing entries in refs are kept.
  complete = true;
  xmp::CardXmlElement root;
  if (takePath.empty() || !xmp::ReadCardXmlFile(takePath, root) || root.name != "smil" ||
      root.children.empty())
    return;
  const xmp::CardXmlElement* body = root.Child("body");
  const xmp::CardXmlElement* par = body ? body->Child("par") : nullptr;
  if (!par) return;
  for (const xmp::CardXmlElement& ref : par->children) {
    if (ref.name != "ref") continue;
    const std::string src = ref.Attribute("src");
    // Keeps the text behind the last colon, so a:b:0A1B gives 0A1B; a src without a colon is used
    // whole.
    const std::size_t colon = src.rfind(':');
    const std::string umid = colon == std::string::npos ? src : src.substr(colon + 1);
    // A reference names a material by its umid; one that looks like a path
    // names no material of any card.
    if (umid.find('/') != std::string::npos || umid.find('\\') != std::string::npos) continue;
    refs.push_back(umid);
    // One reference without clipEnd marks the take as continuing elsewhere. References skipped
    // above have no say in this.
    if (ref.Attribute("clipEnd").empty()) complete = false;
  }
}

int ProviderXDCAMEX::CanProvideFor(const std::string& path) const {
  if (!IsValidBrowsePath(path) || !IsBrowseFolder(path)) return 0;
  const std::string bpav = base::JoinPath(path, "BPAV");
  std::vector<std::u16string> files, folders;
  KWB::Directory(KWB::MakeString(path)).GetContainedFileAndDirectoryPaths(files, folders, false);
  // Compares full paths as listed, so the folder name must match BPAV exactly, including case.
  const auto isBpav = [&](const std::u16string& entry) { return KWB::MakeStdString(entry) == bpav; };
  if (std::none_of(files.begin(), files.end(), isBpav) &&
      std::none_of(folders.begin(), folders.end(), isBpav))
    return 0;
  files.clear();
  folders.clear();
  KWB::Directory(KWB::MakeString(bpav)).GetContainedFileAndDirectoryPaths(files, folders, false);
  // Files and folders are counted together: the three required entries plus at most three others.
  // Seven entries score 0 even when the required ones are present.
  files.insert(files.end(), folders.begin(), folders.end());
  if (files.size() < 3 || files.size() > 6) return 0;
  bool profile = false, clpr = false, takr = false;
  for (const std::u16string& entry16 : files) {
    const std::string entry = KWB::MakeStdString(entry16);
    profile = profile || entry == base::JoinPath(bpav, "MEDIAPRO.XML");
    clpr = clpr || entry == base::JoinPath(bpav, "CLPR");
    takr = takr || entry == base::JoinPath(bpav, "TAKR");
  }
  return profile && clpr && takr ? kScoreExact : 0;
}

ProviderContent ProviderXDCAMEX::GetContent(const std::string& container, const std::set<std::string>& fields,
                                            ProviderRequest* request) const {
  const std::string clpr = base::JoinPath(base::JoinPath(container, "BPAV"), "CLPR");
  if (!IsValidBrowsePath(container) || !IsBrowseFolder(clpr)) return {};
  std::vector<std::string> files;
  for (const std::u16string& path :
       KWB::Directory(KWB::MakeString(clpr)).GetContainedFilePaths(true, 0, u".XML"))
    files.push_back(KWB::MakeStdString(path));
  const XmpFieldMask mask = MakeXmpFieldMask(fields);
  ProviderContent content;
  // SelectClipFiles runs once, before the first abort check, and reads the relation from each
  // candidate file.
  for (const std::string& file : SelectClipFiles(files)) {
    if (IsAbortRequested(request)) return {};
    ContentRow row = ReadXmpFieldsFromFile(file, mask);
    FillPathAndName(file, row, mask);
    content[file] = std::move(row);
  }
  return content;
}

ProviderContent ProviderXDCAMEX::GetContent(const std::string& container, const std::string& itemKey,
                                            const std::set<std::string>& fields) const {
  (void)container;
  const XmpFieldMask mask = MakeXmpFieldMask(fields);
  ContentRow row = ReadXmpFieldsFromFile(itemKey, mask);
  FillPathAndName(itemKey, row, mask);
  // Only the single-item query fills this field, as it may have to read the profiles of
  // neighbouring cards. It is set even when the list is empty.
  row[kExtraPathField] = ExtraPaths(itemKey);
  return {{itemKey, std::move(row)}};
}

std::set<std::string> ProviderXDCAMEX::GetFieldList() const { return GetXmpFieldList(); }

std::vector<std::string> ProviderXDCAMEX::GetDefaultFieldList() const {
  return {std::begin(kDefaultFields), std::end(kDefaultFields)};
}

std::map<std::string, std::string> ProviderXDCAMEX::GetFieldLabelList() const {
  std::map<std::string, std::string> labels;
  AddXmpFieldLabels({std::begin(kLabelledFields), std::end(kLabelledFields)}, labels);
  return labels;
}

std::string ProviderXDCAMEX::GetIdentification() const {
  return std::string(kIdentificationPrefix) + "ProviderXDCAMEX";
}

std::string ProviderXDCAMEX::GetUIString() const {
  return KWB::MakeStdString(KWB::GetLanguageString("$$$/Corvane/Libraries/QBF/XDCAMEXUIString=XDCAM-EX"));
}

int ProviderXDCAMEX::GetMaximumThumbnailHeight(int requested) const { return std::min(requested, 16); }

Picture* ProviderXDCAMEX::GetThumbnail(const std::string& container, const std::string& itemKey, int width,
                                       int height, ProviderRequest* request) const {
  (void)container;
  (void)request;
  const int allowed = GetMaximumThumbnailHeight(height);
  const int size = std::min(allowed, width);
  // The suffix has 7 characters, so a usable key needs at least one more in front of it.
  if (itemKey.size() < 8) return nullptr;
  const std::string essence = EssenceOf(itemKey);
  if (essence.empty()) return nullptr;
  std::string folder = essence.substr(0, essence.rfind('/'));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The icon is requested for the derived MP4 name, not for the XML file used as key. A request
  // for 160 x 120 arrives here as 16 x 16.
  return GetShellIconThumbnail(folder, LastPart(essence), size, allowed);
}

}  // namespace QBF

/*
 * Recognises Panasonic P2 cards by their folder structure and lists them with one row per shot.
 * Clips that name the same shot in their relation field are joined, and siblings of the card's
 * folder are searched for the parts of a shot that are still missing. Each shot then becomes a row
 * headed by one clip, with the frame counts of its clips added up. Files no shot claims can be
 * listed in a row of their own. Looking up a single item or a thumbnail skips the grouping and
 * finds one card file by name, on this card or a sibling.
 */
#include "browsefeed/ProviderP2.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "KWBFoundation/Directory.h"
#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "base/Paths.h"
#include "browsefeed/DirVisitor.h"
#include "browsefeed/XmpColumns.h"
#include "gdi/Bitmap.h"
#include "yulcore/Utf16.h"

namespace QBF {
namespace {

// Rows of the metadata table the grouping reads.
constexpr int kNameRow = 0;
// These numbers serve both as indexes into XmpColumnTable and as bits of XmpFieldMask, so they
// must change together with that table.
constexpr int kExtraPathRow = 2;
constexpr int kIdentifierRow = 4;
constexpr int kRelationRow = 6;
constexpr int kDurationRow = 32;
constexpr int kShotNameRow = 35;
constexpr int kFrameCountRow = 64;

// Used as a key among clip titles in CardFileMap. Those are cut to six characters, so this longer
// text cannot collide with one.
constexpr const char* kNonP2Key = "*Non-P2 File*";
constexpr const char* kExtraRowKey = "-Extra P2 Directory Contents-";
// CheckContents compares against the literal count 5, so a folder added here needs that count
// changed too.
constexpr const char* kClipFolders[] = {"AUDIO", "CLIP", "ICON", "PROXY", "VIDEO"};

constexpr const char* kDefaultFields[] = {"Name",
                                          "Path",
                                          "good",
                                          "Rating",
                                          "creator",
                                          "CreateDate",
                                          "ModifyDate",
                                          "shotName",
                                          "shotLocation",
                                          "Make",
                                          "Model",
                                          "SerialNumber",
                                          "GPSAltitude",
                                          "GPSAltitudeRef",
                                          "GPSLatitude",
                                          "GPSLongitude",
                                          "artist",
                                          "scene",
                                          "takeNumber",
                                          "duration",
                                          "startTimecode",
                                          "videoFrameRate",
                                          "videoFrameSize",
                                          "videoCompressor",
                                          "videoPixelAspectRatio",
                                          "audioSampleRate",
                                          "audioSampleType",
                                          "identifier",
                                          "relation"};

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// A direct child of the root gives "/", and a path without any slash comes back unchanged.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}
// Cuts at the last dot, so "0001AB.XML" gives "0001AB".
std::string TitleOf(const std::string& path) {
  const std::string name = LastPart(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
// ASCII case folded, for comparing paths the way a card's file system does.
std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}
bool Exists(const std::string& path) { return KWB::PathUtils::ExistsOnDisk(KWB::MakeString(path)); }

std::vector<std::string> Utf8Paths(const std::vector<std::u16string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::u16string& path : paths) out.push_back(KWB::MakeStdString(path));
  return out;
}

std::vector<std::string> ClipFiles(const std::string& card) {
  const std::string clipFolder = base::JoinPath(base::JoinPath(card, "CONTENTS"), "CLIP");
  if (!IsBrowseFolder(clipFolder)) return {};
  return Utf8Paths(KWB::Directory(KWB::MakeString(clipFolder)).GetContainedFilePaths(false, 0, u".XML"));
}

// The clip's main file: its video when there is one, else its first audio
// channel.
std::string EssencePath(const std::string& contents, const std::string& title) {
  // For title "0001AB" this tries VIDEO/0001AB.MXF and falls back to AUDIO/0001AB00.MXF. The audio
  // path is returned without a check, so a caller that needs a real file has to test it.
  const std::string video = base::JoinPath(base::JoinPath(contents, "VIDEO"), title + ".MXF");
  if (Exists(video)) return video;
  return base::JoinPath(base::JoinPath(contents, "AUDIO"), title + "00.MXF");
}

std::string EssencePathOfClip(const std::string& clipFile) {
  const std::string folder = FolderOf(clipFile);
  // For /card/CONTENTS/CLIP/0001AB.XML the cut leaves "/card/CONTENTS/", whose slash is dropped
  // below. Searching from the end keeps a card folder that itself has CLIP in its name from being
  // cut.
  const std::size_t clip = folder.rfind("CLIP");
  const std::string contents = clip == std::string::npos ? folder : folder.substr(0, clip);
  return EssencePath(
      contents.size() > 1 && contents.back() == '/' ? contents.substr(0, contents.size() - 1) : contents,
      TitleOf(clipFile));
}

// Last modification in nanoseconds; false when the file cannot be looked at.
bool ModificationTime(const std::string& path, std::uint64_t& time) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  time = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

// Each clip file is read once; its fields are read from that as they are
// asked for, so a clip that only joins a shot gives just what the grouping
// needs and the full row is made for the clips that head a row.
class MetadataReader {
 public:
  // `first`: the rows read together when a file's first field is asked for.
  explicit MetadataReader(const XmpFieldMask& mask, const XmpFieldMask& first = {})
      : mask_(mask), first_(first & mask) {}
  // Every asked-for field of the file, handed over: asking again reads them
  // anew.
  ContentRow TakeRow(const std::string& path) {
    Clip& clip = Load(path);
    Fill(clip, mask_);
    // The row is moved out, so the record of what was read must be cleared with it. Otherwise a
    // second call would take the fields as held and return a row without them.
    clip.read.reset();
    return std::move(clip.row);
  }
  bool GetColumn(const std::string& path, int row, FieldValue& value) {
    // Columns outside the mask are refused before the file is touched, so callers must put every
    // column they will ask for into the mask.
    if (!mask_.test(static_cast<std::size_t>(row))) return false;
    Clip& clip = Load(path);
    // The first request brings in the whole `first_` group, so fields that are used together cost
    // one read of the source.
    XmpFieldMask one = first_;
    one.set(static_cast<std::size_t>(row));
    Fill(clip, one);
    const auto found = clip.row.find(XmpColumnTable[row].fieldName);
    if (found == clip.row.end()) return false;
    value = found->second;
    return true;
  }
  bool GetColumnText(const std::string& path, int row, std::string& text) {
    FieldValue value;
    // On failure `text` keeps its old value; AddClip relies on this to get empty strings for
    // missing fields.
    if (!GetColumn(path, row, value) || !value.Text()) return false;
    text = *value.Text();
    return true;
  }

 private:
  struct Clip {
    explicit Clip(const std::string& path) : source(path) {}
    XmpFieldSource source;
    ContentRow row;
    // Marks the fields that were looked for, found or not, so an absent field is not searched for
    // again.
    XmpFieldMask read;
  };

  Clip& Load(const std::string& path) {
    auto found = cache_.find(path);
    // The clip is constructed in place from its path. Map nodes do not move, so the returned
    // reference stays valid while more files are loaded.
    if (found == cache_.end()) found = cache_.try_emplace(path, path).first;
    return found->second;
  }
  static void Fill(Clip& clip, const XmpFieldMask& wanted) {
    // Only fields not yet looked for are read, so repeated questions about one clip add no work.
    const XmpFieldMask missing = wanted & ~clip.read;
    if (missing.none()) return;
    clip.read |= missing;
    ContentRow more = clip.source.Read(missing);
    // Fields already held keep their values; a taken row starts anew.
    clip.row.merge(more);
  }

  XmpFieldMask mask_;
  XmpFieldMask first_;
  std::map<std::string, Clip> cache_;
};

// One shot as gathered so far: the clip that will head its row, the other clips, and the
// identifiers needed to tell whether parts are missing.
struct ShotRecord {
  std::vector<std::string> otherClips;
  std::string headClip;
  // Stays 0 until a clip has been weighed, so the first clip with a later time takes the lead.
  std::uint64_t headModified = 0;
  bool headIsTop = false;
  std::int64_t totalFrames = 0;
  std::string frameScale;
  std::set<std::string> clipIds;
  std::set<std::string> referencedIds;

  // With clip A naming itself as top and B as next, the sets are {A} and {A, B}. Once B has joined
  // and refers to A, both are {A, B} and the shot is complete. A clip standing alone has two empty
  // sets and counts as complete.
  bool Complete() const { return clipIds == referencedIds; }
};

using ShotMap = std::multimap<std::string, ShotRecord>;

// Splits a relation into a flat run of keys and values: "topGlobalClipID:A; nextGlobalClipID:B"
// gives four tokens. Neighbouring separators produce no empty tokens.
std::vector<std::string> RelationTokens(const std::string& relation) {
  std::vector<std::string> tokens;
  std::string token;
  // The added ";" flushes the last token, which would otherwise be lost.
  for (const char c : relation + ";") {
    if (c == ':' || c == ';' || c == ' ') {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      token += c;
    }
  }
  return tokens;
}

void AddClipToShot(ShotMap& shots, const std::string& shotId, const std::string& relation,
                   const std::string& clipId, const std::string& frameCount, const std::string& path) {
  std::uint64_t modified = 0;
  // A clip whose file cannot be looked at is left out of the shot altogether, its identifiers and
  // frames included.
  if (!ModificationTime(path, modified)) return;
  auto found = shots.find(shotId);
  if (found == shots.end()) {
    ShotRecord fresh;
    // The new record names this clip as head at once; the test on headClip further down then keeps
    // it from being listed as its own companion.
    fresh.headClip = path;
    found = shots.emplace(shotId, std::move(fresh));
  }
  ShotRecord& shot = found->second;
  std::int64_t frames = 0;
  std::string scale;
  if (SplitFrameCount(frameCount, frames, scale)) {
    if (shot.frameScale.empty()) shot.frameScale = scale;
    // A hostile count must not wrap the sum; a sum out of range shows no
    // duration.
    if (__builtin_add_overflow(shot.totalFrames, frames, &shot.totalFrames))
      shot.totalFrames = std::numeric_limits<std::int64_t>::max();
  }
  shot.clipIds.insert(clipId);
  bool isTop = false;
  const std::vector<std::string> tokens = RelationTokens(relation);
  // Tokens are taken as key and value pairs, and a last key without a value is ignored.
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::string& key = tokens[i];
    const std::string& value = tokens[i + 1];
    if (key == "topGlobalClipID") {
      shot.referencedIds.insert(value);
      if (value == clipId) isTop = true;
    } else if (key == "previousGlobalClipID" || key == "nextGlobalClipID") {
      shot.referencedIds.insert(value);
    }
  }
  // A clip that names itself as top heads the shot for good. Until one turns up, the most recently
  // modified clip leads. With times 10, 30 and 20, where the last is the top, the head passes from
  // the first to the second to the third, and the other clips end up as the first and the second.
  if (shot.headIsTop) {
    shot.otherClips.push_back(path);
  } else if (isTop || modified > shot.headModified) {
    if (shot.headClip != path) shot.otherClips.push_back(shot.headClip);
    shot.headClip = path;
    shot.headModified = modified;
    shot.headIsTop = isTop;
  } else {
    shot.otherClips.push_back(path);
  }
}

// An empty `wanted` takes every clip. A filled one, used for sibling cards, takes only clips of
// those shots and ignores clips that belong to no shot.
void AddClip(ShotMap& shots, MetadataReader& reader, const std::string& path,
             const std::set<std::string>& wanted) {
  // Skips hidden files, such as the "._" companions macOS writes beside real ones.
  if (TitleOf(path).starts_with(".")) return;
  std::string relation;
  std::string shotId;
  const bool hasRelation = reader.GetColumnText(path, kRelationRow, relation);
  if (hasRelation) shotId = ProviderP2::GetKeyValue(relation, "globalShotID");
  if (hasRelation && !shotId.empty()) {
    if (!wanted.empty() && wanted.count(shotId) == 0) return;
    std::string clipId, frameCount;
    // Missing fields do not keep the clip out. An empty identifier never equals a referenced one,
    // though, so such a shot stays incomplete.
    reader.GetColumnText(path, kIdentifierRow, clipId);
    reader.GetColumnText(path, kFrameCountRow, frameCount);
    AddClipToShot(shots, shotId, relation, clipId, frameCount, path);
  } else if (wanted.empty()) {
    // Clips without a shot all go under the empty id, which is why the map allows equal keys. Each
    // keeps its own record and gets its own row.
    ShotRecord alone;
    alone.headClip = path;
    shots.emplace(std::string(), std::move(alone));
  }
}

class ShotCompletingDirVisitor : public DirVisitor {
 public:
  ShotCompletingDirVisitor(ShotMap& shots, std::set<std::string>& incomplete, MetadataReader& reader)
      : shots_(shots), incomplete_(incomplete), reader_(reader) {}
  bool Visit(const yulcore::filesupport::Dir& folder) override {
    // Passing the ids still missing keeps a sibling card from adding shots of its own to this
    // listing.
    for (const std::string& clip : ClipFiles(KWB::MakeStdString(folder.FullPath())))
      AddClip(shots_, reader_, clip, incomplete_);
    // Finished shots are dropped after each folder, and false is returned once none is left. The
    // set must not be empty when a folder is visited, since AddClip would then take every clip.
    for (auto id = incomplete_.begin(); id != incomplete_.end();) {
      const auto found = shots_.find(*id);
      id = found != shots_.end() && found->second.Complete() ? incomplete_.erase(id) : std::next(id);
    }
    return !incomplete_.empty();
  }

 private:
  ShotMap& shots_;
  std::set<std::string>& incomplete_;
  MetadataReader& reader_;
};

// Looks for one file in a given subfolder of CONTENTS. The first regular file met is kept; `found`
// stays empty when there is none.
class P2FileFinder : public DirVisitor {
 public:
  P2FileFinder(std::string fileName, std::string folderName)
      : fileName_(std::move(fileName)), folderName_(std::move(folderName)) {}
  bool Visit(const yulcore::filesupport::Dir& folder) override {
    const std::string path = base::JoinPath(
        base::JoinPath(base::JoinPath(KWB::MakeStdString(folder.FullPath()), "CONTENTS"), folderName_),
        fileName_);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    found = path;
    return false;
  }
  std::string found;

 private:
  std::string fileName_;
  std::string folderName_;
};

// Every card file by title; files outside the clip folders under kNonP2Key.
class CardFileMap {
 public:
  explicit CardFileMap(const std::string& card) {
    for (const std::string& path :
         Utf8Paths(KWB::Directory(KWB::MakeString(card)).GetContainedFilePaths(true))) {
      // Only the name of the immediate parent folder counts, however deep the file lies on the
      // card.
      const std::string folder = LastPart(FolderOf(path));
      const bool clipFolder =
          std::find_if(std::begin(kClipFolders), std::end(kClipFolders),
                       [&](const char* name) { return folder == name; }) != std::end(kClipFolders) ||
          folder == "VOICE";
      if (!clipFolder) {
        files_[kNonP2Key].push_back(path);
        continue;
      }
      const std::string title = TitleOf(path);
      // Audio titles carry two more characters than the clip's: 0001AB00 is filed under 0001AB. A
      // file in a clip folder whose title has another length is not kept, so it appears neither
      // with a shot nor in Rest.
      const std::size_t length = folder == "AUDIO" ? 8 : 6;
      if (title.size() == length) files_[title.substr(0, 6)].push_back(path);
    }
    if (files_.empty()) files_[kNonP2Key];
  }

  // The files of a shot, each title's files handed out once.
  FieldValue::List TakeShot(const ShotRecord& shot) {
    FieldValue::List list;
    // The head clip's main file is left out because the row already gives it as its path. The main
    // files of the other clips stay in the list.
    const std::string main = Folded(EssencePathOfClip(shot.headClip));
    for (const std::string& path : Take(TitleOf(shot.headClip)))
      if (Folded(path) != main) list.emplace_back(path);
    for (const std::string& other : shot.otherClips)
      for (const std::string& path : Take(TitleOf(other))) list.emplace_back(path);
    return list;
  }

  // Returns what TakeShot has not removed, so it gives the unclaimed files only after every shot
  // has been taken.
  FieldValue::List Rest() const {
    FieldValue::List list;
    for (const auto& [title, paths] : files_)
      for (const std::string& path : paths) list.emplace_back(path);
    return list;
  }

 private:
  std::vector<std::string> Take(const std::string& title) {
    const auto found = files_.find(title);
    if (found == files_.end()) return {};
    // The paths are moved out and the entry erased, so asking for the same title again gives an
    // empty list.
    std::vector<std::string> paths = std::move(found->second);
    files_.erase(found);
    return paths;
  }

  std::map<std::string, std::vector<std::string>> files_;
};

// The row's name: its shot name, else its clip name, else the fallback.
void SetName(ContentRow& row, const std::string& fallback) {
  for (const int from : {kShotNameRow, kNameRow}) {
    const auto found = row.find(XmpColumnTable[from].fieldName);
    // A field that is present but empty counts as missing, and the search goes on to the next
    // source.
    if (found != row.end() && !found->second.IsEmpty()) {
      row[kNameField] = FieldValue(found->second);
      return;
    }
  }
  row[kNameField] = fallback;
}

// `card` says that the required folders are there, `foreign` that something else lies beside them.
// CanProvideFor looks at the second only when the first holds.
struct RootCheck {
  bool card = false;
  bool foreign = false;
};

void CheckContents(const std::string& contents, RootCheck& check) {
  if (!IsBrowseFolder(contents)) return;
  std::vector<std::u16string> files, folders;
  KWB::Directory(KWB::MakeString(contents)).GetContainedFileAndDirectoryPaths(files, folders, false);
  // Fewer than five subfolders cannot include the five required ones, so the names need not be
  // compared.
  if (folders.size() < 5) return;
  std::set<std::string> met;
  bool foreign = false;
  for (const std::u16string& folder : folders) {
    const std::string name = LastPart(KWB::MakeStdString(folder));
    if (std::find_if(std::begin(kClipFolders), std::end(kClipFolders),
                     [&](const char* n) { return name == n; }) != std::end(kClipFolders))
      met.insert(name);
    else
      foreign = true;
    if (met.size() == 5) break;
  }
  if (met.size() != 5) return;
  check.card = true;
  if (!check.foreign && !foreign) {
    // A single .DS_Store, which the macOS Finder writes, is tolerated. Any other file, or a second
    // one beside it, counts as other content.
    if (files.size() >= 2)
      foreign = true;
    else if (files.size() == 1 && KWB::MakeStdString(files[0]) != base::JoinPath(contents, ".DS_Store"))
      foreign = true;
  }
  check.foreign = check.foreign || foreign;
}

RootCheck CheckRoot(const std::string& root) {
  RootCheck check;
  std::vector<std::u16string> files, folders;
  KWB::Directory(KWB::MakeString(root)).GetContainedFileAndDirectoryPaths(files, folders, false);
  if (folders.empty()) return check;
  bool contents = false, desktop = false, foreign = false;
  for (const std::u16string& folder : folders) {
    const std::string name = LastPart(KWB::MakeStdString(folder));
    // CONTENTS is required. A Desktop folder and hidden folders are tolerated, and other names
    // count as other content.
    if (name == "CONTENTS")
      contents = true;
    else if (name == "Desktop")
      desktop = true;
    else if (!name.starts_with("."))
      foreign = true;
    if (contents && desktop) break;
  }
  if (!contents) return check;
  if (!files.empty()) {
    const std::string last = base::JoinPath(root, "LASTCLIP.TXT");
    const bool hasLast = std::any_of(files.begin(), files.end(),
                                     [&](const std::u16string& f) { return KWB::MakeStdString(f) == last; });
    // The one file accepted at the root is LASTCLIP.TXT, and only when it is alone there.
    if (!hasLast || files.size() > 1) foreign = true;
  }
  // Must be set before CheckContents, which adds its own finding to it and skips its file check
  // when it is already true.
  check.foreign = foreign;
  CheckContents(base::JoinPath(root, "CONTENTS"), check);
  return check;
}

// A card file of the item, on this card or else on a card beside it.
std::string FindCardFile(const std::string& card, const std::string& folder, const std::string& fileName) {
  const std::string here = base::JoinPath(base::JoinPath(base::JoinPath(card, "CONTENTS"), folder), fileName);
  if (Exists(here)) return here;
  // Sibling folders are walked only when this card lacks the file. The result is empty when none
  // of them has it.
  P2FileFinder finder(fileName, folder);
  VisitSiblingFolders(card, finder);
  return finder.found;
}

}  // namespace

// For "globalShotID:S1;topGlobalClipID:A" and key "globalShotID", the value starts at 13 and the
// semicolon stands at 15, giving "S1". Without a semicolon the value runs to the end of the text;
// a missing key gives an empty string.
std::string ProviderP2::GetKeyValue(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + ":");
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size() + 1;
  const std::size_t end = text.find(';', at);
  return text.substr(start, end == std::string::npos || end < start ? std::string::npos : end - start);
}

int ProviderP2::CanProvideFor(const std::string& path) const {
  if (!IsValidBrowsePath(path) || !IsBrowseFolder(path)) return 0;
  const RootCheck check = CheckRoot(path);
  if (!check.card) return 0;
  return check.foreign ? kScoreCardWithOtherContent : kScoreExact;
}

ProviderContent ProviderP2::GetContent(const std::string& container, const std::set<std::string>& fields,
                                       ProviderRequest* request) const {
  (void)request;
  XmpFieldMask mask = MakeXmpFieldMask(fields);
  // Grouping and naming need these columns even when the caller did not ask for them, and the
  // reader refuses columns outside its mask.
  for (const int row : {kIdentifierRow, kRelationRow, kShotNameRow, kFrameCountRow}) mask.set(row);
  // The shot name is left out here because it matters only for clips that head a row, and TakeRow
  // reads it then.
  XmpFieldMask grouping;
  for (const int row : {kIdentifierRow, kRelationRow, kFrameCountRow}) grouping.set(row);
  MetadataReader reader(mask, grouping);
  ShotMap shots;
  for (const std::string& clip : ClipFiles(container)) AddClip(shots, reader, clip, {});

  std::set<std::string> incomplete;
  // Clips filed under the empty id belong to no shot, so there is nothing to look for on other
  // cards.
  for (const auto& [id, shot] : shots)
    if (!id.empty() && !shot.Complete()) incomplete.insert(id);
  if (!incomplete.empty()) {
    ShotCompletingDirVisitor visitor(shots, incomplete, reader);
    VisitSiblingFolders(container, visitor);
  }

  // Made on first need, so the recursive walk of the card happens at most once, and not at all
  // unless ExtraPath is asked for.
  std::optional<CardFileMap> files;
  ProviderContent content;
  for (const auto& [id, shot] : shots) {
    const std::string key = TitleOf(shot.headClip);
    ContentRow row = reader.TakeRow(shot.headClip);
    SetName(row, key);
    // Derived from the head clip's own location, so a shot headed by a clip on a sibling card
    // points to that card.
    row[kPathField] = EssencePathOfClip(shot.headClip);
    // Replaces the head clip's own duration with that of the shot: parts of 300 and 200 frames
    // show 500. Clips without a shot have a total of 0 and keep the duration read from their file.
    if (mask.test(kDurationRow) && shot.totalFrames > 0) {
      const std::string duration = FormatXmpDuration(shot.totalFrames, shot.frameScale);
      if (!duration.empty()) row[XmpColumnTable[kDurationRow].fieldName] = duration;
    }
    if (mask.test(kExtraPathRow)) {
      if (!files) files.emplace(container);
      row[kExtraPathField] = FieldValue(files->TakeShot(shot));
    }
    content[key] = std::move(row);
  }
  // Has to follow the loop, because the rest is whatever the shots did not take. The row is added
  // even when the card has no clips.
  if (mask.test(kExtraPathRow)) {
    if (!files) files.emplace(container);
    content[kExtraRowKey] = ContentRow{{kExtraPathField, FieldValue(files->Rest())}};
  }
  return content;
}

ProviderContent ProviderP2::GetContent(const std::string& container, const std::string& itemKey,
                                       const std::set<std::string>& fields) const {
  if (!IsValidBrowsePath(container) || !IsPlainItemName(itemKey)) return {};
  const std::string clip = FindCardFile(container, "CLIP", itemKey + ".XML");
  if (clip.empty()) return {};
  // Taking the parent twice drops the file name and CLIP, which leaves the CONTENTS folder of the
  // card where the clip was found.
  const std::string main = EssencePath(FolderOf(FolderOf(clip)), itemKey);
  // Unlike the full listing, an item whose video and first audio file are both missing gives no
  // row.
  if (!Exists(main)) return {};
  XmpFieldMask mask = MakeXmpFieldMask(fields);
  mask.reset(kExtraPathRow);
  // Read for SetName even when not asked for, and removed again below. The removal must come after
  // SetName, or the row would lose its preferred name.
  mask.set(kShotNameRow);
  MetadataReader reader(mask);
  ContentRow row = reader.TakeRow(clip);
  SetName(row, itemKey);
  if (fields.count(XmpColumnTable[kShotNameRow].fieldName) == 0)
    row.erase(XmpColumnTable[kShotNameRow].fieldName);
  row[kPathField] = main;
  return {{itemKey, std::move(row)}};
}

std::set<std::string> ProviderP2::GetFieldList() const { return GetXmpFieldList(); }

std::vector<std::string> ProviderP2::GetDefaultFieldList() const {
  return {std::begin(kDefaultFields), std::end(kDefaultFields)};
}

std::map<std::string, std::string> ProviderP2::GetFieldLabelList() const {
  std::map<std::string, std::string> labels;
  AddXmpFieldLabels({std::begin(kDefaultFields), std::end(kDefaultFields)}, labels);
  return labels;
}

std::string ProviderP2::GetIdentification() const {
  return std::string(kIdentificationPrefix) + "ProviderP2";
}

std::string ProviderP2::GetUIString() const {
  return KWB::MakeStdString(
      KWB::GetLanguageString("$$$/Corvane/Libraries/QBF/PanasonicP2UIString=Panasonic P2"));
}

Picture* ProviderP2::GetThumbnail(const std::string& container, const std::string& itemKey, int width,
                                  int height, ProviderRequest* request) const {
  (void)request;
  // The key becomes part of a file name, so it is checked before any path is built from it.
  if (!IsValidBrowsePath(container) || !IsPlainItemName(itemKey)) return nullptr;
  const std::string picture = FindCardFile(container, "ICON", itemKey + ".BMP");
  if (picture.empty()) return nullptr;
  const int h = GetMaximumThumbnailHeight(height);
  Picture* thumbnail = NewPicture(width, h);
  if (thumbnail == nullptr) return nullptr;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(h) * 4);
  // On failure the new picture is disposed of here; on success it passes to the caller.
  if (!DrawBitmapFileThumbnail(picture, width, h, pixels.data())) {
    DisposePicture(thumbnail);
    return nullptr;
  }
  // Copied row by row because the buffer is packed, while the picture gives the address of each
  // row itself.
  for (int y = 0; y < h; ++y)
    std::memcpy(thumbnail->Row(y), pixels.data() + static_cast<std::size_t>(y) * width * 4,
                static_cast<std::size_t>(width) * 4);
  return thumbnail;
}

// Scales a bitmap into a buffer of width * height * 4 bytes supplied by the caller, keeping its
// proportions. The buffer is left untouched when false is returned.
bool DrawBitmapFileThumbnail(const std::string& path, int width, int height, std::uint8_t* pixels) {
  const std::unique_ptr<gdi::DIBSection> bitmap = gdi::LoadBitmapFile(path);
  if (!bitmap || bitmap->bitCount < 24 || bitmap->planes != 1) return false;
  const std::int64_t W = width, H = height, sw = bitmap->width;
  // A negative height is turned positive for the arithmetic. It is widened first, so even the
  // smallest 32-bit value can be negated.
  const std::int64_t sh = bitmap->height < 0 ? -std::int64_t{bitmap->height} : bitmap->height;
  std::int64_t fw = W, fh = H;
  if (sw > 0 && sh > 0 && W > 0 && H > 0) {
    // Each side is fitted to the full other side, and a result that does not fit becomes 0. For 80
    // by 60 into 160 by 160, hw is 120 and wh would be 213, so it becomes 0; the larger area wins
    // and the image is drawn 160 by 120.
    std::int64_t hw = (sh * W + sw / 2 - 1) / sw;
    if (hw > H) hw = 0;
    std::int64_t wh = (sw * H + sh / 2 - 1) / sh;
    if (wh > W) wh = 0;
    if (W * hw < H * wh) {
      fw = wh;
      fh = H;
    } else {
      fw = W;
      fh = hw;
    }
  }
  // Centred across the width, but placed at the last rows of the buffer: 120 rows of 160 start at
  // row 40.
  const std::int64_t x0 = std::max<std::int64_t>((W - fw) / 2, 0);
  const std::int64_t y0 = std::max<std::int64_t>(H - fh, 0);
  // Clears colour and alpha, so the area around the image stays fully transparent.
  std::memset(pixels, 0, static_cast<std::size_t>(W * H * 4));
  const bool ownAlpha = bitmap->bitCount >= 32;
  for (std::int64_t r = 0; r < fh && y0 + r < H; ++r) {
    // Each target pixel averages a block of the source. The end of one block is the start of the
    // next, so no source pixel is counted twice: with 80 columns drawn into 20, column 3 covers
    // source columns 12 to 15.
    const std::int64_t rowFrom = r * sh / fh, rowTo = (r + 1) * sh / fh;
    for (std::int64_t c = 0; c < fw && x0 + c < W; ++c) {
      const std::int64_t colFrom = c * sw / fw, colTo = (c + 1) * sw / fw;
      std::uint64_t sum[4] = {};
      std::uint64_t count = 0;
      for (std::int64_t sy = rowFrom; sy < rowTo; ++sy)
        for (std::int64_t sx = colFrom; sx < colTo; ++sx) {
          // The source is addressed as four bytes per pixel without row padding, for 24-bit files
          // too.
          const std::uint8_t* p = bitmap->pixels.data() + (sy * sw + sx) * 4;
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
          ++count;
        }
      // An empty block would mean a division by zero, so its pixel keeps the cleared value.
      if (count == 0) continue;
      std::uint8_t* out = pixels + ((y0 + r) * W + x0 + c) * 4;
      for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(sum[k] / count);
      // Alpha is averaged from the source only at 32 bits or more; other images are drawn opaque.
      out[3] = ownAlpha ? static_cast<std::uint8_t>(sum[3] / count) : 255;
    }
  }
  return true;
}

}  // namespace QBF

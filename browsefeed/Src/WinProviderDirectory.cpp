/*
 * Presents a file system folder as rows of named fields, one row per entry. A request's field
 * names become a bit set over the kFields table, ListFolder walks the directory, and MakeRow fills
 * in the wanted fields of each entry it passes on. A single item takes the same route without the
 * walk. Listings are all or nothing: an aborted or failed walk gives empty content.
 */
#include "browsefeed/WinProviderDirectory.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "browsefeed/ProviderRequest.h"

namespace QBF {
namespace {

struct FieldInfo {
  const char* name;
  const char* label;
  std::uint32_t flag;    // the attribute the field shows, 0 for others
  const char* flagText;  // the text shown when it is set
};

#define QBF_LABEL(key, text) "$$$/Corvane/Provider/WinDirectory/Column/" key "=" text
// The position in this table is the field's bit in FieldSet and its Row value, so the order must
// match the enum below. The names are not positions: "02" stands at index 3 and "26" at index 22.
constexpr FieldInfo kFields[WinProviderDirectory::kFieldCount] = {
    {"Name", QBF_LABEL("Name", "Name"), 0, nullptr},
    {"Path", QBF_LABEL("ActualPath", "UNC Path"), 0, nullptr},
    {"ExtraPath", QBF_LABEL("ExtraPath", "Additional UNC Path"), 0, nullptr},
    {"02", QBF_LABEL("DisplayFilePath", "File Path"), 0, nullptr},
    {"03", QBF_LABEL("Archive", "Archive"), kAttrArchive, "A"},
    {"04", QBF_LABEL("Compressed", "Compressed"), kAttrCompressed, "C"},
    {"05", QBF_LABEL("Device", "Device"), kAttrDevice, "Device"},
    {"06", QBF_LABEL("Directory", "Directory"), kAttrDirectory, "D"},
    {"07", QBF_LABEL("Encrypted", "Encrypted"), kAttrEncrypted, "Encrypted"},
    {"08", QBF_LABEL("Hidden", "Hidden"), kAttrHidden, "H"},
    {"09", QBF_LABEL("NormalFile", "Normal File"), kAttrNormal, "Normal"},
    {"10", QBF_LABEL("NotContentIndexed", "Not Content Indexed"), kAttrNotContentIndexed,
     "Not Content Indexed"},
    {"11", QBF_LABEL("Offline", "Offline"), kAttrOffline, "Offline"},
    {"12", QBF_LABEL("ReadOnly", "Read Only"), kAttrReadOnly, "R"},
    {"13", QBF_LABEL("ReparsePoint", "Reparse Point"), kAttrReparsePoint, "Reparse Point"},
    {"14", QBF_LABEL("SparseFile", "Sparse File"), kAttrSparseFile, "Sparse File"},
    {"15", QBF_LABEL("System", "System"), kAttrSystem, "S"},
    {"16", QBF_LABEL("Temporary", "Temporary"), kAttrTemporary, "Temporary"},
    {"18", QBF_LABEL("AlternativeFileName", "Alternative File Name"), 0, nullptr},
    {"19", QBF_LABEL("CreationDate", "Date Created"), 0, nullptr},
    {"20", QBF_LABEL("LastAccessDate", "Date Last Accessed"), 0, nullptr},
    {"21", QBF_LABEL("LastWriteDate", "Date Last Written"), 0, nullptr},
    {"26", QBF_LABEL("Size", "Size"), 0, nullptr},
};
#undef QBF_LABEL

// Indexes into kFields for the fields that need their own code in MakeRow. The gap from 4 to 17
// holds the attribute fields, which are handled through their flag; kSize comes out as 22, the
// last entry.
enum Row {
  kName = 0,
  kPath = 1,
  kExtraPath = 2,
  kDisplayPath = 3,
  kShortName = 18,
  kCreated,
  kAccessed,
  kWritten,
  kSize
};

// Lists `container`, calling `take` for every entry it can look at; false
// when the folder cannot be read or the walk was aborted.
template <class Take>
bool ListFolder(const std::string& container, ProviderRequest* request, Take take) {
  DIR* dir = ::opendir(container.c_str());
  if (dir == nullptr) return false;
  bool whole = true;
  FindEntry entry;
  for (;;) {
    if (IsAbortRequested(request)) {
      whole = false;
      break;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before every call because the work on the previous entry may have left it set.
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (found == nullptr) {
      whole = errno == 0;
      break;
    }
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    if (ReadFindEntry(container, name, entry)) take(entry);
  }
  if (::closedir(dir) != 0) whole = false;
  return whole;
}

}  // namespace

// The row is not range checked; it must lie between 0 and kFieldCount - 1.
std::string GetFolderFieldKey(int row) { return kFields[row].name; }

// Gives an empty string for a container that is not a valid browse path, which callers use as the
// failure test. The root is special so that "/" and "a" give "/a" and not "//a".
std::string MakeItemPath(const std::string& container, const std::string& itemKey) {
  if (!IsValidBrowsePath(container)) return {};
  return container == "/" ? "/" + itemKey : container + "/" + itemKey;
}

// Formats in local time with milliseconds cut off, not rounded: 987654321 ns prints as .987. The
// result is empty if the time cannot be converted.
std::string FormatFileTime(const timespec& time) {
  tm local{};
  if (::localtime_r(&time.tv_sec, &local) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                time.tv_nsec / 1000000);
  return text;
}

// Names not in the table are ignored. Doing the lookups once here leaves only a bit test per field
// for each entry.
WinProviderDirectory::FieldSet WinProviderDirectory::MakeFieldSet(const std::set<std::string>& fields) {
  FieldSet set;
  for (int i = 0; i < kFieldCount; ++i)
    if (fields.count(kFields[i].name) != 0) set.set(i);
  return set;
}

ContentRow WinProviderDirectory::MakeRow(const std::string& container, const FindEntry& entry,
                                         const FieldSet& wanted) {
  // For an entry with a link target, the name and both path fields describe the target, while
  // GetContent still keys the row by the entry's own name.
  const std::string fullPath = entry.linkTarget.empty()
                                   ? (container == "/" ? "/" + entry.name : container + "/" + entry.name)
                                   : entry.linkTarget;
  ContentRow row;
  for (int i = 0; i < kFieldCount; ++i) {
    if (!wanted.test(i)) continue;
    const FieldInfo& field = kFields[i];
    FieldValue value;
    // An attribute field shows its text or an empty string, so for a hidden file "08" is "H" and
    // otherwise "".
    if (field.flag != 0) {
      value = std::string((entry.attributes & field.flag) != 0 ? field.flagText : "");
    } else {
      switch (i) {
        case kName:
          value = KWB::MakeStdString(KWB::PathInfo::GetLeafDisplayStringFromPath(KWB::MakeString(fullPath)));
          break;
        case kPath:
        case kDisplayPath:
          value = fullPath;
          break;
        // The field stays in the row with a default value, since every wanted field is emplaced
        // below.
        case kExtraPath:
          break;
        case kShortName:
          value = std::string();
          break;
        case kCreated:
          // The creation time is optional, and without one the text is empty.
          value = entry.created ? FormatFileTime(*entry.created) : std::string();
          break;
        case kAccessed:
          value = FormatFileTime(entry.lastAccess);
          break;
        case kWritten:
          value = FormatFileTime(entry.lastWrite);
          break;
        case kSize:
          value = ByteSize(entry.size);
          break;
        default:
          break;
      }
    }
    row.emplace(field.name, std::move(value));
  }
  return row;
}

// An invalid path, an unreadable folder, an abort and a folder with nothing to show all give the
// same empty content.
ProviderContent WinProviderDirectory::GetContent(const std::string& container,
                                                 const std::set<std::string>& fields,
                                                 ProviderRequest* request) const {
  ProviderContent content;
  if (!IsValidBrowsePath(container)) return content;
  const FieldSet wanted = MakeFieldSet(fields);
  const bool whole = ListFolder(container, request, [&](const FindEntry& entry) {
    if (!IsSkippedFindEntry(entry)) content[entry.name] = MakeRow(container, entry, wanted);
  });
  // Rows gathered before the walk broke off are dropped, so a partial listing is never returned.
  if (!whole) content.clear();
  return content;
}

ProviderContent WinProviderDirectory::GetContent(const std::string& container, const std::string& itemKey,
                                                 const std::set<std::string>& fields) const {
  ProviderContent content;
  // MakeItemPath checks only the container, so the item name needs its own test. Entries that the
  // full listing skips are not filtered out here.
  if (MakeItemPath(container, itemKey).empty() || !IsPlainItemName(itemKey)) return content;
  FindEntry entry;
  if (ReadFindEntry(container, itemKey, entry))
    content[itemKey] = MakeRow(container, entry, MakeFieldSet(fields));
  return content;
}

std::set<std::string> WinProviderDirectory::GetFieldList() const {
  std::set<std::string> names;
  for (const FieldInfo& field : kFields) names.insert(field.name);
  return names;
}

std::vector<std::string> WinProviderDirectory::GetDefaultFieldList() const { return {kNameField, "02"}; }

// The labels are returned as stored, key and default text together, without a language lookup.
std::map<std::string, std::string> WinProviderDirectory::GetFieldLabelList() const {
  std::map<std::string, std::string> labels;
  for (const FieldInfo& field : kFields) labels.emplace(field.name, field.label);
  return labels;
}

int WinProviderDirectory::CanProvideFor(const std::string& path) const {
  return IsValidBrowsePath(path) && KWB::PathInfo::IsDirectory(KWB::MakeString(path)) ? kScoreAnyFolder : 0;
}

std::string WinProviderDirectory::GetIdentification() const {
  return std::string(kIdentificationPrefix) + "WinProviderDirectory";
}

std::string WinProviderDirectory::GetUIString() const {
  return KWB::MakeStdString(
      KWB::GetLanguageString("$$$/Corvane/Libraries/QBF/WinDirectoryFileDirectoryUIString=File Directory"));
}

int WinProviderDirectory::GetMaximumThumbnailHeight(int requested) const { return std::min(requested, 16); }

Picture* WinProviderDirectory::GetThumbnail(const std::string& container, const std::string& itemKey,
                                            int width, int height, ProviderRequest* request) const {
  (void)request;
  // The icon is square and at most 16 pixels a side, so 64 by 12 gives 12 by 12. At these sizes
  // GetShellIconThumbnail always picks the small icon.
  const int side = std::min({width, height, 16});
  return GetShellIconThumbnail(container, itemKey, side, side);
}

}  // namespace QBF

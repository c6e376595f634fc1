/*
 * Lists the mounted volumes as the content of one special path, kVolumeListPath; any other
 * container gives nothing. Rows are keyed by mount point and built afresh from the shell's volume
 * list on every call, with no state kept between calls. Asking for a single volume builds the full
 * list and picks one row from it.
 */
#include "browsefeed/WinProviderVolume.h"

#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/StringUtils.h"
#include "shell/Volumes.h"

namespace QBF {
namespace {

// Each pair holds a field name and its label string, with the default text after the equals sign.
constexpr const char* kLabels[3][2] = {
    {"Name", "$$$/Corvane/Provider/WinVolume/Column/Name=Name"},
    {"Path", "$$$/Corvane/Provider/WinVolume/Column/Path=Path"},
    {"ExtraPath", "$$$/Corvane/Provider/WinVolume/Column/ExtraPath=Additional Path"},
};

std::string DriveTypeName(shell::DriveType type) {
  // Stands for any value that no case below matches, as the switch has no default.
  const char* key = "$$$/Corvane/QBF/WinProvider/DriveType/Error=error";
  switch (type) {
    case shell::DriveType::kUnknown:
      key = "$$$/Corvane/QBF/WinProvider/DriveType/Unknown=Unknown";
      break;
    case shell::DriveType::kInvalid:
      key = "$$$/Corvane/QBF/WinProvider/DriveType/Invalid=Invalid";
      break;
    case shell::DriveType::kRemovable:
      key = "$$$/Corvane/QBF/WinProvider/DriveType/Removable=Removable";
      break;
    case shell::DriveType::kFixed:
      key = "$$$/Corvane/QBF/WinProvider/DriveType/Fixed=Local Disk";
      break;
    case shell::DriveType::kRemote:
      key = "$$$/Corvane/QBF/WinProvider/DriveType/Remote=Network";
      break;
    case shell::DriveType::kCDROM:
      key = "$$$/Corvane/QBF/WinProvider/DriveType/CDROM=CD-ROM";
      break;
    case shell::DriveType::kRAMDisk:
      key = "$$$/Corvane/QBF/WinProvider/DriveType/RAMDisk=RAM Disk";
      break;
  }
  return KWB::MakeStdString(KWB::GetLanguageString(key));
}

// Builds the row for one volume with just the fields asked for; names it does not know are
// ignored.
ContentRow MakeRow(const shell::Volume& volume, const std::set<std::string>& fields) {
  ContentRow row;
  if (fields.count(kNameField) != 0) {
    // A share is named by where it comes from, a disk by its label or else
    // by its kind.
    std::string detail;
    // A remote volume shows its source even if it has a label. An unlabelled fixed disk mounted at
    // "/" becomes "/ (Local Disk)" with the default text.
    if (volume.type == shell::DriveType::kRemote)
      detail = volume.source;
    else
      detail = volume.label.empty() ? DriveTypeName(volume.type) : volume.label;
    row.emplace(kNameField, volume.mountPoint + " (" + detail + ")");
  }
  if (fields.count(kPathField) != 0) row.emplace(kPathField, volume.mountPoint);
  // The field is present but carries a default value, so a caller that asked for it still finds
  // its key.
  if (fields.count(kExtraPathField) != 0) row.emplace(kExtraPathField, FieldValue());
  return row;
}

}  // namespace

bool IsVolumeMounted(const std::string& root) { return shell::IsVolumeMountPoint(root); }

ProviderContent WinProviderVolume::GetContent(const std::string& container,
                                              const std::set<std::string>& fields,
                                              ProviderRequest* request) const {
  (void)request;
  ProviderContent content;
  if (container != kVolumeListPath) return content;
  // The mount point is the item key, so it is what the single-item GetContent expects. If two
  // volumes shared a mount point, the later one in the list would replace the earlier.
  for (const shell::Volume& volume : shell::ListVolumes())
    content[volume.mountPoint] = MakeRow(volume, fields);
  return content;
}

ProviderContent WinProviderVolume::GetContent(const std::string& container, const std::string& itemKey,
                                              const std::set<std::string>& fields) const {
  // The null request is fine because the listing does not use it. A wrong container or an unknown
  // mount point ends in empty content.
  ProviderContent all = GetContent(container, fields, nullptr);
  ProviderContent one;
  auto found = all.find(itemKey);
  if (found != all.end()) one.insert(*found);
  return one;
}

std::set<std::string> WinProviderVolume::GetFieldList() const {
  return {kNameField, kPathField, kExtraPathField};
}

std::vector<std::string> WinProviderVolume::GetDefaultFieldList() const { return {kNameField, kPathField}; }

std::map<std::string, std::string> WinProviderVolume::GetFieldLabelList() const {
  std::map<std::string, std::string> labels;
  for (const auto& label : kLabels) labels.emplace(label[0], label[1]);
  return labels;
}

// Only the exact list path scores; a folder path, even a volume's own mount point, gets 0 unless
// it equals that path.
int WinProviderVolume::CanProvideFor(const std::string& path) const {
  return path == kVolumeListPath ? kScoreExact : 0;
}

std::string WinProviderVolume::GetIdentification() const {
  return std::string(kIdentificationPrefix) + "WinProviderVolume";
}

std::string WinProviderVolume::GetUIString() const {
  return KWB::MakeStdString(KWB::GetLanguageString("$$$/Corvane/Libraries/QBF/WinVolumeUIString=Volume"));
}

}  // namespace QBF

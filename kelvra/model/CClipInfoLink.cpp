// Linking a media file to a clip as undo records of the current step.
#include <sys/stat.h>

#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/UndoRedoClipBackupXMP.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {

const ClipAtoms& A() { return ClipAtoms::Get(); }

constexpr std::size_t kPathUnits = 1024;

}  // namespace

void CClipInfo::UpdateFileSize(bool undo) {
  struct stat info {};
  if (::stat(yulcore::ToUTF8(GetMediaFilePath()).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size <= 0)
    return;
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (undo)
    ExecuteSetProp(qd::property::kTypeUInt64, A().fileSize, &size, sizeof size, false, false);
  else
    SetFileSize(size);
}

bool CClipInfo::LinkMedia(const std::u16string& chosen) {
  const std::u16string path = chosen.size() < kPathUnits ? chosen : chosen.substr(0, kPathUnits - 1);
  const std::size_t slash = path.find_last_of(u"/\\");
  // A path without a folder names no file the clip could keep.
  if (slash == std::u16string::npos || slash + 1 == path.size()) return false;
  const std::u16string folder = path.substr(0, slash);
  const std::u16string name = path.substr(slash + 1);
  ClipModelHost& host = GetClipModelHost();
  const CClipInfoPtr self = host.FindClipPtr(this);
  if (!self) return false;
  // The steps below change many properties: the metadata index is updated
  // once, after them.
  host.SuspendMetadataCache(true);
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->Execute(new UndoRedoClipBackupXMP(nullptr, self, path, true));
  const std::uint32_t absolute = 0;
  ExecuteSetProp(qd::property::kTypeUInt32, A().relativePath, &absolute, sizeof absolute, true, true);
  ExecuteSetProp(qd::property::kTypeWcString, A().importPath, folder.data(),
                 static_cast<std::int32_t>(folder.size() * sizeof(char16_t)), false, false);
  ExecuteSetProp(qd::property::kTypeWcString, A().fileName, name.data(),
                 static_cast<std::int32_t>(name.size() * sizeof(char16_t)), false, false);
  SetExtensionFromFileName(name, true);
  UpdateFileSize(true);
  // The media bin reads the new file's format; its report reaches the clip
  // through the application.
  host.RequestClipMediaInfo(self);
  UpdateStatus(true, false, false);
  ReadPropertiesFromXMP(0, true, true);
  host.SuspendMetadataCache(false);
  UpdateEditable(true);
  return true;
}

}  // namespace kelvra::ui

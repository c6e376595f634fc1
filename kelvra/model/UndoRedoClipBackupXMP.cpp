/*
 * Keeps the serialized XMP packet of a media file in memory and writes it back on Undo. The first
 * Do fills packet_ and later ones leave it alone, so the restore point stays the state before the
 * step. An empty packet_ means that there is nothing to restore.
 */
#include "model/UndoRedoClipBackupXMP.h"

#include <sys/stat.h>
#include <unistd.h>

#include "com/Result.h"
#include "framework/os/Sleep.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {

constexpr std::int32_t kFail = com::E_FAIL;
constexpr int kWriteAttempts = 50;

bool WritableFile(const std::u16string& path) {
  const std::string local = yulcore::ToUTF8(path);
  struct stat info {};
  // Folders and other non-regular files are refused even where access would allow writing.
  return ::stat(local.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(local.c_str(), W_OK) == 0;
}

}  // namespace

UndoRedoClipBackupXMP::UndoRedoClipBackupXMP(ClipModelHost* host, CClipInfoPtr clip, std::u16string mediaPath,
                                             bool reread)
    : UndoRedoClipEvent(host, std::move(clip)), mediaPath_(std::move(mediaPath)), reread_(reread) {}

std::int32_t UndoRedoClipBackupXMP::Do() {
  if (done_) {
    if (reread_) Host().RequestClipMediaInfo(clip_);
    return 0;
  }
  // Set before the read, so the packet is read from the file at most once.
  done_ = true;
  SXMPMeta xmp;
  SXMPFiles files;
  if (clip_->OpenMediaFileForXMP(mediaPath_, kXMPFiles_OpenForRead | kXMPFiles_OpenOnlyXMP, files) != 0)
    return kFail;
  bool found = false;
  try {
    // A file without metadata leaves nothing to restore.
    found = files.GetXMP(&xmp);
    if (found) xmp.SerializeToBuffer(&packet_, 0, 0, "", "", 0);
  } catch (...) {
    // `found` may already be true here, so the emptied packet is what makes Do fail.
    packet_.clear();
  }
  clip_->CloseXMPFile(0, files);
  return found && !packet_.empty() ? 0 : kFail;
}

std::int32_t UndoRedoClipBackupXMP::Undo() {
  ClipModelHost& host = Host();
  host.UnloadFileFromPlayer(mediaPath_);
  host.ReleaseMediaFile(mediaPath_);
  // Leaves before the retry loop when no write can succeed: 50 attempts with pauses of 100 ms
  // would hold up the undo for about 5 s.
  if (packet_.empty() || !WritableFile(mediaPath_)) return 0;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    bool written = false;
    try {
      SXMPMeta xmp(packet_.data(), static_cast<XMP_StringLen>(packet_.size()));
      SXMPFiles files;
      if (clip_->OpenMediaFileForXMP(mediaPath_, kXMPFiles_OpenForUpdate | kXMPFiles_OpenLimitedScanning,
                                     files) == 0) {
        written = clip_->PutXMPIntoFile(files, xmp) == 0;
        // The close stands first in the condition, so it runs even after a failed put, and a
        // failed close counts as not written.
        written = clip_->CloseXMPFile(0, files) == 0 && written;
      }
    } catch (...) {
      written = false;
    }
    if (written) break;
    // A reader may hold the file for a moment.
    qd::os::Sleep(100);
  }
  return 0;
}

}  // namespace kelvra::ui

/*
 * Renames a clip and its files as one reversible step. Do and Undo take the same path: cancel the
 * clip's media tasks, note the file paths under the present names, apply the other names, then
 * move the files from the noted paths to those the clip now reports. When the moves fail, the
 * names just applied are taken back.
 */
#include "model/UndoRedoClipRename.h"

#include <array>
#include <utility>

#include "KWBFoundation/File.h"
#include "com/Result.h"
#include "framework/os/FileSystem.h"
#include "model/StringUtility.h"

namespace kelvra::ui {

namespace {

constexpr std::int32_t kFail = com::E_FAIL;

// A negative flags value counts as absent; an empty path is answered without asking the file
// system.
bool Exists(const std::u16string& path) { return !path.empty() && qd::os::GetFileFlags(path.c_str()) >= 0; }

}  // namespace

UndoRedoClipRename::UndoRedoClipRename(ClipModelHost* host, CClipInfoPtr clip, std::u16string rootName,
                                       std::u16string clipName, std::u16string fileName,
                                       std::int32_t fileCounter)
    : UndoRedoClipEvent(host, std::move(clip)),
      new_{std::move(rootName), std::move(clipName), std::move(fileName), fileCounter} {}

UndoRedoClipRename::Names UndoRedoClipRename::CurrentNames() const {
  return {clip_->GetRootName(), clip_->GetClipName(), clip_->GetFileName(), clip_->GetFileCounter()};
}

UndoRedoClipRename::Files UndoRedoClipRename::CurrentFiles() const {
  Files files{clip_->GetMediaFilePath(), {}, clip_->GetClipInfoFilePath()};
  // For other clips the sidecar path stays empty, and MoveFiles skips it.
  if (clip_->HasForeignFileFormat()) {
    files.sidecar = files.media;
    utility::SetFileExtension(files.sidecar, u".xmp");
  }
  return files;
}

void UndoRedoClipRename::ApplyNames(const Names& names) {
  if (clip_->IsPlaceholder()) {
    clip_->SetFileCounter(names.fileCounter);
    clip_->SetRootName(names.rootName);
    clip_->SetClipName(names.clipName);
  }
  clip_->SetFileName(names.fileName);
  clip_->SetExtensionFromFileName(names.fileName, false);
}

bool UndoRedoClipRename::MoveFiles(const Files& from, const Files& to) {
  const std::array<std::pair<const std::u16string*, const std::u16string*>, 3> moves = {
      {{&from.media, &to.media}, {&from.sidecar, &to.sidecar}, {&from.info, &to.info}}};
  // On failure this is the index of the move that failed, so the loop that goes back starts with
  // the one before it.
  std::size_t done = 0;
  bool ok = true;
  for (; done < moves.size(); ++done) {
    const auto& [source, target] = moves[done];
    if (*source == *target || !Exists(*source)) continue;
    // Another file under the new name is never replaced.
    if (target->empty() || !KWB::File::Move(*source, *target)) {
      ok = false;
      break;
    }
  }
  if (ok) return true;
  while (done-- > 0) {
    const auto& [source, target] = moves[done];
    if (*source != *target && Exists(*target)) KWB::File::Move(*target, *source);
  }
  return false;
}

std::int32_t UndoRedoClipRename::Do() {
  // A redo skips this and keeps the names from before the first rename.
  if (!done_) old_ = CurrentNames();
  ClipModelHost& host = Host();
  host.CancelClipMediaTasks(clip_);
  // The paths follow the clip's names, so they must be read before ApplyNames changes those.
  const Files before = CurrentFiles();
  ApplyNames(new_);
  if (!MoveFiles(before, CurrentFiles())) {
    ApplyNames(old_);
    return kFail;
  }
  host.RequestClipMediaInfo(clip_);
  clip_->CommitChanges(false);
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipRename::Undo() {
  if (!done_) return 0;
  ClipModelHost& host = Host();
  host.CancelClipMediaTasks(clip_);
  const Files renamed = CurrentFiles();
  ApplyNames(old_);
  // A name taken meanwhile keeps the files where they are, under the names
  // the clip had: the clip must find its media.
  if (!MoveFiles(renamed, CurrentFiles())) ApplyNames(new_);
  host.RequestClipMediaInfo(clip_);
  clip_->CommitChanges(false);
  return 0;
}

}  // namespace kelvra::ui

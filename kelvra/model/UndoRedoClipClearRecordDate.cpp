/*
 * Sets the clip's status to Placeholder and commits it, keeping the earlier status for Undo.
 */
#include "model/UndoRedoClipClearRecordDate.h"

#include <utility>

#include "model/ClipStatus.h"

namespace kelvra::ui {

UndoRedoClipClearRecordDate::UndoRedoClipClearRecordDate(ClipModelHost* host, CClipInfoPtr clip)
    : UndoRedoClipRecordDate(host, std::move(clip)) {}

std::int32_t UndoRedoClipClearRecordDate::Do() {
  if (!clip_) return CClipInfo::kFail;
  // Taken before the first clearing only, so a redo does not replace the status that Undo gives
  // back.
  if (!done_) oldStatus_ = clip_->GetStatus();
  ApplyStatus(Placeholder);
  Commit();
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipClearRecordDate::Undo() {
  if (!done_) return 0;
  ApplyStatus(oldStatus_);
  Commit();
  return 0;
}

}  // namespace kelvra::ui

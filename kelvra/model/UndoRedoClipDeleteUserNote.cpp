/*
 * Takes a marker off the clip and keeps its full record, not only start and text, for Undo. Do
 * looks the marker up afresh on a redo too, so it saves the marker as it stands then.
 */
#include "model/UndoRedoClipDeleteUserNote.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipDeleteUserNote::UndoRedoClipDeleteUserNote(ClipModelHost* host, CClipInfoPtr clip,
                                                       std::int64_t start, std::u16string text)
    : UndoRedoClipUserNote(host, std::move(clip), start, std::move(text)) {}

std::int32_t UndoRedoClipDeleteUserNote::Do() {
  if (!clip_ || !clip_->FindUserDefectRecord(start_, marker_)) return CClipInfo::kFail;
  // The marker as it stands, so that undo brings back what was removed.
  text_ = DefectText(marker_);
  clip_->RemoveUserDefectAt(start_, qd::ctrl::AlertUserNote, true);
  Announce();
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipDeleteUserNote::Undo() {
  // Without a successful Do, marker_ holds no removed marker to put back.
  if (!clip_ || !done_) return 0;
  clip_->AddUserDefectRecord(marker_);
  Announce();
  return 0;
}

}  // namespace kelvra::ui

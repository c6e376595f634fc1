/*
 * Adds a note through the clip and announces the change. The start time is what Undo finds the
 * marker by, so done_ keeps it from removing a marker that made Do refuse.
 */
#include "model/UndoRedoClipAddUserNote.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipAddUserNote::UndoRedoClipAddUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t start,
                                                 std::u16string text)
    : UndoRedoClipUserNote(host, std::move(clip), start, std::move(text)) {}

std::int32_t UndoRedoClipAddUserNote::Do() {
  std::u16string existing;
  if (!clip_ || clip_->FindUserDefectAt(start_, existing)) return CClipInfo::kFail;
  clip_->AddUserDefect(start_, text_);
  Announce();
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipAddUserNote::Undo() {
  if (!clip_ || !done_) return 0;
  clip_->RemoveUserDefectAt(start_, qd::ctrl::AlertUserNote, true);
  Announce();
  return 0;
}

}  // namespace kelvra::ui

/*
 * Moves a clip's marker and moves it back through one shared path: Do runs Move from the start
 * time to the new one, and Undo runs it with the two swapped.
 */
#include "model/UndoRedoClipMoveUserNote.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipMoveUserNote::UndoRedoClipMoveUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t from,
                                                   std::int64_t to, bool ripple)
    : UndoRedoClipUserNote(host, std::move(clip), from, u""), to_(to), ripple_(ripple) {}

bool UndoRedoClipMoveUserNote::Move(std::int64_t from, std::int64_t to) {
  if (!clip_) return false;
  // With ripple, a move from 100 to 130 shifts by +30 starting at 100, and its undo by -30
  // starting at 130.
  const bool moved = ripple_ ? clip_->ShiftUserDefects(to - from, clip_->GetDuration(), from, false)
                             : clip_->MoveUserDefect(from, to);
  if (!moved) return false;
  Announce();
  return true;
}

std::int32_t UndoRedoClipMoveUserNote::Do() {
  if (!Move(start_, to_)) return CClipInfo::kFail;
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipMoveUserNote::Undo() {
  if (done_) Move(to_, start_);
  return 0;
}

}  // namespace kelvra::ui

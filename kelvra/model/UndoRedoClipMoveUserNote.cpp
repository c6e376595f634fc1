#include "model/UndoRedoClipMoveUserNote.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipMoveUserNote::UndoRedoClipMoveUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t from,
                                                   std::int64_t to, bool ripple)
    : host_(host), clip_(std::move(clip)), from_(from), to_(to), ripple_(ripple) {}

bool UndoRedoClipMoveUserNote::Move(std::int64_t from, std::int64_t to) {
  if (!clip_) return false;
  const bool moved = ripple_ ? clip_->ShiftUserDefects(to - from, clip_->GetDuration(), from, false)
                             : clip_->MoveUserDefect(from, to);
  if (!moved) return false;
  Host().NotifyCommentMarkersChanged(clip_);
  Host().UpdateClipInMetadataCache(clip_);
  return true;
}

std::int32_t UndoRedoClipMoveUserNote::Do() { return Move(from_, to_) ? 0 : CClipInfo::kFail; }

std::int32_t UndoRedoClipMoveUserNote::Undo() {
  Move(to_, from_);
  return 0;
}

}  // namespace kelvra::ui

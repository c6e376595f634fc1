/*
 * Swaps the text of the marker at a fixed start time: Do saves the text it finds and writes the
 * new one, and Undo writes the saved text through the same SetNote.
 */
#include "model/UndoRedoClipUpdateUserNote.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipUpdateUserNote::UndoRedoClipUpdateUserNote(ClipModelHost* host, CClipInfoPtr clip,
                                                       std::int64_t start, std::u16string text)
    : UndoRedoClipUserNote(host, std::move(clip), start, std::move(text)) {}

bool UndoRedoClipUpdateUserNote::SetNote(const std::u16string& text) {
  if (!clip_ || !clip_->UpdateUserDefectText(start_, text)) return false;
  Announce();
  return true;
}

std::int32_t UndoRedoClipUpdateUserNote::Do() {
  if (!clip_) return CClipInfo::kFail;
  // Redo skips the lookup, so oldText_ keeps the note from before the first edit.
  if (!done_ && !clip_->FindUserDefectAt(start_, oldText_)) return CClipInfo::kFail;
  if (!SetNote(text_)) return CClipInfo::kFail;
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipUpdateUserNote::Undo() {
  if (done_) SetNote(oldText_);
  return 0;
}

}  // namespace kelvra::ui

#include "model/UndoRedoClipDeleteUserNote.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipDeleteUserNote::UndoRedoClipDeleteUserNote(ClipModelHost* host, CClipInfoPtr clip,
                                                       std::int64_t start, std::u16string text)
    : UndoRedoClipUserNote(host, std::move(clip), start, std::move(text)) {}

std::int32_t UndoRedoClipDeleteUserNote::Do() {
  std::u16string note;
  if (!clip_ || !clip_->FindUserDefectAt(start_, note)) return CClipInfo::kFail;
  // The note as it stands, so that undo brings back what was removed.
  text_ = note;
  clip_->RemoveUserDefectAt(start_, qd::ctrl::AlertUserNote, true);
  Announce();
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipDeleteUserNote::Undo() {
  if (!clip_ || !done_) return 0;
  clip_->AddUserDefect(start_, text_);
  Announce();
  return 0;
}

}  // namespace kelvra::ui

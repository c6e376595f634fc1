#pragma once

#include <cstdint>

#include "model/UndoRedoClipUserNote.h"

namespace kelvra::ui {

// Moves a clip's comment marker from one start time to another (or, with
// the ripple flag, shifts every marker from the old time on by the
// difference, within the clip); undoing moves it back. The clip listeners
// and the metadata index hear of each change that took place.
class UndoRedoClipMoveUserNote : public UndoRedoClipUserNote {
 public:
  // A null `host` stands for the registered application.
  UndoRedoClipMoveUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t from, std::int64_t to,
                           bool ripple);

  // kFail when no marker starts at the old time.
  std::int32_t Do() override;
  std::int32_t Undo() override;

 private:
  bool Move(std::int64_t from, std::int64_t to);

  std::int64_t to_;
  bool ripple_;
};

}  // namespace kelvra::ui

#pragma once

#include <cstdint>
#include <string>

#include "model/UndoRedoClipUserNote.h"

namespace kelvra::ui {

// Gives the comment marker that starts at a time a new note; undoing gives
// it back the note it had. The clip listeners and the metadata index hear of
// each change that took place.
class UndoRedoClipUpdateUserNote : public UndoRedoClipUserNote {
 public:
  UndoRedoClipUpdateUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t start, std::u16string text);

  // kFail when no marker starts there (the step goes on without the record).
  std::int32_t Do() override;
  std::int32_t Undo() override;

 private:
  bool SetNote(const std::u16string& text);
};

}  // namespace kelvra::ui

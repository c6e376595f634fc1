#pragma once

#include <cstdint>
#include <string>

#include "model/UndoRedoClipUserNote.h"

namespace kelvra::ui {

// Adds a comment marker (a user note one frame long) to a clip; undoing
// removes the marker that starts at that time. Both tell the clip listeners
// at once and queue the clip for the metadata index.
class UndoRedoClipAddUserNote : public UndoRedoClipUserNote {
 public:
  // A null `host` stands for the registered application.
  UndoRedoClipAddUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t start, std::u16string text);

  // Fails (kFail), adding nothing, when a marker already starts there: undoing
  // would otherwise take that marker away.
  std::int32_t Do() override;
  std::int32_t Undo() override;
};

}  // namespace kelvra::ui

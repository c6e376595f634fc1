#pragma once

#include <cstdint>

#include "model/UndoRedoClipRecordDate.h"

namespace kelvra::ui {

// Timestamps a placeholder: its creation time becomes the moment of the first
// run (redo gives it that same moment again) and its status 7. Undoing gives
// back the status and creation time it had; a clip that had no creation time
// loses the one the timestamp wrote into its XMP too.
class UndoRedoClipUpdateRecordDate : public UndoRedoClipRecordDate {
 public:
  UndoRedoClipUpdateRecordDate(ClipModelHost* host, CClipInfoPtr clip);

  std::int32_t Do() override;
  std::int32_t Undo() override;
};

}  // namespace kelvra::ui

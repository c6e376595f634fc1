#pragma once

#include <cstdint>

#include "model/UndoRedoClipRecordDate.h"

namespace kelvra::ui {

// Clears a placeholder's timestamp: its status becomes 1, its creation time
// stays. Undoing gives back the status it had.
class UndoRedoClipClearRecordDate : public UndoRedoClipRecordDate {
 public:
  UndoRedoClipClearRecordDate(ClipModelHost* host, CClipInfoPtr clip);

  std::int32_t Do() override;
  std::int32_t Undo() override;
};

}  // namespace kelvra::ui

#pragma once

#include "model/UndoRedoClipEvent.h"

namespace kelvra::ui {

// Removes a clip from the project, keeping the Project panel position its
// row comes back to; undo adds it again.
class UndoRedoClipDelete : public UndoRedoClipEvent {
 public:
  UndoRedoClipDelete(ClipModelHost* host, CClipInfoPtr clip);

  std::int32_t Do() override;
  std::int32_t Undo() override;
};

}  // namespace kelvra::ui

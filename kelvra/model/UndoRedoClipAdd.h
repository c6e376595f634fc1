#pragma once

#include "model/UndoRedoClipEvent.h"

namespace kelvra::ui {

// Adds a clip to the project (bin, project file, Project panel row after
// `position`); undo removes it again. A clip that counts for the
// application's clip-add counter moves it up on Do and down on Undo.
class UndoRedoClipAdd : public UndoRedoClipEvent {
 public:
  UndoRedoClipAdd(ClipModelHost* host, CClipInfoPtr clip, std::int32_t position);

  std::int32_t Do() override;
  std::int32_t Undo() override;
};

}  // namespace kelvra::ui

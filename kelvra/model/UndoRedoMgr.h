#pragma once

#include "model/UndoRedoable.h"

namespace kelvra::ui {

// The one undo manager of the process: every user-visible edit of the
// project runs through it.
class UndoRedoMgr : public UndoRedoable {
 public:
  ~UndoRedoMgr() override;

  // The instance, created on the first call (UI thread only).
  static UndoRedoMgr* Get();
  // Deletes the instance; a later Get creates a new one.
  static void Destroy();
};

}  // namespace kelvra::ui

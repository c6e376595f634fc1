#include "model/UndoRedoGroup.h"

namespace kelvra::ui {

UndoRedoGroup::~UndoRedoGroup() {
  for (UndoRedoable::UndoRedoItem* item : items_) item->Release();
}

}  // namespace kelvra::ui

/*
 * Gives back the group's reference to an item when the item is dropped or the group destroyed.
 */
#include "model/UndoRedoGroup.h"

namespace kelvra::ui {

UndoRedoGroup::~UndoRedoGroup() {
  for (UndoRedoable::UndoRedoItem* item : items_) item->Release();
}

void UndoRedoGroup::DropLast() {
  if (items_.empty()) return;
  items_.back()->Release();
  items_.pop_back();
}

}  // namespace kelvra::ui

#pragma once

#include <string>
#include <vector>

#include "model/UndoRedoable.h"

namespace kelvra::ui {

// One step of the undo history: its items in the order they ran (one
// reference each) and its label.
class UndoRedoGroup {
 public:
  explicit UndoRedoGroup(std::u16string label) : label_(std::move(label)) {}
  ~UndoRedoGroup();
  UndoRedoGroup(const UndoRedoGroup&) = delete;
  UndoRedoGroup& operator=(const UndoRedoGroup&) = delete;

  void Append(UndoRedoable::UndoRedoItem* item) { items_.push_back(item); }
  bool Empty() const { return items_.empty(); }
  // Releases and removes the last item.
  void DropLast();
  const std::vector<UndoRedoable::UndoRedoItem*>& Items() const { return items_; }
  const std::u16string& Label() const { return label_; }

 private:
  std::vector<UndoRedoable::UndoRedoItem*> items_;
  std::u16string label_;
};

}  // namespace kelvra::ui

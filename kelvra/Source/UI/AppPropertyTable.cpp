/*
 * Files each entry under its row; one arriving out of turn clears inOrder_ for good.
 */
#include "Source/UI/AppPropertyTable.h"

namespace kelvra::ui {

void AppPropertyTable::Add(std::size_t row, Entry* entry) {
  if (row != count_ || row >= entries_.size()) {
    inOrder_ = false;
    if (row >= entries_.size()) return;
  }
  if (entries_[row] == nullptr) ++count_;
  entries_[row] = entry;
}

}  // namespace kelvra::ui

#include "model/UndoRedoable.h"

#include <algorithm>

#include "model/UndoRedoGroup.h"

UndoRedoable::UndoRedoable() = default;

UndoRedoable::~UndoRedoable() {
  ClearRedo();
  ClearUndo();
}

std::int32_t UndoRedoable::SafeDo(UndoRedoItem* item) {
  try {
    return item->Do();
  } catch (...) {
    return -1;
  }
}

void UndoRedoable::SafeUndo(UndoRedoItem* item) {
  try {
    item->Undo();
  } catch (...) {
    // An item that cannot revert must not keep the others from reverting.
  }
}

void UndoRedoable::Touch(std::vector<UndoRedoable*>& owners, UndoRedoable* owner) {
  if (std::find(owners.begin(), owners.end(), owner) != owners.end()) return;
  owners.push_back(owner);
  owner->BeginChanges();
}

void UndoRedoable::EndAll(std::vector<UndoRedoable*>& owners) {
  for (auto it = owners.rbegin(); it != owners.rend(); ++it) (*it)->EndChanges();
  owners.clear();
}

void UndoRedoable::BeginUndoGroup(std::u16string_view label) {
  if (!recording_) return;
  if (!open_) open_ = std::make_unique<kelvra::ui::UndoRedoGroup>(std::u16string(label.substr(0, kMaxLabel)));
  ++nesting_;
}

void UndoRedoable::Execute(UndoRedoItem* item) {
  if (item->owner == nullptr) item->owner = this;
  if (!recording_ || !open_) {
    // Performed but part of no step: no group is open, or an item of the
    // stack itself is running.
    SafeDo(item);
    item->Release();
    return;
  }
  recording_ = false;
  Touch(touched_, item->owner);
  if (SafeDo(item) < 0) {
    UndoRedoable* owner = item->owner;
    touched_.erase(std::remove(touched_.begin(), touched_.end(), owner), touched_.end());
    owner->EndChanges();
    item->Release();
    recording_ = true;
    return;
  }
  open_->Append(item);
  recording_ = true;
}

void UndoRedoable::EndUndoGroup() {
  if (!recording_ || nesting_ == 0) return;
  if (--nesting_ != 0) return;
  if (open_->Empty()) {
    open_.reset();  // nothing recorded: no step, and the redo history stays
    // Items that ran and were reverted (RevertTo) began changes too.
    nesting_ = 1;
    EndAll(touched_);
    nesting_ = 0;
    return;
  }
  undo_.push_back(std::move(open_));
  Trim();
  ClearRedo();
  nesting_ = 1;
  EndAll(touched_);
  nesting_ = 0;
}

std::size_t UndoRedoable::GetOpenItemCount() const { return open_ ? open_->Items().size() : 0; }

void UndoRedoable::RevertTo(std::size_t mark) {
  if (!open_ || !recording_) return;
  recording_ = false;
  while (open_->Items().size() > mark) {
    UndoRedoItem* item = open_->Items().back();
    Touch(touched_, item->owner);
    SafeUndo(item);
    open_->DropLast();
  }
  recording_ = true;
}

void UndoRedoable::Undo() {
  if (undo_.empty()) return;
  std::vector<UndoRedoable*> owners;
  recording_ = false;
  GroupPtr group = std::move(undo_.back());
  undo_.pop_back();
  const auto& items = group->Items();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    Touch(owners, (*it)->owner);
    SafeUndo(*it);
  }
  EndAll(owners);
  redo_.push_back(std::move(group));
  recording_ = true;
}

void UndoRedoable::Redo() {
  if (redo_.empty()) return;
  std::vector<UndoRedoable*> owners;
  recording_ = false;
  const auto& items = redo_.back()->Items();
  std::size_t done = 0;
  for (; done < items.size(); ++done) {
    Touch(owners, items[done]->owner);
    if (SafeDo(items[done]) < 0) break;
  }
  if (done < items.size()) {
    // A step is redone whole or not at all: the items already redone are
    // reverted, latest first, and the step stays on the redo history, so a
    // later Undo never reverts items that were not redone.
    while (done > 0) SafeUndo(items[--done]);
  } else {
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
  }
  EndAll(owners);
  recording_ = true;
}

const char16_t* UndoRedoable::GetUndoLabel() const {
  return undo_.empty() ? u"" : undo_.back()->Label().c_str();
}

const char16_t* UndoRedoable::GetRedoLabel() const {
  return redo_.empty() ? u"" : redo_.back()->Label().c_str();
}

void UndoRedoable::ClearUndo() {
  undo_.clear();
  open_.reset();
  touched_.clear();
  nesting_ = 0;
  recording_ = true;
}

void UndoRedoable::ClearRedo() { redo_.clear(); }

void UndoRedoable::SetUndoLimit(std::uint32_t count) {
  limit_ = count;
  Trim();
}

void UndoRedoable::Trim() {
  while (undo_.size() > limit_) undo_.pop_front();
}

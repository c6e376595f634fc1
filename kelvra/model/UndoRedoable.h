#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/property/RefCounted.h"

namespace kelvra::ui {
class UndoRedoGroup;
}

// An undo stack: edits run their items inside labelled groups, each closed
// group becomes one step that Undo reverts and Redo performs again. Used on
// the UI thread only. Items run while the stack itself runs items (inside
// Execute, Undo and Redo) are performed but not recorded, so undoing and
// redoing never create steps.
class UndoRedoable {
 public:
  // One undoable action. Created with one reference, which the creator hands
  // to Execute and does not release itself.
  class UndoRedoItem : public qd::RefCounted {
   public:
    UndoRedoItem() : qd::RefCounted(1) {}
    // Performs the action, and again on redo; negative for failure.
    virtual std::int32_t Do() = 0;
    // Reverts the action; the result is not looked at.
    virtual std::int32_t Undo() = 0;

    // The undoable that first executed the item (not a counted reference).
    UndoRedoable* owner = nullptr;
  };

  // Labels keep at most this many characters.
  static constexpr std::size_t kMaxLabel = 1023;

  UndoRedoable();
  virtual ~UndoRedoable();
  UndoRedoable(const UndoRedoable&) = delete;
  UndoRedoable& operator=(const UndoRedoable&) = delete;

  // Hooks around the changes of one operation.
  virtual void BeginChanges() {}
  virtual void EndChanges() {}

  // Opens a group, or nests into the open one (whose label then names the step).
  void BeginUndoGroup(std::u16string_view label);
  // Runs the item and records it in the open group; takes over the caller's reference.
  void Execute(UndoRedoItem* item);
  // Closes one level; the outermost commits the group, or drops it when it
  // recorded nothing. An unmatched call does nothing.
  void EndUndoGroup();

  // The number of items the open group holds (0 without one): a mark for
  // RevertTo.
  std::size_t GetOpenItemCount() const;
  // Reverts, latest first, the items the open group recorded after `mark`
  // and drops them, so that an edit that cannot finish leaves nothing of
  // itself behind. Does nothing without an open group.
  void RevertTo(std::size_t mark);

  void Undo();
  void Redo();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // Labels of the steps Undo and Redo would take ("" when none); valid until
  // the history changes.
  const char16_t* GetUndoLabel() const;
  const char16_t* GetRedoLabel() const;

  void ClearUndo();
  void ClearRedo();
  // Keeps at most `count` steps in the undo history, dropping the oldest.
  void SetUndoLimit(std::uint32_t count);

 private:
  using GroupPtr = std::unique_ptr<kelvra::ui::UndoRedoGroup>;

  // Runs an item's Do; a thrown exception counts as a failure.
  static std::int32_t SafeDo(UndoRedoItem* item);
  static void SafeUndo(UndoRedoItem* item);
  static void Touch(std::vector<UndoRedoable*>& owners, UndoRedoable* owner);
  static void EndAll(std::vector<UndoRedoable*>& owners);
  void Trim();

  std::vector<UndoRedoable*> touched_;
  std::uint32_t limit_ = 0xFFFFFFFFu;
  std::int32_t nesting_ = 0;
  GroupPtr open_;
  std::list<GroupPtr> undo_;
  std::list<GroupPtr> redo_;
  bool recording_ = true;
};

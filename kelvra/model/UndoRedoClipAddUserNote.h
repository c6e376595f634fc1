#pragma once

#include <cstdint>
#include <string>

#include "model/CClipInfo.h"
#include "model/ClipModelHost.h"
#include "model/UndoRedoable.h"

namespace kelvra::ui {

// Adds a comment marker (a user note one frame long) to a clip; undoing
// removes the marker that starts at that time. Both tell the clip listeners
// at once and queue the clip for the metadata index.
class UndoRedoClipAddUserNote : public UndoRedoable::UndoRedoItem {
 public:
  // A null `host` stands for the registered application.
  UndoRedoClipAddUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t start, std::u16string text);

  // Fails (kFail), adding nothing, when a marker already starts there: undoing
  // would otherwise take that marker away.
  std::int32_t Do() override;
  std::int32_t Undo() override;

 private:
  ClipModelHost& Host() const { return host_ != nullptr ? *host_ : GetClipModelHost(); }
  void Announce();

  ClipModelHost* host_;
  CClipInfoPtr clip_;
  std::int64_t start_;
  std::u16string text_;
};

}  // namespace kelvra::ui

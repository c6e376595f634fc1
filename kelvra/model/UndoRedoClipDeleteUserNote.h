#pragma once

#include <cstdint>
#include <string>

#include "model/UndoRedoClipUserNote.h"
#include "picture/AnalyzerDefect.h"

namespace kelvra::ui {

// Removes the comment marker that starts at a time; undoing adds it again
// whole: its end, kind, intensity and note as they were. Both tell the clip listeners at once and queue the
// clip for the metadata index.
class UndoRedoClipDeleteUserNote : public UndoRedoClipUserNote {
 public:
  // `text` is the note as the caller knows it; the record keeps the note the
  // marker holds when it is removed.
  UndoRedoClipDeleteUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t start, std::u16string text);

  // kFail when no marker starts there: undoing would otherwise add a marker
  // that never was.
  std::int32_t Do() override;
  std::int32_t Undo() override;

 private:
  qd::ctrl::AnalyzerDefect marker_;
};

}  // namespace kelvra::ui

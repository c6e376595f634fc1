#pragma once

#include <cstdint>
#include <string>

#include "model/UndoRedoClipEvent.h"

namespace kelvra::ui {

// The base of the comment-marker records: the start time of the marker a
// record edits, the note it had before the edit and the note the edit gives
// it. Do fails and Undo does nothing here.
class UndoRedoClipUserNote : public UndoRedoClipEvent {
 public:
  // A null `host` stands for the registered application.
  UndoRedoClipUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t start, std::u16string text);

 protected:
  // The clip listeners hear of the change at once; the clip is queued for the
  // metadata index.
  void Announce();

  std::int64_t start_;
  std::u16string oldText_;
  std::u16string text_;
};

}  // namespace kelvra::ui

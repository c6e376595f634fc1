#include "model/UndoRedoClipDelete.h"

namespace kelvra::ui {

UndoRedoClipDelete::UndoRedoClipDelete(ClipModelHost* host, CClipInfoPtr clip)
    : UndoRedoClipEvent(host, std::move(clip)) {}

std::int32_t UndoRedoClipDelete::Do() {
  ClipModelHost& host = Host();
  if (host.HasProjectPanel()) {
    // The row comes back after the one above it.
    position_ = host.FindClipRow(clip_);
    if (position_ > -1) --position_;
  }
  RemoveFromProject();
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipDelete::Undo() { return AddToProject(); }

}  // namespace kelvra::ui

/*
 * Wraps the base class's add and remove steps and keeps the host's clip-add counter in step with
 * them.
 */
#include "model/UndoRedoClipAdd.h"

namespace kelvra::ui {

UndoRedoClipAdd::UndoRedoClipAdd(ClipModelHost* host, CClipInfoPtr clip, std::int32_t position)
    : UndoRedoClipEvent(host, std::move(clip)) {
  position_ = position;
}

std::int32_t UndoRedoClipAdd::Do() {
  AddToProject();
  ClipModelHost& host = Host();
  if (host.AffectsClipAddCounter(clip_)) host.SetClipAddCounter(host.GetClipAddCounter() + 1);
  // Set after AddToProject, which takes done_ as the sign of a replay and only then requests the
  // media information.
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipAdd::Undo() {
  RemoveFromProject();
  ClipModelHost& host = Host();
  if (host.AffectsClipAddCounter(clip_)) host.SetClipAddCounter(host.GetClipAddCounter() - 1);
  return 0;
}

}  // namespace kelvra::ui

#pragma once

#include <cstdint>

#include "model/UndoRedoClipEvent.h"
#include "xmp/XMP.h"

namespace kelvra::ui {

// The base of the records that timestamp a placeholder or clear its
// timestamp: the clip's status and creation time before the edit and the
// creation time the edit gave it. Do fails and Undo does nothing here.
class UndoRedoClipRecordDate : public UndoRedoClipEvent {
 public:
  // A null `host` stands for the registered application.
  UndoRedoClipRecordDate(ClipModelHost* host, CClipInfoPtr clip);

 protected:
  // Sets the status without an undo record of its own.
  void ApplyStatus(std::uint32_t status);
  // Rebuilds and stores the clip's XMP and queues the clip for the
  // metadata index.
  void Commit();

  XMP_DateTime oldCreationTime_{};
  XMP_DateTime newCreationTime_{};
  std::uint32_t oldStatus_ = 0;
};

}  // namespace kelvra::ui

#pragma once

#include <string>

#include "model/UndoRedoClipEvent.h"

namespace kelvra::ui {

// A restore point of the XMP packet inside a media file, for a step whose
// other records change that file's metadata (a link to another file reads
// and may rewrite it). The first Do reads the packet (and fails, so the undo
// manager drops the record, when the file holds none); a redo reads the
// clip's media information again when asked to; Undo writes the packet back
// into the file once the player and the media bin let go of it.
class UndoRedoClipBackupXMP : public UndoRedoClipEvent {
 public:
  UndoRedoClipBackupXMP(ClipModelHost* host, CClipInfoPtr clip, std::u16string mediaPath, bool reread);

  std::int32_t Do() override;
  std::int32_t Undo() override;

  const std::string& GetBackupPacket() const { return packet_; }

 private:
  std::u16string mediaPath_;
  std::string packet_;
  bool reread_;
};

}  // namespace kelvra::ui

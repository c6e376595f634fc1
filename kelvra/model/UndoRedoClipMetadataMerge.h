#pragma once

#include <cstdint>
#include <string>

#include "model/UndoRedoClipEvent.h"

namespace kelvra::ui {

// Merges an XMP packet into a clip (the packet's values replace the clip's
// own). The first run keeps the clip's packet before and after the merge;
// redo and undo set the one or the other again, re-reading the clip's
// properties from it.
class UndoRedoClipMetadataMerge : public UndoRedoClipEvent {
 public:
  // A null `host` stands for the registered application.
  UndoRedoClipMetadataMerge(ClipModelHost* host, CClipInfoPtr clip, std::string packet);

  std::int32_t Do() override;
  std::int32_t Undo() override;

 private:
  void SetPacket(const std::string& packet);

  std::string before_;
  std::string after_;
  std::string packet_;
};

}  // namespace kelvra::ui

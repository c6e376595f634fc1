#pragma once

#include <cstdint>
#include <string>

#include "model/UndoRedoClipEvent.h"

namespace kelvra::ui {

// Renames a clip together with its files: the media file, its ".xmp"
// sidecar (imported formats) and its clip-info file. A placeholder takes
// the new root name, clip name and file counter too. The files never
// replace others: when a target name is taken or a move fails, the moves
// made so far go back, the clip keeps its names and the record fails (the
// undo manager drops it). Undo moves the files back and restores the names.
class UndoRedoClipRename : public UndoRedoClipEvent {
 public:
  UndoRedoClipRename(ClipModelHost* host, CClipInfoPtr clip, std::u16string rootName, std::u16string clipName,
                     std::u16string fileName, std::int32_t fileCounter);

  std::int32_t Do() override;
  std::int32_t Undo() override;

 private:
  struct Names {
    std::u16string rootName, clipName, fileName;
    std::int32_t fileCounter = 0;
  };
  // The clip's files under its current names.
  struct Files {
    std::u16string media, sidecar, info;
  };
  Names CurrentNames() const;
  Files CurrentFiles() const;
  void ApplyNames(const Names& names);
  // Moves each file of `from` that exists to its place in `to`; all or none.
  static bool MoveFiles(const Files& from, const Files& to);

  Names old_;
  Names new_;
};

}  // namespace kelvra::ui

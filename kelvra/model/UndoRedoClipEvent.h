#pragma once

#include <cstdint>
#include <string>

#include "model/CClipInfo.h"
#include "model/ClipModelHost.h"
#include "model/UndoRedoable.h"

namespace kelvra::ui {

// The base of the clip-level undo records: the clip an edit changes, the
// application it belongs to, and what adding a clip to the project and
// taking it out again share (its media moves into the project's
// "Deleted Clips" folder while the removal may be undone, and back).
// Do fails and Undo does nothing here; the records below say what they do.
class UndoRedoClipEvent : public UndoRedoable::UndoRedoItem {
 public:
  // A null `host` stands for the registered application.
  UndoRedoClipEvent(ClipModelHost* host, CClipInfoPtr clip);
  ~UndoRedoClipEvent() override;

  std::int32_t Do() override;
  std::int32_t Undo() override;

  const CClipInfoPtr& GetClip() const { return clip_; }
  std::int32_t GetPosition() const { return position_; }
  bool IsDone() const { return done_; }

  // The folder that receives removed clips' media.
  static constexpr char16_t kDeletedClipsFolder[] = u"Deleted Clips";

 protected:
  ClipModelHost& Host() const { return host_ != nullptr ? *host_ : GetClipModelHost(); }

  // The clip leaves the project: a running recording stops first (waiting up
  // to 5 s for its file), its row and bin entries go, and its media moves to
  // the deleted-clips folder unless it was analysed or no project folder is
  // open. Always 0.
  std::int32_t RemoveFromProject();
  // The clip comes (back) in: its media from the deleted-clips folder, the
  // project bin, a fresh read of its media information on replays, and its
  // Project panel row at the kept position. Always 0.
  std::int32_t AddToProject();
  // Moves the clip's media file (and, for imported formats, its ".xmp"
  // sidecar) from one folder to the other, under a free name in the target.
  void MoveClipMedia(const std::u16string& from, const std::u16string& to);
  // The first name "<built name>[ (Copy[ NN])]<extension>" that no file in
  // `folder` has; the clip's FileName becomes it when a copy name is needed.
  std::u16string MakeUniqueFileName(const std::u16string& folder);

  ClipModelHost* host_;
  CClipInfoPtr clip_;
  bool done_ = false;
  // The clip's media folder and the project's deleted-clips folder.
  std::u16string firstFolder_;
  std::u16string secondFolder_;
  // The Project panel row the clip is inserted after.
  std::int32_t position_ = -1;
};

}  // namespace kelvra::ui

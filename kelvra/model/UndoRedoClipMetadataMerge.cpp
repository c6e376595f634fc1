/*
 * Merges an XMP packet into a clip and afterwards steps between two whole-packet snapshots. The
 * first Do takes before_ and after_ around the merge; redo and Undo pass them to SetPacket, so the
 * merge itself is not repeated.
 */
#include "model/UndoRedoClipMetadataMerge.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipMetadataMerge::UndoRedoClipMetadataMerge(ClipModelHost* host, CClipInfoPtr clip,
                                                     std::string packet)
    : UndoRedoClipEvent(host, std::move(clip)), packet_(std::move(packet)) {}

void UndoRedoClipMetadataMerge::SetPacket(const std::string& packet) {
  clip_->SetXMPPacket(packet, true);
  Host().PostClipChanged(clip_);
  Host().UpdateClipInMetadataCache(clip_);
}

std::int32_t UndoRedoClipMetadataMerge::Do() {
  if (!clip_) return CClipInfo::kFail;
  if (!done_) {
    // Has to precede the merge, or Undo would set the merged packet again.
    before_ = clip_->GetXMPPacketForSave();
    // A packet that does not parse merges nothing; the step stays as it is.
    clip_->MergeXMPPacket(packet_);
    after_ = clip_->GetXMPPacketForSave();
    Host().UpdateClipInMetadataCache(clip_);
  } else {
    SetPacket(after_);
  }
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipMetadataMerge::Undo() {
  if (done_) SetPacket(before_);
  return 0;
}

}  // namespace kelvra::ui

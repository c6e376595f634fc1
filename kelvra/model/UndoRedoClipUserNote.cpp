/*
 * Holds the marker's start time and text for the derived records, which call Announce after a
 * change to reach the host's listeners and metadata cache.
 */
#include "model/UndoRedoClipUserNote.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipUserNote::UndoRedoClipUserNote(ClipModelHost* host, CClipInfoPtr clip, std::int64_t start,
                                           std::u16string text)
    : UndoRedoClipEvent(host, std::move(clip)), start_(start), text_(std::move(text)) {}

void UndoRedoClipUserNote::Announce() {
  Host().NotifyCommentMarkersChanged(clip_);
  Host().UpdateClipInMetadataCache(clip_);
}

}  // namespace kelvra::ui

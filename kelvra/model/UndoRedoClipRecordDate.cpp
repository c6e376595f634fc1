#include "model/UndoRedoClipRecordDate.h"

#include <utility>

namespace kelvra::ui {

UndoRedoClipRecordDate::UndoRedoClipRecordDate(ClipModelHost* host, CClipInfoPtr clip)
    : UndoRedoClipEvent(host, std::move(clip)) {}

void UndoRedoClipRecordDate::ApplyStatus(std::uint32_t status) { clip_->SetStatus(status, false); }

void UndoRedoClipRecordDate::Commit() {
  // The commit queues the clip for the metadata index itself.
  clip_->CommitChanges(false);
}

}  // namespace kelvra::ui

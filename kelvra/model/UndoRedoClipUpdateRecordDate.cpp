#include "model/UndoRedoClipUpdateRecordDate.h"

#include <utility>

#include "model/ClipStatus.h"

namespace kelvra::ui {

UndoRedoClipUpdateRecordDate::UndoRedoClipUpdateRecordDate(ClipModelHost* host, CClipInfoPtr clip)
    : UndoRedoClipRecordDate(host, std::move(clip)) {}

std::int32_t UndoRedoClipUpdateRecordDate::Do() {
  if (!clip_) return CClipInfo::kFail;
  if (!done_) {
    oldCreationTime_ = clip_->GetCreationTime();
    oldStatus_ = clip_->GetStatus();
    clip_->SetCreationTimeToNow();
    newCreationTime_ = clip_->GetCreationTime();
  } else {
    clip_->SetCreationTime(newCreationTime_);
  }
  ApplyStatus(TimestampedPlaceholder);
  Commit();
  done_ = true;
  return 0;
}

std::int32_t UndoRedoClipUpdateRecordDate::Undo() {
  if (!done_) return 0;
  clip_->SetCreationTime(oldCreationTime_);
  ApplyStatus(oldStatus_);
  // The commit writes a creation time into the XMP only when there is one:
  // the timestamp's own must go, or reading the XMP would bring it back.
  if (oldCreationTime_.year == 0 || oldCreationTime_.month == 0)
    clip_->RemoveXMPValue(clip_->GetXMPMeta(), kXMP_NS_XMP, "xmp:CreateDate", false);
  Commit();
  return 0;
}

}  // namespace kelvra::ui

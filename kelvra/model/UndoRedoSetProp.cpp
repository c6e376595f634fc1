/*
 * Writes one property value and can write the previous one back, handling values as raw bytes
 * beside a type atom. Do reads the present value, sets the new one and marks the record as
 * executed; Undo depends on that mark and on the saved bytes. Both end in AfterRun, which passes
 * the change on to the clip's metadata.
 */
#include "model/UndoRedoSetProp.h"

#include <cstring>

#include "framework/property/ResultCodes.h"
#include "model/ClipModelHost.h"

namespace kelvra::ui {

UndoRedoSetProp::UndoRedoSetProp(CClipInfoPtr clip, qd::property::IPropertySet* set,
                                 qd::property::QDAtom type, std::int32_t index, qd::property::QDAtom atom,
                                 const void* value, std::int32_t size, bool postClipChanged, bool commit)
    : clip_(std::move(clip)),
      set_(set),
      type_(type),
      index_(index),
      atom_(atom),
      post_(postClipChanged),
      commit_(commit) {
  // The record can stay in the undo history for long, so it holds its own reference to the set
  // until it is destroyed.
  if (set_ != nullptr) set_->AddRef();
  if (value != nullptr && size > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    newValue_.assign(bytes, bytes + size);
  }
}

UndoRedoSetProp::~UndoRedoSetProp() {
  if (set_ != nullptr) set_->Release();
}

std::int32_t UndoRedoSetProp::Do() {
  if (set_ == nullptr) return qd::property::kErrInvalidArgument;
  // Keep the value as it is now (again on every redo).
  qd::property::QDAtom type = 0;
  std::int32_t size = 0;
  // The first call passes no buffer and asks for the size; the second fills the buffer and reports
  // the length in `got`, to which the saved value is cut.
  if (set_->GetProp(&type, index_, atom_, nullptr, &size) == qd::property::kOk) {
    oldValue_.assign(static_cast<std::size_t>(size), 0);
    std::int32_t got = size;
    if (set_->GetProp(&type, index_, atom_, oldValue_.data(), &got) == qd::property::kOk) {
      oldValue_.resize(static_cast<std::size_t>(got));
      haveOld_ = true;
    }
  }
  const std::int32_t r = set_->SetProp(type_, index_, atom_, newValue_.empty() ? nullptr : newValue_.data(),
                                       static_cast<std::int32_t>(newValue_.size()));
  executed_ = true;
  AfterRun();
  return r;
}

std::int32_t UndoRedoSetProp::Undo() {
  if (!executed_ || set_ == nullptr) return 0;
  // A value that did not exist before the first run stays as it is: every
  // property of a clip exists once the clip is built.
  if (haveOld_)
    set_->SetProp(type_, index_, atom_, oldValue_.empty() ? nullptr : oldValue_.data(),
                  static_cast<std::int32_t>(oldValue_.size()));
  AfterRun();
  return 0;
}

void UndoRedoSetProp::AfterRun() {
  if (!clip_) return;
  if (commit_)
    clip_->CommitChanges(false);
  else
    GetClipModelHost().UpdateClipInMetadataCache(clip_);
  if (post_) GetClipModelHost().PostClipChanged(clip_);
}

}  // namespace kelvra::ui

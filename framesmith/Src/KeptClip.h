#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/ResolvedClips.h"

namespace QV {

// A clip entered straight from its entry of the resolved clips, for the
// frame calls that run on every frame: it makes no reference and nothing
// to let go but the thread's count for the entry. It enters only a clip
// that is kept with a video source, whose side still lends the source it
// was kept with and whose facts are read; otherwise it is empty and the
// caller resolves the clip with ResolveClip (which keeps it, reads its
// facts or follows its new source). A removal of the id while the call is
// inside keeps the entry until this object goes, as for ClipAccess. Keep
// it on the stack of one call.
class __attribute__((visibility("hidden"))) KeptClip : public ClipFaces {
 public:
  [[gnu::always_inline]] explicit KeptClip(std::int32_t clipID)
      : clips_(ResolvedClips::Instance()), entry_(clips_.EnterKept(clipID, *this, facts_, inside_)) {}
  [[gnu::always_inline]] ~KeptClip() {
    if (entry_ != ClipAccess::kNone) clips_.Leave(entry_, *inside_);
  }
  KeptClip(const KeptClip&) = delete;
  KeptClip& operator=(const KeptClip&) = delete;

  explicit operator bool() const { return entry_ != ClipAccess::kNone; }
  // The entry's facts; only for a clip entered.
  const ClipFacts& Facts() const { return *facts_; }

 private:
  ResolvedClips& clips_;
  const ClipFacts* facts_ = nullptr;
  // This thread's count for the entry.
  std::atomic<std::uint32_t>* inside_ = nullptr;
  // The entry entered, or ClipAccess::kNone.
  const std::size_t entry_;
};

}  // namespace QV

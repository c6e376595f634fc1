/*
 * Keeps one analyzer record in aligned memory that the counted holder owns until its destruction;
 * when the allocation fails, the holder exists but stays empty.
 */
#include "capture/ctrl/AnalyzerDefectRef.h"

#include <new>

#include "picture/Bitmap.h"

namespace qd::ctrl {

AnalyzerDefectRef::AnalyzerDefectRef() : RefCounted(1) {
  void* memory = qd::AlignedAlloc(sizeof(AnalyzerDefect));
  defect_ = memory != nullptr ? new (memory) AnalyzerDefect() : nullptr;
}

AnalyzerDefectRef::~AnalyzerDefectRef() { qd::AlignedFree(defect_); }

void AnalyzerDefectRef::Set(const AnalyzerDefect& defect) {
  if (defect_ != nullptr) *defect_ = defect;
}

}  // namespace qd::ctrl

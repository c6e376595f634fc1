#include "shotlist/MetadataCacheRequests.h"

#include "framework/skeleton/WorkQueueHelper.h"

namespace kelvra::ui {

void MetadataCacheRequestBase::Run(MetadataCache::RequestKind kind) {
  if (!db_ || !clip_ || context_ == nullptr) return;
  // Requests still queued when the index is closed return undone; their
  // clips keep a raised count, so the next load writes their rows.
  if (trovan::skeleton::WorkQueueHelper::IsAbandoned(context_)) return;
  context_->RunRequest(kind, db_, clip_);
}

}  // namespace kelvra::ui

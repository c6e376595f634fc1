/*
 * Copies the clip's rows first and writes them afterwards, so the clip's lock is not held during
 * the database work; the completion hears of success and failure alike.
 */
#include "model/ProjectCacheUpdateClipRequest.h"

namespace kelvra::ui {

void ProjectCacheUpdateClipRequest::Execute() {
  if (!MayRun(true, m_completion != nullptr, m_clip != nullptr)) return;
  ClipRows rows = GatherRows(*m_clip, true, true);
  const bool stored = WriteRows(*m_database, rows, true);
  if (stored) {
    // Only a packet that landed in the database becomes the clip's XMP record.
    m_clip->SetXMPRecord(rows.xmp);
  } else {
    ProjectCache::ReportFailure(
        m_context,
        "$$$/App/UserMessages/ProjectCache/ClipNotUpdated=The changes of clip \"^1\" could not be saved in "
        "the "
        "project file: ^2",
        m_clip->GetClipName(), *m_database);
  }
  m_completion(m_context, m_clip, stored);
}

}  // namespace kelvra::ui

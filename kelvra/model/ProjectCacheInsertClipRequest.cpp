/*
 * Gathers the clip's rows without refreshing them or marking the clip as being stored, then
 * inserts them as one transaction. The completion follows a reported failure too.
 */
#include "model/ProjectCacheInsertClipRequest.h"

namespace kelvra::ui {

void ProjectCacheInsertClipRequest::Execute() {
  if (!MayRun(true, m_completion != nullptr, m_clip != nullptr)) return;
  // The cached row as the caller refreshed it.
  ClipRows rows = GatherRows(*m_clip, false, false);
  // Changes the gathered copy only.
  if (m_absolutePath) rows.clip.rel_path = 0;
  if (!WriteRows(*m_database, rows, false))
    ProjectCache::ReportFailure(
        m_context,
        "$$$/App/UserMessages/ProjectCache/ClipNotInserted=The clip \"^1\" could not be added to the project "
        "file: ^2",
        m_clip->GetClipName(), *m_database);
  m_completion(m_context, m_clip);
}

}  // namespace kelvra::ui

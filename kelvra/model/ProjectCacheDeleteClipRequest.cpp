/*
 * Removes the clip's rows by its GUID. A failure is reported under the clip's name, and the
 * completion runs whether or not the rows went.
 */
#include "model/ProjectCacheDeleteClipRequest.h"

namespace kelvra::ui {

void ProjectCacheDeleteClipRequest::Execute() {
  if (!MayRun(true, m_completion != nullptr, m_clip != nullptr)) return;
  if (!m_database->RemoveClipEntirely(m_clip->GetGUID()))
    ProjectCache::ReportFailure(
        m_context,
        "$$$/App/UserMessages/ProjectCache/ClipNotRemoved=The clip \"^1\" could not be removed from the "
        "project "
        "file: ^2",
        m_clip->GetClipName(), *m_database);
  m_completion(m_context, m_clip);
}

}  // namespace kelvra::ui

/*
 * Reads the project's bins into a local vector and passes it to the completion, which also runs
 * after a failed read, once that has been reported.
 */
#include "model/ProjectCacheEnumBinsRequest.h"

namespace kelvra::ui {

void ProjectCacheEnumBinsRequest::Execute() {
  if (!MayRun(true, m_completion != nullptr, true)) return;
  std::vector<tagvault::BinsTblStruct> bins;
  if (!m_database->RetrieveBins(m_projectGuid, bins))
    ProjectCache::ReportFailure(
        m_context,
        "$$$/App/UserMessages/ProjectCache/BinsNotRead=The bins of project ^1 could not be read: ^2",
        m_projectGuid, *m_database);
  m_completion(m_context, bins);
}

}  // namespace kelvra::ui

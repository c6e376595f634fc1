/*
 * Inserts the bin's row and then runs the completion, also when the insert failed and was
 * reported.
 */
#include "model/ProjectCacheInsertBinRequest.h"

#include "model/CClipBin.h"

namespace kelvra::ui {

void ProjectCacheInsertBinRequest::Execute() {
  if (!MayRun(true, m_completion != nullptr, m_bin != nullptr)) return;
  // A copy: the insert works on this row, not on the bin's own record.
  tagvault::BinsTblStruct row = m_bin->GetBinRecord();
  if (!m_database->InsertBin(row))
    ProjectCache::ReportFailure(
        m_context,
        "$$$/App/UserMessages/ProjectCache/BinNotInserted=The bin \"^1\" could not be added to the project "
        "file: ^2",
        row.name, *m_database);
  m_completion(m_context, m_bin);
}

}  // namespace kelvra::ui

/*
 * Runs the clip's metadata save when the guard allows it, then hands the clip to the completion.
 */
#include "model/ProjectCacheSaveClipMetadataRequest.h"

namespace kelvra::ui {

void ProjectCacheSaveClipMetadataRequest::Execute() {
  if (!MayRun(false, m_completion != nullptr, m_clip != nullptr)) return;
  m_clip->SaveMetadata(true);
  m_completion(m_context, m_clip);
}

}  // namespace kelvra::ui

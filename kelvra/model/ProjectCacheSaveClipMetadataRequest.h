#pragma once

#include "model/ProjectCacheRequestBase.h"

namespace kelvra::ui {

// Writes a clip's metadata back into its media (no database needed), then
// posts ClipMetadataSaved.
class ProjectCacheSaveClipMetadataRequest : public ProjectCacheRequestBase {
 public:
  using Completion = void (*)(ProjectCache* cache, const CClipInfoPtr& clip);

  ProjectCacheSaveClipMetadataRequest(ProjectCache::Database database, ProjectCache* context,
                                      Completion completion, CClipInfoPtr clip)
      : ProjectCacheRequestBase(std::move(database), context),
        m_completion(completion),
        m_clip(std::move(clip)) {}

  void Execute() override;

 private:
  Completion m_completion;
  CClipInfoPtr m_clip;
};

}  // namespace kelvra::ui
